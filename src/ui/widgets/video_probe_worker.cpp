#include "ui/widgets/video_probe_worker.h"

#include "media/ffprobe_cache.h"
#include "media/frame_rates.h"
#include "media/media_duration.h"
#include "media/tool_bindings.h"
#include "runtime/guarded_hook.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"

#include <QMetaType>

namespace purlo {

namespace {

GuardedHook<VideoProbeWorker::ToolsLookup> &tools_lookup()
{
    static GuardedHook<VideoProbeWorker::ToolsLookup> hook;
    return hook;
}

std::pair<std::optional<QString>, std::optional<QString>> preferred_tools()
{
    const auto lookup = tools_lookup().get();
    return lookup ? lookup() : _preferred_ffmpeg_tools();
}

// Puts the thread's previous cancel context back however run ends.
struct RestoreCancelContext
{
    SubprocessCancelContextPtr previous;
    ~RestoreCancelContext() { _restore_thread_subprocess_cancel_context(previous); }
};

std::optional<QString> stream_codec(const QString &path, const QString &selector)
{
    try {
        if (!ffprobe_has_stream(path, selector))
            return std::nullopt;
        const std::optional<QString> name = ffprobe_codec(path, selector);
        if (!name || name->isEmpty())
            return std::nullopt;
        return name->toLower();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// One probe step's value, or none when the step fails. The value is made in
// the return itself: assigning into a variable declared before a throwing
// step left its "has a value" flag unset in GCC 12's optimised code, so a
// failed step on a non-media file handed on stack garbage as a frame rate.
template <class Step> std::optional<double> step_value(Step &&step)
{
    try {
        return step();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

VideoProbeWorker::VideoProbeWorker(QString path_, int token_)
    : path(std::move(path_)), token(token_)
{
    qRegisterMetaType<std::optional<double>>();
    qRegisterMetaType<std::optional<QString>>();
}

void VideoProbeWorker::cancel()
{
    _cancelled = true;
}

void VideoProbeWorker::_set_tools_lookup_for_tests(ToolsLookup lookup)
{
    tools_lookup().set(std::move(lookup));
}

void VideoProbeWorker::run()
{
    try {
        if (_cancelled)
            return;
        // A cancel ends the running ffprobe instead of waiting for its time-out.
        RestoreCancelContext restore{
            _push_thread_subprocess_cancel_context([this] { return _cancelled.load(); })};

        const auto tools = preferred_tools();
        if (!tools.second || tools.second->isEmpty()) {
            emit finished(token, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
            return;
        }

        if (_cancelled)
            return;
        // A file ffprobe cannot read at all (not media, empty, cut short, a
        // folder) is a failed probe, not a media of unknown facts; the steps
        // below then read the cached document.
        _ffprobe_media_json(path);

        if (_cancelled)
            return;
        const std::optional<double> duration =
            step_value([this]() -> std::optional<double> { return ffprobe_duration(path); });

        if (_cancelled)
            return;
        const std::optional<QString> video_codec = stream_codec(path, QStringLiteral("v:0"));

        if (_cancelled)
            return;
        const std::optional<QString> audio_codec = stream_codec(path, QStringLiteral("a:0"));

        if (_cancelled)
            return;
        const std::optional<double> frame_rate =
            step_value([this] { return ffprobe_frame_rate(path); });

        if (_cancelled)
            return;
        const std::optional<double> avg_rate =
            step_value([this] { return ffprobe_avg_frame_rate(path); });

        const bool vfr = is_vfr_source(frame_rate, avg_rate);
        if (_cancelled)
            return;
        emit finished(token, duration, video_codec, audio_codec, frame_rate, vfr);
    } catch (const SubprocessCancellationRequested &) {
        // Cancelled while a probe ran: silent, like every other cancel.
    } catch (const ProcessExitError &e) {
        // ffprobe ran and rejected the file; a time-out or a failed start says nothing of it,
        // nor does an ffprobe ended because the probe was called off.
        if (_cancelled)
            return;
        log_exception(e);
        emit not_media(token, QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        log_exception(e);
        emit failed(token, QString::fromUtf8(e.what()));
    } catch (...) {
        log_exception(std::current_exception());
        emit failed(token, QStringLiteral("unexpected internal error"));
    }
}

} // namespace purlo
