#pragma once

// Ending a running program the way the end of the user's session does.

#include <QString>
#include <QtGlobal>

class QProcess;

namespace purlo::test {

#ifdef Q_OS_WIN
// Whether process `pid` shows a top-level window titled `title`.
bool shows_window(qint64 pid, const QString &title = QStringLiteral("Purlo"));
#endif

// Ends the session for `program` as the system does at sign-out or shutdown:
// SIGTERM on Linux; on Windows, once it shows its window "Purlo", the question
// whether the session may end and then the news that it ends. The program is
// to end by itself after that. False, with the reason in `why`, when the
// program could not be told or refused.
bool end_session_for(QProcess &program, QString *why = nullptr);

} // namespace purlo::test
