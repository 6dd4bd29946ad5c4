// The start of a child on Linux when the system or the start itself fails:
// no descriptor of Purlo's reaches the child without close_range, and a start
// that throws fails alone. Linux only.

#ifdef __linux__
#include "child_case.h"

#include "runtime/child_spawn.h"
#include "runtime/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace purlo;
using namespace purlo::test;

namespace {

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kAuditArch = 0;
#endif

// Makes close_range fail with ENOSYS in this process and every child, as on a
// kernel before 5.9; false when the system refuses the filter.
bool without_close_range()
{
    if (kAuditArch == 0)
        return false;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0)
        return false;
    return ::syscall(SYS_close_range, 1000, 1000, 0) != 0 && errno == ENOSYS;
}

} // namespace

TEST(Runtime_ChildSpawn, WithoutCloseRangeNoDescriptorReachesTheChild)
{
    if (!case_runs_in_child())
        return;
    if (!without_close_range())
        GTEST_SKIP() << "the system refuses a seccomp filter";
    // Descriptors without close-on-exec, one low and one high.
    const int low = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(low, 3);
    const int high = ::dup2(low, 900);
    ASSERT_EQ(high, 900);
    StartOptions o;
    o.text = true;
    o.stderr_ = Redirect::Stdout;
    const QString script = QStringLiteral("for f in %1 %2; do [ -e /proc/self/fd/$f ] && "
                                          "echo \"descriptor $f reached the child\"; done; true")
                               .arg(low)
                               .arg(high);
    const CapturedOutput out =
        _check_output({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script}, o);
    EXPECT_EQ(out.as_text().toStdString(), "");
    ::close(low);
    ::close(high);
}

TEST(Runtime_ChildSpawn, BelowNormalPriorityRaisesTheChildsNicenessByTen)
{
    // Field 19 of /proc/self/stat, read by the child itself.
    const auto niceness = [](bool lower) {
        StartOptions o;
        o.text = true;
        o.below_normal_priority = lower;
        const CapturedOutput out =
            _check_output({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                           QStringLiteral("cut -d ' ' -f 19 /proc/self/stat")},
                          o);
        return out.as_text().trimmed().toInt();
    };
    const int normal = niceness(false);
    EXPECT_EQ(normal, ::getpriority(PRIO_PROCESS, 0));
    EXPECT_EQ(niceness(true), std::min(19, normal + 10));
}

TEST(Runtime_ChildSpawn, AStartThatThrowsFailsAloneAndTheNextOneRuns)
{
    _fail_next_spawn_job_for_tests();
    EXPECT_THROW(_call({QStringLiteral("true")}), ProcessStartError);
    EXPECT_EQ(_call({QStringLiteral("true")}), 0);
}

#endif
