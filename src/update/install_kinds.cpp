/*
 * Supplies the fixed wording of the two installs and turns what is known about a running install
 * into one outcome. The text tables are built on first use and handed out by reference. The
 * outcome rule takes its messages from the table passed in, so one rule serves both kinds.
 */
#include "update/install_kinds.h"

#include "model/app_constants.h"

#include <QDir>

namespace purlo {

QString install_support_email()
{
    return QStringLiteral("support@") + _MAKER_WEB_HOST();
}

const InstallKindTexts &speech_install_texts()
{
    // Filled by position in the field order of `InstallKindTexts`. The fields are all strings, so
    // a swapped or left-out entry still compiles and shows up as the wrong text in the dialog.
    static const InstallKindTexts texts{
        QStringLiteral("Purlo_WhisperX_"),
        QStringLiteral("Installing Components"),
        QStringLiteral("Installing feature components..."),
        QStringLiteral("This may take approximately 20-25 minutes."),
        QStringLiteral("0% - Starting feature installer..."),
        QStringLiteral("WhisperX / faster-whisper installation failed. Ensure you are connected to "
                       "the internet and try again. If the issue still persists, drop an email "
                       "to ") +
            install_support_email(),
        QStringLiteral("Feature installation completed."),
        QStringLiteral("WhisperX / faster-whisper installation failed."),
        QStringLiteral("WhisperX installer"),
        QStringLiteral("Feature installation is already in progress."),
    };
    return texts;
}

const InstallKindTexts &additional_features_install_texts()
{
    static const InstallKindTexts texts{
        QStringLiteral("Purlo_AdditionalFeatures_"),
        QStringLiteral("Installing Components"),
        QStringLiteral("Installing Additional Features..."),
        QStringLiteral("This downloads Masking from the server."),
        QStringLiteral("0% - Starting installer..."),
        QStringLiteral("Additional Features installation failed. Ensure you are connected to the "
                       "internet and try again."),
        QStringLiteral("Additional Features installation completed."),
        QStringLiteral("Additional Features installation failed."),
        QStringLiteral("Additional Features installer"),
        QStringLiteral("Additional Features installation is already in progress."),
    };
    return texts;
}

InstallOutcome _decide_install_outcome(const std::optional<ReportLine> &done_line,
                                       std::optional<int> exit_code, bool have_process,
                                       const InstallKindTexts &texts)
{
    InstallOutcome outcome;
    // An exit code counts only together with a process; without one, a missing done line means not
    // ended, whatever `exit_code` holds.
    const bool process_ended = have_process && exit_code.has_value();
    if (!done_line && !process_ended)
        return outcome;
    outcome.ended = true;
    // Failure is the starting text and the branches below replace it. A done line "3|" has no
    // message of its own and so ends with this default.
    outcome.message = texts.default_failure_message;
    if (done_line) {
        // "0|" with exit code 1 is a success with the completion message; "1|Disk full" with exit
        // code 0 is a failure showing "Disk full".
        outcome.success = done_line->exact_zero;
        if (!done_line->message.isEmpty())
            outcome.message = done_line->message;
        else if (outcome.success)
            outcome.message = texts.completion_message;
    } else if (*exit_code == 0) {
        // The early return above guarantees that `exit_code` holds a value when there is no done
        // line.
        outcome.success = true;
        outcome.message = texts.completion_message;
    }
    return outcome;
}

QString _failure_message_with_log(const QString &message, const QString &log_file)
{
    if (log_file.isEmpty() || message.toLower().contains(QStringLiteral("log:")))
        return message;
    // Shown as the system writes paths ("C:\\..." on Windows).
    return message + QStringLiteral("\n\nLog:\n") + QDir::toNativeSeparators(log_file);
}

} // namespace purlo
