#pragma once

#include <QString>

namespace purlo {

// Stream-copy a stretch unchanged, or re-encode it with an effect.
enum class SegmentKind { Copy, Effect };

// "copy" / "effect".
QString segment_kind_text(SegmentKind kind);
// Effect only for "effect" after trimming and lower-casing; everything else is Copy.
SegmentKind segment_kind_from_text(const QString &text);

} // namespace purlo
