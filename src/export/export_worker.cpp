#include "export/export_worker.h"

#include "export/expected_failure.h"
#include "export/export_run_context.h"
#include "export/export_stages.h"
#include "export/export_workspace.h"
#include "export/source_checks.h"
#include "export/stage_outputs.h"
#include "export/temp_space.h"
#include "media/tool_lookup.h"
#include "runtime/final_names_claim.h"
#include "runtime/session_temp.h"
#include "services/app_log.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>

#include <utility>

namespace purlo {

namespace {

std::mutex &tool_lookup_mutex()
{
    static std::mutex m;
    return m;
}

ExportWorker::ToolLookup &tool_lookup_slot()
{
    static ExportWorker::ToolLookup lookup;
    return lookup;
}

// A source moved or deleted during the run makes some later tool fail with its own command
// line; the user is told which file is gone, and the tool's line stays for the details.
QString failure_text(const ExportOptions &o, const QString &technical)
{
    const std::pair<QString, QString> sources[] = {{QStringLiteral("source media"), o.video_path},
                                                   {QStringLiteral("source subtitle"), o.srt_path}};
    for (const auto &[label, path] : sources) {
        if (!path.isEmpty() && !QFileInfo::exists(path))
            return QStringLiteral("The %1 is no longer at its path:\n%2\n\nIt was moved, renamed "
                                  "or deleted during the export.\n\n%3")
                .arg(label, path, technical);
    }
    return technical;
}

} // namespace

ExportWorker::ExportWorker(ExportOptions options)
    : QObject(nullptr), opt_(normalize_export_options(std::move(options)))
{
    qRegisterMetaType<QList<SmartReviewDetection>>();
    qRegisterMetaType<SmartCutFallbackNotice>();
}

ExportWorker::~ExportWorker() = default;

ChildProcessPtr ExportWorker::_current_proc() const
{
    std::lock_guard lock(proc_m_);
    return _proc;
}

void ExportWorker::_set_proc(ChildProcessPtr p)
{
    std::lock_guard lock(proc_m_);
    _proc = std::move(p);
}

void ExportWorker::cancel()
{
    _cancelled.store(true);
    _smart_review_event.set();
    // The tree goes first: ending the child alone would orphan its own
    // children, which the tree walk then no longer finds. The tree kill
    // falls back to terminate and kill itself.
    _terminate_process_tree_blocking(_current_proc());
}

void ExportWorker::_set_tool_lookup_for_tests(ToolLookup lookup)
{
    std::lock_guard lock(tool_lookup_mutex());
    tool_lookup_slot() = std::move(lookup);
}

QString ExportWorker::_require_export_tool(const QString &name)
{
    ToolLookup lookup;
    {
        std::lock_guard lock(tool_lookup_mutex());
        lookup = tool_lookup_slot();
    }
    return lookup ? lookup(name) : require_tool(name);
}

void ExportWorker::run()
{
    // Until it has ended, the files it writes down are its own to tidy.
    const CreatedFilesInUse in_use;
    const SubprocessCancelContextPtr previous_cancel_context =
        _push_thread_subprocess_cancel_context(
            [this] { return _cancelled.load(); },
            [this](ChildProcessPtr p) { _set_proc(std::move(p)); }, false);
    std::optional<ExportTemporaryDirectory> workspace;
    ExportRunContext ctx;
    const QStringList made_folders = missing_output_folders(opt_, opt_.folders_made_for_outputs);
    const auto close_workspace = [&] {
        // Nothing of a failed or cancelled job stays under a final name.
        const bool tidied = discard_unfinished_outputs(ctx, opt_.out_srt);
        // The pair is final or undone: another export may write those names now.
        ctx.final_claim.reset();
        if (workspace)
            workspace->leave();
        // What it could not undo stays written down for the next start.
        if (tidied)
            created_files_.forget();
    };
    const auto report_cancelled = [&] {
        close_workspace();
        // A folder made for the outputs of a stopped run goes again while empty.
        remove_empty_output_folders(made_folders);
        emit progress(QStringLiteral("Export cancelled."));
        emit cancelled();
    };

    try {
        ctx.ffmpeg = _require_export_tool(QStringLiteral("ffmpeg"));
        // The probe services find ffprobe themselves; this only makes sure it is there.
        _require_export_tool(QStringLiteral("ffprobe"));
        ensure_source_unchanged(opt_);
        workspace.emplace(QStringLiteral("cut_gui_"), [this] { return _cancelled.load(); });
        ctx.td = workspace->path();
        ctx.source_path = opt_.video_path;
        ctx.cut_srt = QDir(ctx.td).filePath(QStringLiteral("cut.srt"));

        _prepare_source_and_cut_plan(*this, ctx);
        _run_cut_stage(*this, ctx);
        if (ctx.has_video && ctx.auto_nudity_normal_mode)
            _run_auto_nudity_effect_stage(*this, ctx);
        if (ctx.blur_stage_enabled)
            _run_mask_effect_stage(*this, ctx);

        _check_cancelled();
        if (opt_.do_censor)
            _emit_pct(_progress_offset + _progress_span);
        _run_subtitle_stage(*this, ctx);

        if (!opt_.do_censor) {
            _run_uncensored_output_stage(*this, ctx);
        } else {
            _run_profanity_stage(*this, ctx);
            _run_censored_output_stage(*this, ctx);
        }

        close_workspace();
        // A cancel during the final copies still ends the export as cancelled.
        _check_cancelled();
        emit finished(opt_.out_video, opt_.out_srt);
    } catch (const ExportCancelled &) {
        report_cancelled();
    } catch (const SubprocessCancellationRequested &) {
        report_cancelled();
    } catch (const ExpectedExportFailure &e) {
        // A step that failed because the stop ended its child is the stop, not a fault:
        // the window logs it, no error block.
        if (_cancelled.load()) {
            report_cancelled();
        } else {
            close_workspace();
            log_exception(e);
            failure_expected_.store(true);
            // A full output folder's room free as it is once the run's unfinished files there
            // went.
            const auto *full = dynamic_cast<const FullOutputFolder *>(&e);
            emit failed(failure_text(opt_, full ? full->message() : QString::fromUtf8(e.what())));
        }
    } catch (const std::exception &e) {
        if (_cancelled.load()) {
            report_cancelled();
        } else {
            // Found before the working files go, while the disk is still as full
            // as the step found it; the room free is told once they are gone.
            const std::optional<FullTempFolder> full =
                full_temp_folder_failure(ctx.td.isEmpty() ? _purlo_temp_base_dir() : ctx.td,
                                         opt_.video_path, QString::fromUtf8(e.what()));
            close_workspace();
            log_exception(e);
            const QString text =
                failure_text(opt_, full ? full->message() : QString::fromUtf8(e.what()));
            // A source that went away, or a full temporary folder, is the user's
            // to mend, not a fault.
            failure_expected_.store(full.has_value() || text != QString::fromUtf8(e.what()));
            emit failed(text);
        }
    } catch (...) {
        // An exception out of a slot would end the program.
        close_workspace();
        log_exception(std::current_exception());
        emit failed(QStringLiteral("Export failed: unexpected internal error."));
    }

    _set_proc(nullptr);
    _restore_thread_subprocess_cancel_context(previous_cancel_context);
}

} // namespace purlo
