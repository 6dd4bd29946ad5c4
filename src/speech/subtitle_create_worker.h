#pragma once

// Creates an SRT subtitle file for one media file from its audio: one English
// transcription pass in the managed runtime, then the result copied to the
// requested path. Moved onto its own QThread; reports only through signals.

#include "runtime/subprocess.h"
#include "speech/subtitle_transcription_pass.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <optional>

namespace purlo {

class SubtitleCreateWorker : public QObject
{
    Q_OBJECT
public:
    SubtitleCreateWorker(const QString &video_path, const QString &out_srt,
                         const QString &language);

    QString video_path;
    QString out_srt;
    QString language;

    // Any thread: sets the flag and ends the running child's process tree.
    void cancel();
    static void _terminate_process_tree_blocking(ChildProcessPtr proc);

    ChildProcessPtr proc() const;
    bool isCancelled() const { return _cancelled.load(); }

public slots:
    void run();

signals:
    void progress(int percent, const QString &text);
    void finished(const QString &path, const QVariant &languages);
    void failed(const QString &message);
    void cancelled();

private:
    SubtitlePassResult _run_faster_whisper_language_pass(const SubtitlePassRun &state,
                                                         const QString &pass_dir,
                                                         const QString &lang_code,
                                                         int progress_start, int progress_end);
    void set_proc(ChildProcessPtr proc);
    // The tools are the ones run() looked up and checked.
    void run_guarded(const QString &ffmpeg, const std::optional<QString> &ffprobe);

    std::atomic<bool> _cancelled{false};
    mutable std::mutex proc_mutex_;
    ChildProcessPtr _proc;
};

// Moves an existing non-empty file at `target` to the Trash before it is
// replaced. Empty text on success (or nothing to move), else the reason.
QString _trash_existing_subtitle(const QString &target);

} // namespace purlo
