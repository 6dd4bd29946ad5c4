#pragma once

// What the error-report dialog shows and sends: the plain-language sentence,
// the log excerpt and the report's subject and body. Nothing here fails;
// lengths and cuts count code points.

#include <QString>

#include <exception>

namespace purlo
{

// The first line with content, trimmed; else the whole text trimmed.
QString _first_error_line(const QString &text);

// One English sentence for the user, from keywords in the error and, failing
// those, from the context phrase; else the error's first line.
QString _simple_error_explanation(const QString &err, const QString &context = {});
QString _simple_error_explanation(const std::exception &err, const QString &context = {});

inline constexpr qint64 ERROR_REPORT_LOG_MAX_BYTES = 65536;
inline constexpr int ERROR_REPORT_LOG_MAX_LINES = 180;
inline constexpr int ERROR_REPORT_LOG_MAX_CHARS = 5200;
inline const QString ERROR_REPORT_LOG_TRUNCATED_MARKER = QStringLiteral("...[log truncated]...\n");

// The tail of app.log: at most `max_bytes` bytes read, the last `max_lines`
// lines kept, cut to `max_chars` behind the marker. Empty on any failure.
QString _collect_error_report_log_excerpt(qint64 max_bytes = ERROR_REPORT_LOG_MAX_BYTES,
                                          int max_lines = ERROR_REPORT_LOG_MAX_LINES,
                                          int max_chars = ERROR_REPORT_LOG_MAX_CHARS);
QString _collect_error_report_log_excerpt_from(const QString &log_path,
                                               qint64 max_bytes = ERROR_REPORT_LOG_MAX_BYTES,
                                               int max_lines = ERROR_REPORT_LOG_MAX_LINES,
                                               int max_chars = ERROR_REPORT_LOG_MAX_CHARS);

struct ErrorReportPayload {
    QString subject;
    QString body;
    QString device_id;
};

// Reads the log excerpt and the device identifier, then assembles.
ErrorReportPayload _build_error_report_payload(const QString &simple_message,
                                               const QString &technical_message,
                                               const QString &context = {},
                                               const QString &reply_email = {});
// The assembly alone, from a given excerpt and identifier.
ErrorReportPayload _assemble_error_report(const QString &simple_message,
                                          const QString &technical_message, const QString &context,
                                          const QString &reply_email, const QString &log_excerpt,
                                          const QString &device_id);

} // namespace purlo
