// The machine-wide install lock (Windows only).

#include "install_lock.h"

#include "runtime/platform_win.h"

#include <stdexcept>
#include <vector>

#include "runtime/windows_api.h"

// Need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>

namespace purlo::helper {

namespace {

// Looked up, not imported: a system without them (Wine) still starts the
// helper, which then refuses in words.
using CreateBoundary = HANDLE(WINAPI *)(LPCWSTR, ULONG);
using AddSid = BOOL(WINAPI *)(HANDLE *, PSID);
using DeleteBoundary = VOID(WINAPI *)(HANDLE);
using CreateNamespace = HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenNamespace = HANDLE(WINAPI *)(LPVOID, LPCWSTR);
using CloseNamespace = BOOLEAN(WINAPI *)(HANDLE, ULONG);

// The six calls are used together or not at all: open_private_namespace goes on only when
// complete() holds, and so calls the pointers without further tests.
struct NamespaceCalls
{
    CreateBoundary create_boundary = nullptr;
    AddSid add_sid = nullptr;
    DeleteBoundary delete_boundary = nullptr;
    CreateNamespace create_namespace = nullptr;
    OpenNamespace open_namespace = nullptr;
    CloseNamespace close_namespace = nullptr;
    bool complete() const
    {
        return create_boundary && add_sid && delete_boundary && create_namespace &&
               open_namespace && close_namespace;
    }
};

// A missing module or name gives null, which complete() then finds.
template <typename F> F look_up(HMODULE module, const char *name)
{
    return module ? reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)))
                  : nullptr;
}

const NamespaceCalls &namespace_calls()
{
    // Looked up once, on first use, and kept for the life of the process; kernel32 stays loaded
    // that long, so the pointers stay valid.
    static const NamespaceCalls calls = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        NamespaceCalls c;
        c.create_boundary = look_up<CreateBoundary>(kernel, "CreateBoundaryDescriptorW");
        c.add_sid = look_up<AddSid>(kernel, "AddSIDToBoundaryDescriptor");
        c.delete_boundary = look_up<DeleteBoundary>(kernel, "DeleteBoundaryDescriptor");
        c.create_namespace = look_up<CreateNamespace>(kernel, "CreatePrivateNamespaceW");
        c.open_namespace = look_up<OpenNamespace>(kernel, "OpenPrivateNamespaceW");
        c.close_namespace = look_up<CloseNamespace>(kernel, "ClosePrivateNamespace");
        return c;
    }();
    return calls;
}

// One value shared by the setter and _enter_install_lock. While it is set no namespace is opened
// and the handle stays null, which is why both destructors test for that.
std::optional<QString> &stand_in()
{
    static std::optional<QString> name;
    return name;
}

// Takes the code as an argument, so callers read GetLastError() before building the text can
// change it.
[[noreturn]] void cannot_make(DWORD error)
{
    throw std::runtime_error((QStringLiteral("Purlo's install lock could not be made (") +
                              windows_error_message(error) +
                              QStringLiteral("), so the install was not started."))
                                 .toStdString());
}

// SYSTEM and the administrators only, for the namespace and the mutex;
// owned by the administrators.
struct AdminsOnly
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{};
    AdminsOnly()
    {
        // The text names the administrators as owner (O:BA), a protected list that inherits
        // nothing (D:P), and full access for SYSTEM (SY) and the administrators (BA). An account
        // not named gets no access.
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr))
            cannot_make(GetLastError());
        attributes.nLength = sizeof attributes;
        // Only a pointer to the descriptor: the AdminsOnly object has to outlive each call that is
        // given its attributes.
        attributes.lpSecurityDescriptor = descriptor;
        attributes.bInheritHandle = FALSE;
    }
    ~AdminsOnly() { LocalFree(descriptor); }
};

struct Sid
{
    // SECURITY_MAX_SID_SIZE has room for any SID, so one call is enough. get() points into this
    // buffer and is valid only as long as the object.
    std::vector<BYTE> bytes = std::vector<BYTE>(SECURITY_MAX_SID_SIZE);
    explicit Sid(WELL_KNOWN_SID_TYPE type)
    {
        DWORD size = DWORD(bytes.size());
        if (!CreateWellKnownSid(type, nullptr, bytes.data(), &size))
            cannot_make(GetLastError());
    }
    PSID get() { return bytes.data(); }
};

// The private namespace "Purlo" bounded by the Administrators group, made or
// opened; null with the error left when neither works.
HANDLE open_private_namespace(const AdminsOnly &admins)
{
    const NamespaceCalls &calls = namespace_calls();
    if (!calls.complete()) {
        // The caller words its message from GetLastError(), so missing calls need a code set by
        // hand.
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    // Name and SIDs of the boundary are part of the namespace's identity: runs meet in the same
    // "Purlo" only when they build the boundary alike.
    HANDLE boundary = calls.create_boundary(L"Purlo.Install", 0);
    if (!boundary)
        return nullptr;
    // Set up before the SID is made, which can throw, so the boundary is deleted on every way out.
    struct BoundaryCloser
    {
        DeleteBoundary del;
        HANDLE h;
        ~BoundaryCloser() { del(h); }
    } closer{calls.delete_boundary, boundary};
    Sid administrators(WinBuiltinAdministratorsSid);
    // The call takes the handle by address and may change it, so closer.h and no longer boundary
    // is the one to use and delete.
    if (!calls.add_sid(&closer.h, administrators.get()))
        return nullptr;
    auto *attributes = const_cast<SECURITY_ATTRIBUTES *>(&admins.attributes);
    // Another install may make it or let it go between the two calls.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (HANDLE made = calls.create_namespace(attributes, closer.h, L"Purlo"))
            return made;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return nullptr;
        if (HANDLE opened = calls.open_namespace(closer.h, L"Purlo"))
            return opened;
        // Not found means the namespace went away after the create call had seen it, so another
        // round may create it. Any other error is final.
        if (GetLastError() != ERROR_PATH_NOT_FOUND && GetLastError() != ERROR_FILE_NOT_FOUND)
            return nullptr;
    }
    return nullptr;
}

// The owner's SID as text; empty when it cannot be read.
QString owner_of(HANDLE object, bool *trusted)
{
    // Will point into descriptor, so it must be used before that is freed and is not freed by
    // itself.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    *trusted = false;
    // When the owner cannot be read, the flag stays false and the caller refuses the mutex.
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    QString text;
    LPWSTR sid_text = nullptr;
    if (owner && ConvertSidToStringSidW(owner, &sid_text)) {
        text = QString::fromWCharArray(sid_text);
        LocalFree(sid_text);
    }
    if (owner) {
        *trusted = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                   IsWellKnownSid(owner, WinLocalSystemSid);
        // This administrator's own process may own it too.
        HANDLE token = nullptr;
        if (!*trusted && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            // Room enough for a TOKEN_USER and the SID behind it, which takes 68 bytes at most.
            std::vector<BYTE> buffer(1024);
            DWORD size = 0;
            if (GetTokenInformation(token, TokenUser, buffer.data(), DWORD(buffer.size()), &size))
                *trusted = EqualSid(owner, reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid);
            CloseHandle(token);
        }
    }
    LocalFree(descriptor);
    return text;
}

} // namespace

// Takes over both handles. The calling thread must already own the mutex, as the destructor
// releases it.
InstallLock::InstallLock(void *name_space, void *mutex) : name_space_(name_space), mutex_(mutex) {}

// A mutex belongs to the thread that waited for it, so the lock must be destroyed on the thread
// that took it. The flag 0 closes just this handle and leaves the namespace to others that have it
// open.
InstallLock::~InstallLock()
{
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    if (name_space_)
        namespace_calls().close_namespace(name_space_, 0);
}

QString _install_lock_name()
{
    return QStringLiteral("Purlo\\Install");
}

// The steps are namespace, mutex, owner, wait. The owner is read before the wait, so a foreign
// mutex is refused at once and not after the whole limit.
std::unique_ptr<InstallLock> _enter_install_lock(const std::function<void()> &on_wait,
                                                 std::chrono::milliseconds limit)
{
    const AdminsOnly admins;
    HANDLE name_space = nullptr;
    QString name = _install_lock_name();
    if (stand_in()) {
        name = *stand_in();
    } else {
        name_space = open_private_namespace(admins);
        if (!name_space)
            cannot_make(GetLastError());
    }
    // Keeps the handles from leaking while the steps below can throw. It only closes them;
    // releasing is left to InstallLock, which is made only after a wait that succeeded.
    struct Pending
    {
        HANDLE name_space;
        HANDLE mutex = nullptr;
        ~Pending()
        {
            if (mutex)
                CloseHandle(mutex);
            if (name_space)
                namespace_calls().close_namespace(name_space, 0);
        }
    } pending{name_space};
    // Makes the mutex or opens the one that exists. An existing one keeps its own security
    // descriptor, hence the owner check below. FALSE leaves it unowned, so that ownership comes
    // from the wait in both cases.
    pending.mutex = CreateMutexW(const_cast<SECURITY_ATTRIBUTES *>(&admins.attributes), FALSE,
                                 reinterpret_cast<const wchar_t *>(name.utf16()));
    const auto foreign = [](const QString &why) {
        throw std::runtime_error(
            (QStringLiteral("Purlo's install lock is held by a program of another account (") +
             why +
             QStringLiteral("), so the install was not started. Restart Windows and try "
                            "again."))
                .toStdString());
    };
    if (!pending.mutex) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            foreign(QStringLiteral("it denies the administrators"));
        cannot_make(error);
    }
    bool trusted = false;
    const QString owner = owner_of(pending.mutex, &trusted);
    if (!trusted)
        foreign(owner.isEmpty() ? QStringLiteral("its owner cannot be read")
                                : QStringLiteral("owned by ") + owner);
    // A wait of 0 ms only asks whether the mutex is free, so on_wait is not called when there is
    // nothing to wait for.
    DWORD waited = WaitForSingleObject(pending.mutex, 0);
    if (waited == WAIT_TIMEOUT) {
        if (on_wait)
            on_wait();
        // Counted in milliseconds on both sides: the default of two hours is 7,200,000.
        waited = WaitForSingleObject(pending.mutex, DWORD(limit.count()));
    }
    // WAIT_ABANDONED: a killed install left it; it is this run's now.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        if (waited == WAIT_FAILED)
            cannot_make(GetLastError());
        throw std::runtime_error(
            "Another Purlo install is still running. Try again once it has finished.");
    }
    // The handles are cleared only after the lock exists: if make_unique throws, pending still
    // closes them. Left uncleared, they would be closed twice.
    auto lock = std::make_unique<InstallLock>(pending.name_space, pending.mutex);
    pending.name_space = nullptr;
    pending.mutex = nullptr;
    return lock;
}

void _set_install_lock_stand_in_for_tests(std::optional<QString> mutex_name)
{
    stand_in() = std::move(mutex_name);
}

} // namespace purlo::helper
