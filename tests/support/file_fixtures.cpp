/*
 * Sets exact file times and makes hard links, through Win32 calls on Windows and POSIX calls
 * elsewhere. The time setter rounds to the platform's step before it writes, so a test can compare
 * against the returned value.
 */
#include "file_fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <QDir>

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace purlo::test {

qint64 file_time_step_ns()
{
#ifdef Q_OS_WIN
    return 100;
#else
    return 1;
#endif
}

qint64 set_file_time_ns(const QString &path, qint64 ns)
{
    const qint64 step = file_time_step_ns();
    // The second remainder keeps the amount taken off between 0 and step - 1, so times before the
    // epoch go down too: at step 100, -250 loses 50 and becomes -300.
    const qint64 kept = ns - ((ns % step) + step) % step;
#ifdef Q_OS_WIN
    // FILETIME counts 100 ns from 1601-01-01.
    const quint64 ticks = quint64(kept / 100 + 116444736000000000LL);
    const FILETIME ft{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
    const HANDLE h =
        CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool set = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, &ft, &ft);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
#else
    constexpr qint64 kSecond = 1000000000LL;
    qint64 sec = kept / kSecond;
    qint64 rest = kept % kSecond;
    // utimensat wants nanoseconds from 0 to 999999999: -1 splits into 0 s and -1 ns, then becomes
    // -1 s and 999999999 ns.
    if (rest < 0) {
        rest += kSecond;
        --sec;
    }
    const struct timespec times[2] = {{time_t(sec), long(rest)}, {time_t(sec), long(rest)}};
    const bool set = ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
#endif
    EXPECT_TRUE(set) << "cannot set the times of " << path.toStdString();
    return kept;
}

bool make_hard_link(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    return CreateHardLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                           QDir::toNativeSeparators(target).toStdWString().c_str(), nullptr);
#else
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}

} // namespace purlo::test
