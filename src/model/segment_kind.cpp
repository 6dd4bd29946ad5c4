/*
 * Converts a segment kind to "effect" or "copy" and back, with copy as the fallback in both
 * directions.
 */
#include "model/segment_kind.h"

#include "model/python_semantics.h"

namespace purlo {

QString segment_kind_text(SegmentKind kind)
{
    return kind == SegmentKind::Effect ? QStringLiteral("effect") : QStringLiteral("copy");
}

// " Effect " gives Effect; empty or unknown text gives Copy.
SegmentKind segment_kind_from_text(const QString &text)
{
    return py::lower(py::strip(text)) == QStringLiteral("effect") ? SegmentKind::Effect
                                                                  : SegmentKind::Copy;
}

} // namespace purlo
