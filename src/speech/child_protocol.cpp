/*
 * Picks the result payload out of a child's merged output, and cuts a short tail of that output
 * for error messages.
 */
#include "speech/child_protocol.h"

#include "model/python_semantics.h"

#include <QStringList>

namespace purlo {

std::optional<QString> _find_marker_payload(const QString &output, bool anywhere)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    // Searched from the end, so the last of several marker lines wins. Stripping also removes the
    // CR that a CRLF line end leaves behind.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith(PURLO_JSON_MARKER))
            return py::strip(it->mid(PURLO_JSON_MARKER.size()));
    }
    if (anywhere) {
        const qsizetype at = output.lastIndexOf(PURLO_JSON_MARKER);
        if (at >= 0)
            return py::strip(output.mid(at + PURLO_JSON_MARKER.size()));
    }
    return std::nullopt;
}

QString _child_output_tail(const QString &output)
{
    const QStringList lines = py::splitlines(py::strip(output));
    QString tail = py::strip(lines.mid(std::max<qsizetype>(0, lines.size() - 6)).join(u'\n'));
    // Counted in code points, as the message's reader would count characters.
    const QList<uint> points = tail.toUcs4();
    if (points.size() > 800) {
        // Cutting by code points keeps a surrogate pair whole, which cutting the QString by its
        // UTF-16 units might not.
        const QList<uint> last = points.mid(points.size() - 800);
        tail = QStringLiteral("... ") +
               QString::fromUcs4(reinterpret_cast<const char32_t *>(last.constData()), last.size());
    }
    return tail;
}

} // namespace purlo
