#pragma once

// The two optional installs (speech components, Additional Features): their
// texts, and the rule that decides from the done line and the process's exit
// code whether an install has ended and how.

#include "update/report_file.h"

#include <QString>

#include <optional>

namespace purlo {

struct InstallKindTexts
{
    QString report_prefix; // of the report file names
    QString window_title;
    QString title_label;
    QString subtitle_label;
    QString initial_status;
    QString default_failure_message;
    QString completion_message;
    QString failure_status;
    QString failure_box_title;
    QString already_running_status;
};

// The address the speech install's default failure message ends with.
QString install_support_email();

const InstallKindTexts &speech_install_texts();
const InstallKindTexts &additional_features_install_texts();

struct InstallOutcome
{
    bool ended = false;
    bool success = false;
    QString message;
};

// Not ended while there is no done line and the process runs (no exit code).
// A done line decides over the exit code; only a number written as exactly 0
// is success. Without a done line, exit code 0 is success.
InstallOutcome _decide_install_outcome(const std::optional<ReportLine> &done_line,
                                       std::optional<int> exit_code, bool have_process,
                                       const InstallKindTexts &texts);

// `message` + "\n\nLog:\n" + the log path, unless there is no path or the
// message already names a log ("log:" in any case).
QString _failure_message_with_log(const QString &message, const QString &log_file);

} // namespace purlo
