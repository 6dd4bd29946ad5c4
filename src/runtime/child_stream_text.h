#pragma once

// What both child-process backends do alike with a child's streams: text
// mode decoding and encoding, captured outputs, and wait deadlines.

#include "runtime/subprocess.h"

#include <QByteArray>
#include <QString>
#include <QStringConverter>

#include <chrono>
#include <optional>

namespace purlo {

using ChildClock = std::chrono::steady_clock;

// The deadline `timeout_s` from now (none: never); a negative limit is now.
ChildClock::time_point child_deadline_after(std::optional<double> timeout_s);
// Seconds until `deadline` (negative once past; 1e9 for "never").
double child_seconds_left(ChildClock::time_point deadline);

std::optional<QStringConverter::Encoding> child_encoding_for(const QString &name);

// Text of one piped stream: decoded by `encoding` and `errors`, every "\r\n"
// and lone "\r" made "\n".
QString decode_child_output(const QByteArray &bytes, const QString &encoding,
                            const QString &errors);

// How one child's streams are read and written: text mode with its encoding
// and decoding policy, or raw bytes.
struct ChildStreamText
{
    bool text = false;
    QString encoding;
    QString errors;

    // Raw bytes read as UTF-8 in binary mode.
    QString decode(const QByteArray &bytes) const;
    // Input given as UTF-8 text, encoded for the child in text mode.
    QByteArray encode_input(const QByteArray &data) const;
    CapturedOutput captured(bool piped, const QByteArray &bytes) const;
};

} // namespace purlo
