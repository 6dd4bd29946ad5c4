// Every FFmpeg run that writes media goes through _run_stream: the command
// shown, the child started through the subprocess layer, its merged output
// read on a detached thread, useful lines forwarded, "time=" turned into
// percent, and the child's tree ended on cancel.

#include "export/export_worker.h"

#include "export/daemon_thread.h"
#include "model/python_semantics.h"
#include "runtime/windows_command_line.h"

#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>

namespace purlo {

namespace {

// Lines from the reader thread; none is the end marker.
class LineQueue
{
public:
    void put(std::optional<QString> item)
    {
        {
            std::lock_guard lock(m_);
            items_.push_back(std::move(item));
        }
        cv_.notify_one();
    }

    // False when nothing came within the time.
    bool take(std::optional<QString> &item, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, timeout, [this] { return !items_.empty(); }))
            return false;
        item = std::move(items_.front());
        items_.pop_front();
        return true;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::optional<QString>> items_;
};

constexpr int kDisplayLimit = 700;
constexpr int kDisplayHead = 420;
constexpr int kDisplayTail = 220;

} // namespace

QString ExportWorker::_command_display_text(const QStringList &cmd)
{
    const QString text = _list2cmdline(cmd);
    const QList<uint> points = text.toUcs4();
    if (points.size() <= kDisplayLimit)
        return text;
    const QList<uint> head = points.mid(0, kDisplayHead);
    const QList<uint> tail = points.mid(points.size() - kDisplayTail);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(head.constData()), head.size()) +
           QStringLiteral(" ... ") +
           QString::fromUcs4(reinterpret_cast<const char32_t *>(tail.constData()), tail.size());
}

std::optional<double> ExportWorker::_parse_ffmpeg_time(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral("time=([0-9]{2}):([0-9]{2}):([0-9]{2})[.,]([0-9]+)"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    const double hours = m.captured(1).toDouble();
    const double minutes = m.captured(2).toDouble();
    const double seconds = m.captured(3).toDouble();
    // Correctly rounded F / 10^n, as exact integer division would give.
    const double frac = (QStringLiteral("0.") + m.captured(4)).toDouble();
    return hours * 3600 + minutes * 60 + seconds + frac;
}

void ExportWorker::_terminate_process_tree_blocking(ChildProcessPtr p)
{
    try {
        _terminate_subprocess_tree_blocking(std::move(p));
    } catch (...) {
    }
}

bool ExportWorker::_show_ffmpeg_line(const QString &raw, FfmpegLineState &state,
                                     bool suppress_frame_lines)
{
    const QString line = py::rstrip(raw);
    if (line.isEmpty())
        return false;
    if (line.contains(QStringLiteral("Press [q] to stop, [?] for help"))) {
        if (!state.sent_generic_processing_msg) {
            emit progress(QStringLiteral("Processing..."));
            state.sent_generic_processing_msg = true;
        }
        return false;
    }
    if (suppress_frame_lines && line.contains(QStringLiteral("frame=")) &&
        line.contains(QStringLiteral("fps="))) {
        if (!state.sent_frame_processing_msg) {
            emit progress(QStringLiteral("Processing media..."));
            state.sent_frame_processing_msg = true;
        }
        return true;
    }
    emit progress(line);
    return true;
}

void ExportWorker::_show_ffmpeg_run(const QStringList &cmd, const QStringList &output_lines,
                                    bool suppress_frame_lines)
{
    emit progress(QStringLiteral(">> ") + _command_display_text(cmd));
    FfmpegLineState state;
    for (const QString &line : output_lines)
        _show_ffmpeg_line(line, state, suppress_frame_lines);
}

int ExportWorker::_run_stream(const QStringList &cmd, bool track_time, bool suppress_frame_lines)
{
    _check_cancelled();
    emit progress(QStringLiteral(">> ") + _command_display_text(cmd));

    StartOptions options;
    options.stdout_ = Redirect::Pipe;
    options.stderr_ = Redirect::Stdout;
    options.text = true;
    // FFmpeg reads keys from a terminal; a child in its own process group
    // that touches the terminal would be stopped.
    options.stdin_ = Redirect::DevNull;
    const ChildProcessPtr child = _popen(cmd, options);
    _set_proc(child);

    std::optional<int> last_stream_pct;
    FfmpegLineState line_state;
    auto line_q = std::make_shared<LineQueue>();

    start_daemon_thread("PurloExportStreamReader", [child, line_q]() {
        try {
            while (const std::optional<QString> line = child->readline_stdout())
                line_q->put(*line);
        } catch (...) {
        }
        line_q->put(std::nullopt);
    });

    const auto emit_stream_pct_for_line = [&](const QString &line) {
        if (!track_time || !_duration_s || *_duration_s <= 0.0)
            return;
        const std::optional<double> t = _parse_ffmpeg_time(line);
        if (!t)
            return;
        const double raw = std::clamp(std::trunc(*t / *_duration_s * 100.0), 0.0, 100.0);
        const long long scaled = (long long)std::trunc(raw * double(_progress_span) / 100.0);
        const int pct = int(std::clamp<long long>(_progress_offset + scaled, 0, 100));
        if (last_stream_pct && *last_stream_pct == pct)
            return;
        last_stream_pct = pct;
        _emit_pct(pct);
    };

    const auto cancel_child = [&]() {
        _terminate_process_tree_blocking(child);
        try {
            child->wait(0.6);
        } catch (...) {
        }
        try {
            child->close_stdout();
        } catch (...) {
        }
        _set_proc(nullptr);
        throw ExportCancelled{};
    };

    bool output_unfinished = false;
    for (;;) {
        if (_cancelled.load())
            cancel_child();
        std::optional<QString> item;
        if (!line_q->take(item, std::chrono::milliseconds(100)))
            continue;
        if (!item)
            break;
        // FFmpeg ends with 0 when the end of its output could not be written
        // (a disk that filled up): that file is torn, never a result.
        if (item->contains(QLatin1String("Error writing trailer")) ||
            item->contains(QLatin1String("Error closing file")))
            output_unfinished = true;
        if (_show_ffmpeg_line(*item, line_state, suppress_frame_lines))
            emit_stream_pct_for_line(py::rstrip(*item));
    }

    const int rc = child->wait();
    _unregister_subprocess(child);
    // A cancel that came while we waited usually shows as the killed child's
    // end: report it as the cancel, not as an FFmpeg failure.
    if (_cancelled.load()) {
        _set_proc(nullptr);
        throw ExportCancelled{};
    }
    _set_proc(nullptr);
    return rc == 0 && output_unfinished ? 1 : rc;
}

} // namespace purlo
