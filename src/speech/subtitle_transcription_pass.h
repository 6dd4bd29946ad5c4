#pragma once

// One transcription pass of subtitle creation: the carried subtitle script run
// in the managed runtime, its step lines turned into progress inside a slice,
// its result line read back, cancellable within a tenth of a second.

#include "runtime/subprocess.h"
#include "speech/carried_scripts.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace purlo {

// What the pass takes from the worker's run.
struct SubtitlePassRun
{
    QString video_path;
    QProcessEnvironment run_env;
    QString safe_video_stem;
    std::function<bool()> cancelled;
    // Publishes the started child (the worker's `_proc`).
    std::function<void(ChildProcessPtr)> set_proc;
    std::function<void(int, const QString &)> progress;
    std::function<void()> emit_cancelled;
};

struct SubtitlePassResult
{
    std::optional<QString> output_path;
    QStringList languages; // normalised, sorted, never "mixed" or empty
    QStringList output_tail;
    int exit_code = 0;
};

inline constexpr int SUBTITLE_PASS_CANCELLED = -999;
inline constexpr int SUBTITLE_PASS_TAIL_LINES = 18;

SubtitlePassResult _run_faster_whisper_language_pass(const SubtitlePassRun &run,
                                                     const QString &pass_dir,
                                                     const QString &lang_code, int progress_start,
                                                     int progress_end,
                                                     const SubtitleScriptSettings &options = {});

// The bar position of step `n` inside the slice [start, end].
int _subtitle_pass_step_percent(int progress_start, int progress_end, int n);

// The cue count and languages (normalised, without empty and "mixed") of one
// result payload; an error keeps what was read before it.
void _read_subtitle_pass_payload(const QString &payload, int &cues, QStringList &languages);

} // namespace purlo
