// The automatic subtitle choice: the user's explicit choice for the media,
// else the picker's first candidate; it only adds what is still missing.

#include "ui/window/intake/media_intake.h"

#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"

#include <QFileInfo>

namespace purlo {

void MediaIntake::_auto_select_srt_for_video(const std::optional<QString> &video)
{
    WindowState &s = w_.state();
    if (!video || video->isEmpty()) {
        _clear_subtitle_picker();
        return;
    }
    const QString chosen = s._explicit_srt_by_video.value(*video);
    if (!chosen.isEmpty()) {
        // A chosen file that is gone stops the choice: sidecars are not a stand-in for it.
        if (!QFileInfo::exists(chosen))
            return;
        if (!_is_subtitle_in_use(chosen)) {
            load_srt(chosen, true);
            return;
        }
        _refresh_subtitle_picker_for_video(*video, chosen);
        return;
    }
    std::optional<QString> hint;
    if (s.video_path == *video)
        hint = s._srt_source_path ? s._srt_source_path : s.srt_path;
    if (!_peek_prefetched_subtitle_picker_data(*video)) {
        w_.loading()._start_subtitle_picker_scan(*video);
        return;
    }
    const QStringList candidates = _refresh_subtitle_picker_for_video(*video, hint);
    if (candidates.isEmpty())
        return;
    const QString choice = candidates.first();
    if (_is_subtitle_in_use(choice))
        return;
    load_srt(choice, false);
}

} // namespace purlo
