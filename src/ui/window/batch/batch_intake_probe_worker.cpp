/*
 * Walks a list of media files on the thread that calls run, and hands each file's facts over by
 * signal. run first installs a cancel callback for the subprocesses of that thread, then calls
 * probe for each path key it has not met and reuses the stored facts for a repeat. probe gathers
 * audio streams, neighbouring subtitles and embedded tracks in separate steps, so an ordinary
 * failure in one leaves the results of the others standing. The atomic flag is the state shared
 * with cancel; run reads it before and after each probe.
 */
#include "ui/window/batch/batch_intake_probe_worker.h"

#include "media/ffprobe_cache.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "subtitles/embedded_subtitle_picker_items.h"
#include "subtitles/sidecar_subtitles.h"
#include "ui/window/batch/batch_list_choices.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonObject>

#include <exception>
#include <utility>

namespace purlo {

namespace {

// The destructor puts the earlier context back on each way out of the scope, be it an early
// return, the normal end or an exception, so the thread does not keep a callback that captures
// this worker.
struct RestoreCancelContext
{
    SubprocessCancelContextPtr previous;
    ~RestoreCancelContext() { _restore_thread_subprocess_cancel_context(previous); }
};

// Rethrows the exception being handled to find its type. Call it only from inside a catch block: a
// bare throw with no active exception ends the program.
void log_current_exception()
{
    try {
        throw;
    } catch (const std::exception &e) {
        log_exception(e);
    } catch (...) {
        log_exception(std::current_exception());
    }
}

} // namespace

BatchIntakeProbeWorker::BatchIntakeProbeWorker(QStringList videos_, int token_)
    : videos(std::move(videos_)), token(token_)
{
}

void BatchIntakeProbeWorker::cancel()
{
    _cancelled = true;
}

BatchIntakeFacts BatchIntakeProbeWorker::probe(const QString &video,
                                               const std::function<void(const QString &)> &progress,
                                               const std::function<bool()> &is_cancelled)
{
    BatchIntakeFacts facts;
    // A path that is no file yields empty facts with unreadable still false, so a missing file is
    // not reported as one that ffprobe rejected.
    if (!QFileInfo(video).isFile())
        return facts;
    try {
        const ProbeDocument doc = _ffprobe_media_json(video);
        facts.audio_rows =
            _audio_stream_rows_from_streams(_ffprobe_streams_from_cached(doc ? *doc : QJsonObject()));
    } catch (const ProcessExitError &e) {
        // Only ffprobe having run and rejected the file says it is no media; a time-out or a
        // tool that did not start is an ordinary failure.
        log_current_exception();
        facts.audio_rows.clear();
        facts.unreadable = true;
        facts.unreadable_reason = QString::fromUtf8(e.what());
    } catch (const std::exception &) {
        log_current_exception();
        facts.audio_rows.clear();
    }
    try {
        facts.external_subtitles = _matching_subtitles_for_video_path(video);
    } catch (const std::exception &) {
        log_current_exception();
        facts.external_subtitles.clear();
    }
    try {
        const QVariantList scanned =
            _embedded_subtitle_picker_items_for_video_path(video, progress, is_cancelled, false);
        // Entries that are not maps are dropped here, so readers of embedded_items can take each
        // one as a map.
        for (const QVariant &v : scanned)
            if (v.typeId() == QMetaType::QVariantMap)
                facts.embedded_items.append(v);
    } catch (const std::exception &) {
        log_current_exception();
        facts.embedded_items.clear();
    }
    return facts;
}

void BatchIntakeProbeWorker::run()
{
    try {
        // A cancel ends a running ffprobe or track extraction instead of waiting for it.
        const RestoreCancelContext restore{
            _push_thread_subprocess_cancel_context([this] { return _cancelled.load(); })};
        // A file given twice is probed once.
        QHash<QString, BatchIntakeFacts> seen;
        for (int i = 0; i < videos.size(); ++i) {
            if (_cancelled)
                return;
            const QString &video = videos.at(i);
            const QString key = _subtitle_path_key(video);
            auto it = seen.constFind(key);
            // A repeated file emits no probing signal, but it still gets its own probed signal
            // with the stored facts.
            if (it == seen.constEnd()) {
                emit probing(token, i);
                const BatchIntakeFacts facts = probe(
                    video,
                    [this, i](const QString &m) {
                        if (!_cancelled)
                            emit progress(token, i, m);
                    },
                    [this] { return _is_cancelled(); });
                it = seen.insert(key, facts);
            }
            // Checked again because the flag may have been set during the probe, whose facts may
            // then be incomplete.
            if (_cancelled)
                return;
            emit probed(token, i, QVariant::fromValue(*it));
        }
        emit finished(token);
    } catch (const SubprocessCancellationRequested &) {
    } catch (...) {
        log_current_exception();
        // The window still needs each file's turn: the rest count as probed to nothing.
        emit finished(token);
    }
}

} // namespace purlo
