/*
 * Tells a running program that the session ends and reports whether it could be told. Linux needs
 * one signal; Windows needs the program's window first, then a question and an announcement sent
 * to it in that order. Neither way waits for the program to exit, which is left to the caller.
 */
#include "session_end.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <QTest>

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#endif

namespace purlo::test {

#ifdef Q_OS_WIN
namespace {

// The shown top-level window titled `title` of process `pid`, if any.
HWND shown_window_of(qint64 pid, const QString &title)
{
    struct Search
    {
        DWORD pid;
        std::wstring title;
        HWND found;
    } search{DWORD(pid), title.toStdWString(), nullptr};
    EnumWindows(
        [](HWND h, LPARAM param) -> BOOL {
            auto *s = reinterpret_cast<Search *>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (owner != s->pid || !IsWindowVisible(h))
                return TRUE;
            // Room for one character more than the title, plus the terminator. A longer title thus
            // comes back different instead of cut to a match: for "Purlo", the window "Purlo 2"
            // reads as "Purlo ".
            std::wstring text(s->title.size() + 2, L'\0');
            text.resize(size_t(GetWindowTextW(h, text.data(), int(text.size()))));
            if (text != s->title)
                return TRUE;
            s->found = h;
            return FALSE;
        },
        LPARAM(&search));
    return search.found;
}

} // namespace

bool shows_window(qint64 pid, const QString &title)
{
    return shown_window_of(pid, title) != nullptr;
}
#endif

bool end_session_for(QProcess &program, QString *why)
{
    const auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (program.state() != QProcess::Running)
        return fail(QStringLiteral("the program does not run"));
#ifdef Q_OS_WIN
    // Windows tells a program through its top-level windows; one that has
    // just started may not show its window yet.
    HWND window = nullptr;
    const bool up = QTest::qWaitFor(
        [&] {
            window = shown_window_of(program.processId(), QStringLiteral("Purlo"));
            // Also stops when the program ends, so a crash at start does not cost the full 30 s;
            // the window is therefore checked again below.
            return window || program.state() != QProcess::Running;
        },
        30000);
    if (!up || !window)
        return fail(QStringLiteral("no shown window \"Purlo\""));
    DWORD_PTR answer = 0;
    // A zero return means no reply came in time, while a zero `answer` means the program replied
    // and refused.
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                             15000, &answer))
        return fail(QStringLiteral("no answer whether the session may end"));
    if (!answer)
        return fail(QStringLiteral("the session end was refused"));
    // The program may end while it handles this, so no answer comes back.
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 15000,
                        &answer);
    return true;
#else
    if (::kill(pid_t(program.processId()), SIGTERM) != 0)
        return fail(QStringLiteral("SIGTERM not sent"));
    return true;
#endif
}

} // namespace purlo::test
