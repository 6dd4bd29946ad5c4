#pragma once

// The one-line progress and done files that installer scripts and `helper`
// write: "<whole number>|<message>".

#include <QByteArray>
#include <QString>

#include <optional>

namespace purlo {

struct ReportLine
{
    int number = 0; // clamped to 0..100
    QString message;
    // The number as written was exactly zero (before the clamp): only that
    // counts as success in a done file, so "-3|" is no success.
    bool exact_zero = false;
};

// The first non-blank line of `text`, split at its first "|". None for an
// empty text, a line without "|" or a number part that is no whole number.
std::optional<ReportLine> _parse_report_text(const QString &text);

// The file read as UTF-8 (byte-order mark skipped, invalid bytes dropped).
// None for no path, a missing or unreadable file, or a text the line rule
// rejects. Never throws.
std::optional<ReportLine> _parse_progress_file_line(const std::optional<QString> &path);

// UTF-8 decoding that drops invalid bytes.
QString _decode_utf8_dropping_invalid(const QByteArray &bytes);

// "45% - Downloading"; "Working..." in place of an empty message.
QString _install_progress_status_text(const ReportLine &line);

} // namespace purlo
