#pragma once

// One export job: the worker object that the window moves onto a thread of
// its own, with its options, signals, cancel flag, percent model and FFmpeg
// runner. The pipeline stages are functions over the worker and the run's
// context (export_run_context.h).

#include "export/export_options.h"
#include "export/review_event.h"
#include "model/range.h"
#include "model/records.h"
#include "model/smart_cut_notice.h"
#include "runtime/created_files.h"
#include "runtime/subprocess.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace purlo {

// The encoder choice: primary arguments, software retry arguments (none when
// there is no retry) and the selected encoder's name.
struct VideoEncoderChoice
{
    QStringList primary;
    std::optional<QStringList> fallback;
    QString selected;
};

class ExportWorker : public QObject
{
    Q_OBJECT

public:
    // Raised when the cancel flag is seen. Like the subprocess layer's
    // cancellation it is no std::exception, so no fallback handler for
    // ordinary errors can swallow it.
    struct ExportCancelled
    {
    };

    explicit ExportWorker(ExportOptions options);
    ~ExportWorker() override;

    // The options as normalised by the constructor.
    const ExportOptions &options() const { return opt_; }
    // Audio-only sources cannot be stream-copied at keyframes.
    void _disable_keyframe_only() { opt_.keyframe_only = false; }

    // GUI thread.
    void cancel();
    // True when `failed` told of an expected failure (ExpectedExportFailure):
    // the window shows it plainly, not as a fault of the program.
    bool _failure_is_expected() const { return failure_expected_.load(); }

    // Progress model (worker thread).
    std::optional<double> _duration_s;
    int _progress_offset = 0;
    int _progress_span = 100;
    int _last_emitted_pct = 0;

    void _check_cancelled() const;
    bool _is_cancelled() const { return _cancelled.load(); }
    void _emit_pct(double pct);
    int _current_pct() const;
    std::pair<int, int> _manual_stage_bounds(double start_ratio, double end_ratio) const;
    void _emit_manual_stage_progress(double stage_start, double stage_end, double frac);

    // The running child, shared with the GUI thread's cancel.
    ChildProcessPtr _current_proc() const;
    void _set_proc(ChildProcessPtr p);

    // FFmpeg runner.
    int _run_stream(const QStringList &cmd, bool track_time = true,
                    bool suppress_frame_lines = true);
    // The once-only notices of one FFmpeg run's output.
    struct FfmpegLineState
    {
        bool sent_generic_processing_msg = false;
        bool sent_frame_processing_msg = false;
    };
    // Shows one output line as _run_stream does; true when the line counts
    // for the percent.
    bool _show_ffmpeg_line(const QString &raw, FfmpegLineState &state, bool suppress_frame_lines);
    // A finished run's ">> " line and its output lines, as _run_stream shows them.
    void _show_ffmpeg_run(const QStringList &cmd, const QStringList &output_lines,
                          bool suppress_frame_lines = true);
    static std::optional<double> _parse_ffmpeg_time(const QString &line);
    static void _terminate_process_tree_blocking(ChildProcessPtr p);
    // The ">> " text of a command: C run-time quoting, long lines shortened.
    static QString _command_display_text(const QStringList &cmd);

    // Encoder choice. The source picture's field order, as ffprobe names it
    // ("tt", "progressive", ...), and its time base ("1/1000"), both kept by
    // every re-encode.
    QString _source_field_order;
    QString _source_time_base;
    // Its first frames' format and range, which a change partway is turned into.
    QString _source_pix_fmt;
    QString _source_color_range;
    static QSet<QString> _available_video_encoders(const QString &ffmpeg);
    static QString _video_codec_family(const QString &requested_codec);
    static bool _is_hardware_video_encoder(const QString &codec);
    static bool _is_safe_software_video_encoder(const QString &codec);
    std::optional<QString> _hw_video_encoder_for(const QString &ffmpeg,
                                                 const QString &requested_codec) const;
    static std::optional<QString> _software_video_encoder_for(const QString &ffmpeg,
                                                              const QString &requested_codec);
    static QStringList _software_video_args(const QString &codec, const QString &preset, int crf,
                                            std::optional<long long> v_bps);
    static std::optional<QStringList> _hardware_video_args(const QString &codec, int crf,
                                                           std::optional<long long> v_bps);
    VideoEncoderChoice _preferred_video_encoder_args(const QString &ffmpeg,
                                                     const QString &requested_codec,
                                                     const QString &preset, int crf,
                                                     std::optional<long long> v_bps) const;
    void _emit_encoder_choice_notice(const QString &context, const QString &requested_codec,
                                     const QString &selected_encoder);
    // For tests: forget every cached listing.
    static void _clear_encoder_probe_cache_for_tests();
    // Tests: the answer of the one-frame test encode of a hardware encoder.
    static void _set_hardware_encoder_opens_for_tests(const QString &ffmpeg, const QString &encoder,
                                                      bool opens);

    // Output files.
    void _copy_file_with_cancel(const QString &src, const QString &dst,
                                qint64 chunk_size = 4194304);
    // The same, with `before_rename` run once the copy is whole, right before
    // it takes the destination's name; what it throws ends the copy.
    void _copy_file_with_cancel(const QString &src, const QString &dst, qint64 chunk_size,
                                const std::function<void()> &before_rename);
    // The cancellable copy's first half: `src` into a new ".part" name beside
    // `dst` (never a file that is there already), which is returned, and
    // removed again when the copy fails.
    QString _copy_to_part_file(const QString &src, const QString &dst, qint64 chunk_size = 4194304);
    // Tests: called on the copying thread after each chunk is written, with the
    // bytes written so far, so a test can act while a copy is known to run.
    void _set_copy_chunk_hook_for_tests(std::function<void(qint64)> hook)
    {
        copy_chunk_hook_ = std::move(hook);
    }
    // What this export makes in the user's folders, for the clean-up after a kill.
    CreatedFilesRecord &_created_files() { return created_files_; }
    static QString _write_filter_complex_script(const QString &base_dir, const QString &stem,
                                                const QString &graph);

    // Built with the censoring stages; declared here so they slot in.
    void _write_output_video(const QString &source_video);
    std::vector<Range> _detect_auto_nudity_ranges(const QString &ffmpeg, const QString &source,
                                                  const QString &td);
    void submit_smart_review(const std::optional<QStringList> &approved_terms, bool skipped);
    std::optional<QStringList> _await_smart_review(const QList<SmartReviewDetection> &detections);

    // Review state, guarded by _smart_review_lock.
    ReviewEvent _smart_review_event;
    std::mutex _smart_review_lock;
    bool _smart_review_waiting = false;
    bool _smart_review_skipped = true;
    QStringList _smart_review_approved_terms;

    // Tool lookup used by run; tests replace it to simulate a missing tool.
    using ToolLookup = std::function<QString(const QString &)>;
    static void _set_tool_lookup_for_tests(ToolLookup lookup);
    static QString _require_export_tool(const QString &name);

public slots:
    void run();

signals:
    void progress(const QString &text);
    void progress_pct(int pct);
    void smart_review_requested(const QList<purlo::SmartReviewDetection> &detections);
    void smart_cut_fallback(const purlo::SmartCutFallbackNotice &notice);
    // One plain line on how Smart Cut made the file, for the Export Complete box.
    void smart_cut_note(const QString &line);
    void finished(const QString &out_video, const QString &out_srt);
    void failed(const QString &message);
    void cancelled();

private:
    ExportOptions opt_;
    CreatedFilesRecord created_files_;
    std::atomic<bool> _cancelled{false};
    std::function<void(qint64)> copy_chunk_hook_;
    std::atomic<bool> failure_expected_{false};
    mutable std::mutex proc_m_;
    ChildProcessPtr _proc;
};

} // namespace purlo
