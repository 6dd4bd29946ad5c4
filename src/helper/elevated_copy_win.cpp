// The elevated copy's report handles, its relay folder and its run (Windows only).

#include "elevated_copy.h"

#include "helper_failure.h"
#include "helper_run.h"
#include "helper_script_check.h"
#include "install_lock.h"
#include "report_write.h"
#include "shipped_scripts.h"

#include "runtime/platform_win.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <stdexcept>
#include <vector>

#include "runtime/windows_api.h"

// Need the types of windows.h first.
#include <sddl.h>
#include <tlhelp32.h>

namespace purlo::helper {

namespace {

std::function<void()> &before_start_hook()
{
    static std::function<void()> hook;
    return hook;
}

void close_handle(void *&h)
{
    if (h)
        CloseHandle(h);
    h = nullptr;
}

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The process that started this one, opened to take handles from, when it
// was started before this one (its number not given to a later process).
HANDLE open_parent()
{
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    CloseHandle(snapshot);
    if (parent == 0)
        return nullptr;
    const DWORD access = PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION;
    HANDLE process = OpenProcess(access, FALSE, parent);
    if (!process && GetLastError() == ERROR_ACCESS_DENIED) {
        // An administrator who approved for a standard user is another
        // account: its process lets only that user in, unless this one uses
        // its debug right, for this one call.
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
            TOKEN_PRIVILEGES wanted{};
            wanted.PrivilegeCount = 1;
            wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            TOKEN_PRIVILEGES before{};
            DWORD before_size = sizeof before;
            if (LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &wanted.Privileges[0].Luid) &&
                AdjustTokenPrivileges(token, FALSE, &wanted, sizeof before, &before,
                                      &before_size) &&
                GetLastError() == ERROR_SUCCESS) {
                process = OpenProcess(access, FALSE, parent);
                AdjustTokenPrivileges(token, FALSE, &before, 0, nullptr, nullptr);
            }
            CloseHandle(token);
        }
    }
    if (!process)
        return nullptr;
    FILETIME parent_created{}, own_created{}, unused{};
    if (!GetProcessTimes(process, &parent_created, &unused, &unused, &unused) ||
        !GetProcessTimes(GetCurrentProcess(), &own_created, &unused, &unused, &unused) ||
        CompareFileTime(&parent_created, &own_created) > 0) {
        CloseHandle(process);
        return nullptr;
    }
    return process;
}

// A file on a disk, not a folder, a pipe or a device.
bool is_disk_file(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The bytes of `path` from `offset` on, read with every sharing allowed (the
// script renames over its progress file while it is read); none when absent.
std::optional<QByteArray> read_from(const QString &path, qint64 offset)
{
    HANDLE h = CreateFileW(native(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    QByteArray bytes;
    LARGE_INTEGER at{};
    at.QuadPart = offset;
    if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
            bytes.append(buffer, qsizetype(got));
    }
    CloseHandle(h);
    return bytes;
}

// The script's report files: a folder of a name nobody can guess in the
// system's temporary folder, where other users may add entries but neither
// read nor change nor remove another's, made with SYSTEM and the
// administrators as the only ones with any right, so nobody else can reach
// what the script writes there. Its lines are passed on into the sinks.
class ReportRelay
{
public:
    ReportRelay()
    {
        std::vector<wchar_t> windows(MAX_PATH + 1);
        const UINT n = GetWindowsDirectoryW(windows.data(), UINT(windows.size()));
        if (n == 0 || n >= windows.size())
            throw std::runtime_error("The Windows folder could not be found, so the installer "
                                     "script was not run.");
        folder_ = QDir::fromNativeSeparators(QString::fromWCharArray(windows.data(), int(n))) +
                  QStringLiteral("/Temp/Purlo.helper-") +
                  QUuid::createUuid().toString(QUuid::Id128);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr))
            throw std::runtime_error("The installer's report folder could not be made.");
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        // Fails when anything, a link included, already has the name.
        const BOOL made = CreateDirectoryW(native(folder_).c_str(), &attributes);
        const DWORD error = GetLastError();
        LocalFree(descriptor);
        if (!made)
            throw std::runtime_error((QStringLiteral("The installer's report folder ") +
                                      QDir::toNativeSeparators(folder_) +
                                      QStringLiteral(" could not be made (") +
                                      windows_error_message(error) + QStringLiteral(")."))
                                         .toStdString());
        log = QDir::toNativeSeparators(folder_ + QStringLiteral("/install.log"));
        progress = QDir::toNativeSeparators(folder_ + QStringLiteral("/progress.txt"));
        done = QDir::toNativeSeparators(folder_ + QStringLiteral("/done.txt"));
    }
    ReportRelay(const ReportRelay &) = delete;
    ReportRelay &operator=(const ReportRelay &) = delete;
    ~ReportRelay() { QDir(folder_).removeRecursively(); }

    void pass_on(const ReportSinks &sinks)
    {
        if (const std::optional<QByteArray> added = read_from(log, log_offset_)) {
            if (!added->isEmpty())
                sinks.append_log(*added);
            log_offset_ += added->size();
        }
        pass_whole(progress, progress_seen_,
                   [&](const QByteArray &b) { sinks.replace_progress(b); });
        pass_whole(done, done_seen_, [&](const QByteArray &b) { sinks.replace_done(b); });
    }

    QString log, progress, done;

private:
    template <typename Write>
    static void pass_whole(const QString &path, QByteArray &seen, const Write &write)
    {
        const std::optional<QByteArray> now = read_from(path, 0);
        if (!now || now->isEmpty() || *now == seen)
            return;
        seen = *now;
        write(*now);
    }

    QString folder_;
    qint64 log_offset_ = 0;
    QByteArray progress_seen_;
    QByteArray done_seen_;
};

} // namespace

ReportSinks::ReportSinks(ReportSinks &&other) noexcept
    : log(other.log), progress(other.progress), done(other.done)
{
    other.log = other.progress = other.done = nullptr;
}

ReportSinks &ReportSinks::operator=(ReportSinks &&other) noexcept
{
    std::swap(log, other.log);
    std::swap(progress, other.progress);
    std::swap(done, other.done);
    return *this;
}

ReportSinks::~ReportSinks()
{
    close_handle(log);
    close_handle(progress);
    close_handle(done);
}

void ReportSinks::append_log(const QByteArray &bytes) const
{
    _write_report_handle(log, bytes, true);
}

void ReportSinks::replace_progress(const QByteArray &bytes) const
{
    _write_report_handle(progress, bytes, false);
}

void ReportSinks::replace_done(const QByteArray &bytes) const
{
    _write_report_handle(done, bytes, false);
}

void ReportSinks::report_failure(const QString &message) const
{
    append_log(_helper_log_line(message));
    replace_done(_failure_done_line(message));
}

ReportSinks _open_report_files(const HelperOptions &options)
{
    const auto open = [](const QString &path) -> void * {
        if (path.isEmpty())
            return nullptr;
        void *h = _open_report_handle(path);
        return h == INVALID_HANDLE_VALUE ? nullptr : h;
    };
    ReportSinks sinks;
    if (!options.log_file.isEmpty() && QDir().mkpath(QFileInfo(options.log_file).absolutePath()))
        sinks.log = open(options.log_file);
    sinks.progress = open(options.progress_file);
    sinks.done = open(options.done_file);
    return sinks;
}

QString _report_handles_value(const ReportSinks &sinks)
{
    QStringList values;
    for (void *h : {sinks.log, sinks.progress, sinks.done})
        values << QString::number(quintptr(h));
    return values.join(QLatin1Char(','));
}

ReportSinks _report_sinks_from_parent(const QString &value)
{
    ReportSinks sinks;
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() != 3)
        return sinks;
    std::vector<quintptr> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        if (!ok)
            return sinks;
        numbers.push_back(quintptr(n));
    }
    HANDLE parent = open_parent();
    if (!parent)
        return sinks;
    void **kept[] = {&sinks.log, &sinks.progress, &sinks.done};
    for (size_t i = 0; i < 3; ++i) {
        if (numbers[i] == 0)
            continue;
        HANDLE mine = nullptr;
        if (!DuplicateHandle(parent, reinterpret_cast<HANDLE>(numbers[i]), GetCurrentProcess(),
                             &mine, 0, FALSE, DUPLICATE_SAME_ACCESS))
            continue;
        if (!is_disk_file(mine)) {
            CloseHandle(mine);
            continue;
        }
        *kept[i] = mine;
    }
    CloseHandle(parent);
    return sinks;
}

int _run_elevated_copy(const HelperOptions &options, const ReportSinks &sinks)
{
    try {
        if (!_is_windows_admin())
            throw std::runtime_error("Administrator permission is required.");
        // The given text only names which script; what runs is built here.
        HelperOptions own;
        own.run_powershell_script = _own_script_path(options.run_powershell_script);
        own.require_admin = true;
        own.elevated_relaunch = true;
        own.purlo_runtime_target = options.purlo_runtime_target;
        _check_script_may_run(own);
        const HeldScripts held = _hold_shipped_scripts(own.run_powershell_script);
        const std::unique_ptr<InstallLock> lock = _enter_install_lock([&] {
            sinks.replace_progress(
                QByteArrayLiteral("3|Waiting for another Purlo install to finish...\r\n"));
        });
        ReportRelay relay;
        own.log_file = relay.log;
        own.progress_file = relay.progress;
        own.done_file = relay.done;
        if (before_start_hook())
            before_start_hook()();
        return _run_powershell_script(own, [&] { relay.pass_on(sinks); });
    } catch (const std::exception &error) {
        QString text = QString::fromUtf8(error.what());
        if (text.trimmed().isEmpty())
            text = helper_program_name() + QStringLiteral(" failed to run installer script.");
        sinks.report_failure(text);
    } catch (...) {
        sinks.report_failure(helper_program_name() +
                             QStringLiteral(" failed to run installer script."));
    }
    return 1;
}

void _set_before_script_start_for_tests(std::function<void()> hook)
{
    before_start_hook() = std::move(hook);
}

} // namespace purlo::helper
