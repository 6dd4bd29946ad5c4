/*
 * Gathers the subtitles to choose from for a video: the matching sidecar files and, on request,
 * the embedded tracks. `run()` probes the file, collects the sidecars, then the embedded items,
 * and sends both lists in one `finished`. The cancel flag is read between steps and ends the run
 * with `cancelled`; a file that ffprobe rejects ends it with `media_unreadable`, other errors that
 * stop it with `failed`.
 */
#include "ui/widgets/subtitle_picker_worker.h"

#include "media/ffprobe_cache.h"
#include "media/tool_bindings.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "subtitles/embedded_subtitle_picker_items.h"
#include "subtitles/sidecar_subtitles.h"

namespace purlo {

namespace {

// Lives inside the `try` of `run()`, so unwinding restores the earlier context before a handler
// there emits its signal.
struct RestoreCancelContext
{
    SubprocessCancelContextPtr previous;
    ~RestoreCancelContext() { _restore_thread_subprocess_cancel_context(previous); }
};

} // namespace

SubtitlePickerWorker::SubtitlePickerWorker(QString video_path_, int token_, bool include_embedded_,
                                           bool extract_best_embedded_only_)
    : video_path(std::move(video_path_)), token(token_), include_embedded(include_embedded_),
      extract_best_embedded_only(extract_best_embedded_only_)
{
}

void SubtitlePickerWorker::cancel()
{
    _cancelled = true;
}

void SubtitlePickerWorker::_emit_progress(const QString &message)
{
    // Keeps progress messages from going out once a cancel is known.
    if (_cancelled)
        return;
    emit progress(token, message);
}

void SubtitlePickerWorker::run()
{
    try {
        if (_cancelled) {
            emit cancelled(token);
            return;
        }
        // A cancel ends a running track extraction instead of waiting for it.
        RestoreCancelContext restore{
            _push_thread_subprocess_cancel_context([this] { return _cancelled.load(); })};
        // Without ffprobe nothing can be told about the file. Only a probe that
        // ran and rejected the file says it is no media; one that timed out or
        // did not start leaves the sidecars to choose from.
        bool probed = true;
        // With no ffprobe the check is passed over and `probed` stays true, so the embedded lookup
        // is still made.
        if (include_embedded && _preferred_ffmpeg_tools().second) {
            try {
                // The result is not used; the call matters here for the exception it may throw.
                _ffprobe_media_json(video_path);
            } catch (const ProcessExitError &e) {
                log_exception(e);
                // With the flag up, the exit error is reported as a cancel and the file is not
                // called unreadable.
                if (!_cancelled)
                    emit media_unreadable(token, video_path, QString::fromUtf8(e.what()));
                else
                    emit cancelled(token);
                return;
            } catch (const SubprocessCancellationRequested &) {
                // Caught ahead of the general handler so that a cancel reaches the outer
                // `cancelled` and is not taken for a failed probe.
                throw;
            } catch (const std::exception &e) {
                log_exception(e);
                probed = false;
            }
        }
        const QStringList sidecars = _matching_subtitles_for_video_path(video_path);
        if (_cancelled) {
            emit cancelled(token);
            return;
        }
        QVariantList embedded;
        if (include_embedded && probed) {
            embedded = _embedded_subtitle_picker_items_for_video_path(
                video_path, [this](const QString &m) { _emit_progress(m); },
                [this] { return _is_cancelled(); }, extract_best_embedded_only);
        }
        // Whatever the lookup returned after a cancel is dropped here, along with the sidecars.
        if (_cancelled) {
            emit cancelled(token);
            return;
        }
        emit finished(token, video_path, sidecars, embedded);
    } catch (const SubprocessCancellationRequested &) {
        emit cancelled(token);
    } catch (const std::exception &e) {
        log_exception(e);
        emit failed(token, video_path, QString::fromUtf8(e.what()));
    } catch (...) {
        log_exception(std::current_exception());
        emit failed(token, video_path, QStringLiteral("unexpected internal error"));
    }
}

} // namespace purlo
