/*
 * Transcribes a media file with faster-whisper into a subtitle file and reports progress, failure,
 * cancellation or completion through signals. run() first checks for faster-whisper, FFmpeg and
 * the media file, then hands over to run_guarded(), which transcribes into a temporary folder,
 * moves a non-empty existing target to the Trash and copies the result into place. The running
 * child sits in a mutex-guarded slot and cancellation in a flag, so that cancel() can act from
 * another thread while run() is working. Exceptions from the work are turned into failed signals.
 */
#include "speech/subtitle_create_worker.h"

#include "media/faster_whisper_check.h"
#include "media/ffprobe_cache.h"
#include "media/tool_bindings.h"
#include "runtime/file_disposal.h"
#include "runtime/file_writes.h"
#include "runtime/path_identity.h"
#include "runtime/safe_names.h"
#include "speech/speech_work_dir.h"
#include "subtitles/language_codes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <tuple>

namespace purlo {

namespace {

// The FFmpeg folders first on the search path; an error stops the adjustments.
void add_ffmpeg_folders(QProcessEnvironment &env, const QString &ffmpeg,
                        const std::optional<QString> &ffprobe)
{
    try {
        const QString ffmpeg_exe = _resolve_path(ffmpeg);
        const QString ffmpeg_dir = QFileInfo(ffmpeg_exe).absolutePath();
        const QString ffprobe_exe =
            ffprobe && !ffprobe->isEmpty() ? _resolve_path(*ffprobe) : QString();
        const QString ffprobe_dir =
            ffprobe_exe.isEmpty() ? QString() : QFileInfo(ffprobe_exe).absolutePath();
        const QString cur_path = env.value(QStringLiteral("PATH"));
        QStringList items;
        for (const QString &item : {ffmpeg_dir, ffprobe_dir, cur_path})
            if (!item.isEmpty())
                items << item;
        const QChar sep = QDir::listSeparator();
        QString path = items.join(sep);
        // A leading or trailing separator makes an empty entry, which Unix search paths read as
        // the current folder. With both tools in /opt/ff and a PATH of "/usr/bin:", the join
        // "/opt/ff:/opt/ff:/usr/bin:" loses its last colon; the repeated folder stays.
        while (path.startsWith(sep))
            path.remove(0, 1);
        while (path.endsWith(sep))
            path.chop(1);
        if (!path.isEmpty())
            env.insert(QStringLiteral("PATH"), path);
        env.insert(QStringLiteral("FFMPEG_BINARY"), ffmpeg_exe);
        env.insert(QStringLiteral("IMAGEIO_FFMPEG_EXE"), ffmpeg_exe);
    } catch (const std::exception &) {
    }
}

void copy_content(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(in.errorString().toStdString());
    const QByteArray bytes = in.readAll();
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no half-written subtitle at the target.
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly) || !write_all(out, bytes) || !out.commit())
        throw std::runtime_error(out.errorString().toStdString());
}

} // namespace

// Returns an empty string both when the target was moved and when there was nothing to move: no
// such file, an empty one, or something other than a file. A non-empty return is the reason shown
// to the user.
QString _trash_existing_subtitle(const QString &target)
{
    const QFileInfo info(target);
    if (!info.exists() || !info.isFile() || info.size() == 0)
        return {};
    const DisposalResult r = _send_file_to_recycle_bin(target);
    if (r.ok)
        return {};
    return r.message.isEmpty() ? QStringLiteral("The file could not be moved to the Trash.")
                               : r.message;
}

SubtitleCreateWorker::SubtitleCreateWorker(const QString &video_path_, const QString &out_srt_,
                                           const QString &)
    : video_path(video_path_), out_srt(out_srt_), language(QStringLiteral("en"))
{
}

void SubtitleCreateWorker::_terminate_process_tree_blocking(ChildProcessPtr proc)
{
    if (proc)
        _terminate_subprocess_tree_blocking(proc);
}

ChildProcessPtr SubtitleCreateWorker::proc() const
{
    // Hands out a copy, so the caller can end the child, which may block, without holding the lock
    // that set_proc() needs.
    std::lock_guard lock(proc_mutex_);
    return _proc;
}

void SubtitleCreateWorker::set_proc(ChildProcessPtr proc)
{
    std::lock_guard lock(proc_mutex_);
    _proc = std::move(proc);
}

void SubtitleCreateWorker::cancel()
{
    // The flag is set before the child is ended, so that a pass whose child dies can already tell
    // a cancellation from a failure.
    _cancelled.store(true);
    try {
        _terminate_process_tree_blocking(proc());
    } catch (...) {
    }
}

SubtitlePassResult SubtitleCreateWorker::_run_faster_whisper_language_pass(
    const SubtitlePassRun &state, const QString &pass_dir, const QString &lang_code,
    int progress_start, int progress_end)
{
    // Qualified to reach the free function; the bare name would find this member and call itself
    // without end.
    return ::purlo::_run_faster_whisper_language_pass(state, pass_dir, lang_code, progress_start,
                                                      progress_end);
}

void SubtitleCreateWorker::run()
{
    // Looked up once: the run uses the tools checked here.
    std::optional<QString> ffmpeg;
    std::optional<QString> ffprobe;
    try {
        if (!has_faster_whisper(true)) {
            emit failed(
                QStringLiteral("faster-whisper is not installed. Install the feature first."));
            return;
        }
        std::tie(ffmpeg, ffprobe) = _preferred_ffmpeg_tools();
        if (!ffmpeg || ffmpeg->isEmpty()) {
            emit failed(QStringLiteral(
                "FFmpeg is required to transcribe audio. Please install FFmpeg first."));
            return;
        }
        if (!QFileInfo::exists(video_path)) {
            emit failed(QStringLiteral("Media file not found:\n") + video_path);
            return;
        }
    } catch (const std::exception &e) {
        emit failed(QString::fromUtf8(e.what()));
        return;
    }
    try {
        run_guarded(*ffmpeg, ffprobe);
    } catch (const std::exception &e) {
        emit failed(QString::fromUtf8(e.what()));
    } catch (...) {
        emit failed(QStringLiteral("Subtitle creation failed."));
    }
    // Reached however run_guarded() ended: a child still in the slot is ended, then the slot is
    // cleared so that a later cancel() finds no process.
    try {
        _terminate_process_tree_blocking(proc());
    } catch (...) {
    }
    set_proc(nullptr);
}

void SubtitleCreateWorker::run_guarded(const QString &ffmpeg, const std::optional<QString> &ffprobe)
{
    if (!ffprobe_has_stream(video_path, QStringLiteral("a:0"))) {
        emit failed(QStringLiteral("This media file does not contain an audio track, so subtitles "
                                   "cannot be created.\n\nFile: ") +
                    QFileInfo(video_path).fileName());
        return;
    }
    emit progress(5, QStringLiteral("Starting subtitle transcription..."));
    const QString out_dir = QFileInfo(out_srt).absolutePath();
    if (!QDir().mkpath(out_dir))
        throw std::runtime_error("Could not create the folder " + out_dir.toStdString());

    QProcessEnvironment run_env = _wordlevel_subprocess_env();
    add_ffmpeg_folders(run_env, ffmpeg, ffprobe);

    QSet<QString> detected_langs;
    {
        // This block bounds the life of the temporary folder: the result must be copied out before
        // it closes, and the early returns inside it remove the folder too.
        SpeechWorkDir tmp_out(QStringLiteral("purlo_subs_"));
        SubtitlePassRun state;
        state.video_path = video_path;
        state.run_env = run_env;
        state.safe_video_stem = _safe_stem_for_path(video_path, QStringLiteral("subtitles"));
        // The callbacks give the pass this worker's cancel flag, process slot and signals; they
        // capture this, so they must not outlive the worker.
        state.cancelled = [this] { return _cancelled.load(); };
        state.set_proc = [this](ChildProcessPtr p) { set_proc(std::move(p)); };
        state.progress = [this](int pct, const QString &msg) { emit progress(pct, msg); };
        state.emit_cancelled = [this] { emit cancelled(); };

        const SubtitlePassResult pass = _run_faster_whisper_language_pass(
            state, tmp_out.file(QStringLiteral("lang_") + language), language, 15, 90);
        if (pass.exit_code == SUBTITLE_PASS_CANCELLED)
            return;
        // Codes are normalized into a set, so that spellings with the same normal form are listed
        // once; the mixed marker names no language.
        for (const QString &code : pass.languages)
            if (!code.isEmpty() && code != MIXED_LANGUAGE_CODE)
                detected_langs.insert(_normalize_language_code(code));
        if (pass.exit_code != 0) {
            // Takes at most the last six lines: with 20 lines mid() starts at 14, with four max()
            // keeps the start at 0.
            const QString err_tail =
                pass.output_tail.mid(std::max<qsizetype>(0, pass.output_tail.size() - 6))
                    .join(u'\n')
                    .trimmed();
            emit failed(err_tail.isEmpty()
                            ? QStringLiteral("Subtitle transcription failed.")
                            : QStringLiteral("Subtitle transcription failed.\n\n") + err_tail);
            return;
        }
        // Tested before the old subtitle is touched, so a pass that left no file does not cost the
        // user the existing one.
        const bool have_output = pass.output_path && QFileInfo::exists(*pass.output_path);
        emit progress(90, QStringLiteral("Finalizing subtitle file..."));
        if (!have_output) {
            emit failed(QStringLiteral("Transcription completed but no .srt file was created."));
            return;
        }
        const QString final_path = *pass.output_path;
        // The target is where intake found no usable subtitle: an existing
        // file of that name goes to the Trash rather than being destroyed.
        const QString trash_error = _trash_existing_subtitle(out_srt);
        if (!trash_error.isEmpty()) {
            emit failed(QStringLiteral("Purlo could not move the existing subtitle file to the "
                                       "Trash, so it was left unchanged.\n\nTarget: ") +
                        out_srt + QStringLiteral("\n\n") + trash_error);
            return;
        }
        try {
            copy_content(final_path, out_srt);
        } catch (const std::exception &e) {
            emit failed(QStringLiteral("Transcription completed, but Purlo could not save the "
                                       "subtitle file in the media folder.\n\nTarget: ") +
                        out_srt + QStringLiteral("\n\n") + QString::fromUtf8(e.what()));
            return;
        }
        // Removed explicitly, so that a failure throws and reaches the user as a failed signal;
        // the destructor could only log it.
        if (!tmp_out.remove())
            throw std::runtime_error("Could not remove the temporary folder " +
                                     tmp_out.path().toStdString());
    }
    QStringList langs(detected_langs.begin(), detected_langs.end());
    // A QSet has no fixed order; sorting gives receivers the same list for the same languages.
    std::sort(langs.begin(), langs.end());
    emit progress(100, QStringLiteral("Subtitle created."));
    emit finished(out_srt, QVariant(langs));
}

} // namespace purlo
