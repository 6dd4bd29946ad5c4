#pragma once

// The embedded half of the subtitle picker: one item per subtitle stream, text
// tracks extracted to SRT on the way, unusable tracks listed as unselectable.

#include <QString>
#include <QVariantList>

#include <functional>

namespace purlo {

// Items are maps with "label", "data", "path" (null when unusable) and
// "selectable"; extracted tracks also carry "stream_index", "subtitle_ordinal",
// "codec_name", "language", "title", "stream_id", "default" and "forced".
QVariantList _embedded_subtitle_picker_items_for_video_path(
    const QString &video, const std::function<void(const QString &)> &progress = {},
    const std::function<bool()> &is_cancelled = {}, bool extract_best_only = false);

} // namespace purlo
