/*
 * Prepares the working subtitle file and later writes its censored copy. run_subtitle_stage
 * converts the input if needed, then copies it to cut.srt or rewrites it for the cuts, keeping the
 * cue times from before rounding in ctx.cut_cues. write_censored_subtitles combines that file with
 * the findings and stages the result for output. The first must be done before profanity
 * detection, which reads cut.srt.
 */
#include "export/stage_subtitles.h"

#include "export/stage_outputs.h"
#include "export/stage_profanity_matching.h"
#include "subtitles/censored_subtitle_writer.h"
#include "subtitles/srt_parser.h"
#include "subtitles/srt_retime.h"
#include "subtitles/text_file.h"
#include "subtitles/webvtt.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace purlo {

void run_subtitle_stage(ExportWorker &w, ExportRunContext &ctx)
{
    const ExportOptions &opt = w.options();
    w._check_cancelled();
    if (opt.do_censor)
        w._emit_pct(w._progress_offset + w._progress_span);
    // The content is checked as well as the extension, so WebVTT text in a file named .srt is
    // announced too. The flag only controls the message; ensure_subtitle_file_is_srt is called
    // either way.
    const bool needs_conversion = file_extension_lower(opt.srt_path) != u".srt" ||
                                  _subtitle_file_looks_like_webvtt(opt.srt_path);
    if (needs_conversion)
        emit w.progress(QStringLiteral("Converting subtitles to SRT..."));
    w._check_cancelled();
    const QString subtitle_srt_path = ensure_subtitle_file_is_srt(opt.srt_path);
    w._check_cancelled();
    if (ctx.has_cuts) {
        emit w.progress(QStringLiteral("Rewriting subtitles..."));
        w._check_cancelled();
        ctx.cut_cues = rewrite_srt_for_cuts(subtitle_srt_path, ctx.cut_srt, ctx.removed_m, ctx.dur,
                                            [&w] { return w._is_cancelled(); });
        if (std::fabs(ctx.subtitle_offset_s) > 0.0005) {
            const auto shift = [&ctx](std::vector<SrtCue> &cues) {
                for (SrtCue &c : cues) {
                    c.start = std::max(0.0, c.start + ctx.subtitle_offset_s);
                    // Uses the start already shifted, so a cue never ends before it starts. With
                    // an offset of -2 s, a cue from 1 to 5 s becomes 0 to 3, and one from 1 to 1.5
                    // s becomes 0 to 0.
                    c.end = std::max(c.start, c.end + ctx.subtitle_offset_s);
                }
            };
            // The cues in memory and those in the file must move by the same offset, or
            // cues_with_exact_times would reject the exact times.
            shift(ctx.cut_cues);
            std::vector<SrtCue> cues = parse_srt_file(ctx.cut_srt);
            if (!cues.empty()) {
                shift(cues);
                write_text_file(ctx.cut_srt, srt_blocks_text(cues));
            }
        }
    } else {
        emit w.progress(
            QStringLiteral("No cuts applied; preserving subtitles (no timestamp rewrite)."));
        // This path leaves ctx.cut_cues alone; while that is empty, mutes use the times read from
        // the file.
        w._copy_file_with_cancel(subtitle_srt_path, ctx.cut_srt);
    }
}

QString write_censored_subtitles(ExportWorker &w, ExportRunContext &ctx, const ProfanityFindings &f)
{
    ensure_final_paths_spare_inputs(w);
    emit w.progress(QStringLiteral("Censoring based on subtitle words..."));
    w._check_cancelled();
    // Written in the workspace, then staged beside out_srt to go out with the media.
    const QString censored = QDir(ctx.td).filePath(QStringLiteral("censored.srt"));
    SubtitleCensor censor;
    censor.censor_text = censor_subtitle_words;
    censor.subtitle_file_text_has_profanity = subtitle_file_has_listed_words;
    const std::vector<bool> matches(f.cue_matches.begin(), f.cue_matches.end());
    const QString mode = write_censored_subtitle_output(ctx.cut_srt, censored, f.cues, matches,
                                                        f.words_list, censor);
    stage_subtitle_output(w, ctx, censored);
    w._check_cancelled();
    if (mode.startsWith(QStringLiteral("preserved_structure")))
        emit w.progress(
            QStringLiteral("Subtitle output preserved original structure while censoring text."));
    return mode;
}

} // namespace purlo
