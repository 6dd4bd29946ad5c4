/*
 * Turns a subtitle path into parsed cues on the thread that calls `run()`: it checks that the file
 * exists, gets an SRT path for it and parses that. `finished` carries both paths and the cues. A
 * run that finds the cancel flag set between steps, or whose subprocess call is cancelled, ends
 * without a signal.
 */
#include "ui/widgets/subtitle_load_worker.h"

#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "subtitles/srt_parser.h"
#include "subtitles/webvtt.h"

#include <QFileInfo>
#include <QMetaType>

namespace purlo {

namespace {

// Puts the thread's earlier context back on every way out of the scope, since the pushed one
// captures the worker.
struct RestoreCancelContext
{
    SubprocessCancelContextPtr previous;
    ~RestoreCancelContext() { _restore_thread_subprocess_cancel_context(previous); }
};

} // namespace

SubtitleLoadWorker::SubtitleLoadWorker(QString src_path_, int token_)
    : src_path(std::move(src_path_)), token(token_)
{
    // Lets the cues travel through a queued connection to another thread.
    qRegisterMetaType<std::vector<SrtCue>>();
}

void SubtitleLoadWorker::cancel()
{
    _cancelled = true;
}

void SubtitleLoadWorker::run()
{
    try {
        if (_cancelled)
            return;
        // A cancel ends a running conversion instead of waiting for it.
        RestoreCancelContext restore{
            _push_thread_subprocess_cancel_context([this] { return _cancelled.load(); })};
        if (!QFileInfo::exists(src_path)) {
            // For a missing file the message is the bare path.
            emit failed(token, src_path);
            return;
        }
        if (_cancelled)
            return;
        const QString srt = ensure_subtitle_file_is_srt(src_path);
        if (_cancelled)
            return;
        const std::vector<SrtCue> cues = parse_srt_file(srt);
        emit finished(token, src_path, srt, cues);
    } catch (const SubprocessCancellationRequested &) {
    } catch (const std::exception &e) {
        emit failed(token, QString::fromUtf8(e.what()));
    } catch (...) {
        log_exception(std::current_exception());
        emit failed(token, QStringLiteral("unexpected internal error"));
    }
}

} // namespace purlo
