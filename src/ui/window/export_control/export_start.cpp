// Starting an export: the start sequence, the job options and the worker launch.

#include "ui/window/export_control/export_control.h"

#include "export/export_worker.h"
#include "media/faster_whisper_check.h"
#include "media/media_duration.h"
#include "media/tool_lookup.h"
#include "model/mask_payload.h"
#include "model/processing_defaults.h"
#include "model/smart_cut_notice.h"
#include "runtime/earlier_runs_cleanup.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "services/settings.h"
#include "subtitles/language_codes.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/batch/pre_export_checks.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/range_editing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

// Puts the previous cancel context back however the start sequence ends.
struct CancelContextGuard
{
    // The context that was in force before export_ pushed its own. It is filled from the value the
    // push returns.
    SubprocessCancelContextPtr previous;
    // Runs on a plain return and on an exception alike, so the stop test pushed by one start is
    // gone before the thread runs other subprocesses.
    ~CancelContextGuard() { _restore_thread_subprocess_cancel_context(previous); }
};

// An absolute path wins over the folder, a relative one is placed below it, and both come out
// cleaned. With the folder "/out", "sub/../a.mp4" becomes "/out/a.mp4", while "/tmp/a.mp4" stays
// as it is.
QString joined_under(const QString &dir, const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir(dir).absoluteFilePath(path));
}

// Waits for the start-up's clean-up under a box the user may cancel, the
// window painting meanwhile. True once the clean-up has ended.
bool wait_for_cleanup_under_box(MainWindow &w)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Export"),
                    QStringLiteral("Purlo is still tidying up after an earlier run (a folder it "
                                   "used may be slow to answer). The export starts as soon as "
                                   "it is done."),
                    QMessageBox::Cancel, &w);
    // Declared after the box, so it is destroyed first and cannot fire into a box that is gone.
    QTimer poll;
    poll.setInterval(100);
    // Each tick asks with a wait of zero, so the box's event loop is not held up and the window
    // goes on painting.
    QObject::connect(&poll, &QTimer::timeout, &box, [&box] {
        if (_wait_for_earlier_runs_cleanup(0))
            box.done(QDialog::Accepted);
    });
    poll.start();
    // A click on Cancel ends the box with that button's own value, which differs from Accepted.
    // The poll above is what ends it with Accepted.
    return w.dialogs().exec(&box) == QDialog::Accepted;
}

} // namespace

ExportControl::ExportControl(MainWindow &w) : QObject(&w), w_(w)
{
    // The worker's signals reach this object through queued connections, and Qt can queue an
    // argument only if its type is known to the meta-type system. Both types must therefore be
    // registered before the first worker is connected.
    qRegisterMetaType<QList<SmartReviewDetection>>();
    qRegisterMetaType<SmartCutFallbackNotice>();
}

ExportControl::~ExportControl()
{
    _mark_window_gone();
}

// Clears the shared flag under its mutex, so code that reads it under the same lock sees either
// the state before or the state after, not something between. A second call changes nothing.
void ExportControl::_mark_window_gone()
{
    std::lock_guard<std::mutex> lock(alive_->m);
    alive_->alive = false;
}

// A time-out of 0 leaves the text standing until another message replaces it or it is cleared,
// which is why _drop_stale_busy_status exists.
void ExportControl::status(const QString &text, int timeout_ms)
{
    w_.statusBar()->showMessage(text, timeout_ms);
}

QString ExportControl::mode_text() const
{
    return w_.state()._batch_export_active ? QStringLiteral("batch") : QStringLiteral("single");
}

// Turns free text into a number within lo and hi. Text that is no number gives the default, and
// the default passes through the same limits. With a default of 1000 and limits of 50 and 12000,
// "abc" gives 1000, "20000" gives 12000 and "10" gives 50.
double ExportControl::_parse_float(const QString &s, double default_value, double lo, double hi)
{
    bool ok = false;
    const QString t = s.trimmed();
    double value = t.toDouble(&ok);
    if (!ok) {
        // The C locale reads "nan" and "inf" as numbers too.
        const QString l = t.toLower();
        if (l == QLatin1String("nan") || l == QLatin1String("+nan") || l == QLatin1String("-nan"))
            value = std::nan("");
        else if (l == QLatin1String("inf") || l == QLatin1String("+inf") ||
                 l == QLatin1String("infinity") || l == QLatin1String("+infinity"))
            value = INFINITY;
        else if (l == QLatin1String("-inf") || l == QLatin1String("-infinity"))
            value = -INFINITY;
        else
            value = default_value;
    }
    // Upper bound first: NaN compares false, so it ends at `hi`.
    const double upper = (hi < value || std::isnan(value)) ? hi : value;
    // The lower limit comes last: "-1" with limits of 0 and 2 passes the upper test unchanged and
    // is raised to 0 here.
    return (lo > upper) ? lo : upper;
}

// Reads a setting that may be stored as a real bool or as text. The default answers for a missing
// value and for an unknown word such as "maybe", but an empty text counts as false even where the
// default is true.
bool ExportControl::_parse_bool(const QVariant &v, bool default_value)
{
    if (!v.isValid() || v.isNull())
        return default_value;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Numbers arrive here too and are compared as text: 1 reads as true and 0 as false, while 2
    // matches neither list and falls to the default.
    const QString t = v.toString().trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") ||
        t == QLatin1String("on"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no") ||
        t == QLatin1String("off") || t.isEmpty())
        return false;
    return default_value;
}

// True while a single export holds the busy state with nothing behind it: no batch, no worker or
// thread, and no keyframe scan that will resume the start. In those other cases the busy state
// belongs to work still going on and must stay.
bool ExportControl::release_preflight_lock_condition() const
{
    const WindowState &s = w_.state();
    return !s._batch_export_active && s._export_busy && !s.worker && !s.thread &&
           !s._pending_export_after_keyframes;
}

// Early returns may call this without knowing whether the busy state was set yet. It does nothing
// if the state is not held or belongs to running work.
void ExportControl::release_preflight_lock()
{
    if (release_preflight_lock_condition())
        w_.loading().set_export_busy(false);
}

// The worker and thread pointers can still be set after a worker has ended. The terminal flag
// keeps such leftovers from counting as work; the launch at the end of export_body sets it back to
// false.
bool ExportControl::_export_work_running() const
{
    const WindowState &s = w_.state();
    return s._export_busy || s._batch_export_active || s._pending_export_after_keyframes ||
           ((s.worker || s.thread) && !s._export_worker_terminal);
}

void ExportControl::_drop_stale_busy_status()
{
    WindowState &s = w_.state();
    // While work is running its text is still true and has to stay.
    if (_export_work_running())
        return;
    s._last_statusbar_text.reset();
    QStatusBar *bar = w_.statusBar();
    if (!bar)
        return;
    // The start sequence's own texts have no time-out; they must not outlive it.
    static const QStringList busy_texts = {
        QStringLiteral("Export in progress..."),
        QStringLiteral("Preparing export..."),
        QStringLiteral("Auto Nudity Cut will detect removal ranges during export; Smart Cut "
                       "keyframe scan will run only if needed."),
        QStringLiteral("No cut ranges selected; skipping Smart Cut keyframe scan."),
        QStringLiteral("Scanning Smart Cut keyframes before export..."),
        QStringLiteral("Probing media..."),
        QStringLiteral("Starting export..."),
        QStringLiteral("Export started..."),
        QStringLiteral("Stopping export..."),
    };
    const QString shown = bar->currentMessage();
    // Matches whole texts, apart from the elapsed time, whose end varies. A message that another
    // part of the window has put up is left alone.
    if (shown.startsWith(QLatin1String("Elapsed time: ")) || busy_texts.contains(shown))
        bar->clearMessage();
}

// Second leg of a start that export_body broke off to have keyframes scanned. The whole sequence
// runs again from the top, this time finding the keyframes in the window state.
void ExportControl::_start_export_after_keyframes()
{
    WindowState &s = w_.state();
    w_.loading()._ensure_loading_state_consistency();
    // A scan is still under way, so its result cannot be used yet.
    if (s._loading_keyframes)
        return;
    // A worker already exists, and a second one would overwrite the pointers to the first.
    if (s.worker || s.thread)
        return;
    // Not interactive: the question about exporting the whole batch was settled before the scan
    // and must not come up again.
    export_(false, false);
    if (release_preflight_lock_condition())
        w_.loading().set_export_busy(false);
    _drop_stale_busy_status();
}

// Wraps export_body so that a stop request or an error during the preparation leaves the window
// usable again. The first argument is ignored; the second says whether the batch question may be
// asked.
void ExportControl::export_(bool, bool _interactive)
{
    WindowState &s = w_.state();
    // Has to come before the context is pushed, because the pushed test reads this flag. A request
    // left over from an earlier export would otherwise cancel this one at its first check.
    s._export_stop_requested = false;
    // The test holds a reference to the window state, not a copy of the flag, so a stop requested
    // halfway through the preparation is seen at the next check.
    CancelContextGuard guard{_push_thread_subprocess_cancel_context(
        [&s] { return s._export_stop_requested; }, {}, true)};
    try {
        export_body(_interactive);
    } catch (const SubprocessCancellationRequested &) {
        // The request has been served here. The flag is cleared so that it does not reach the next
        // job or start.
        s._export_stop_requested = false;
        // A stop during a job's preparation ends the whole batch, not just that job. For a single
        // export, the busy state is given back and a short message is shown.
        if (s._batch_export_active) {
            w_.batchExport()._end_batch_export(QStringLiteral("Batch export cancelled."));
        } else if (s._export_busy) {
            w_.loading().set_export_busy(false);
            status(QStringLiteral("Export cancelled."), 3000);
        }
    } catch (const std::exception &e) {
        // Other failures give back the busy state first, so the window is already unlocked while
        // the report is open.
        w_.loading().set_export_busy(false);
        status(QStringLiteral("Error."), 5000);
        w_.dialogs().errorReport(&w_, QStringLiteral("Error"), QString::fromUtf8(e.what()),
                                 QStringLiteral("Start export"));
    }
    // Reached after a normal return as well. If a worker was launched the texts stay, since the
    // work counts as running.
    _drop_stale_busy_status();
}

// Runs the start in a fixed order: settle the state, ask and check, lock the window, wait for
// keyframes, fix the paths, collect the options, launch. A return after the lock has to call
// release_preflight_lock or leave the pending flag set, or the window would stay busy with nothing
// running. A stop leaves as an exception that export_ handles.
void ExportControl::export_body(bool interactive)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();

    w_.loading()._ensure_loading_state_consistency();
    w_.playback()._stop_range_preview(true, QString());
    // Comes before the first look at the cut and blur ranges below, which are read from the window
    // state.
    w_.ranges()._store_current_ranges();

    // The batch intake is still adding rows, and its first row replaces the single pair.
    if (!s._batch_export_active && w_.batchList()._refuse_during_batch_intake()) {
        release_preflight_lock();
        return;
    }

    // The start-up may still be putting back a file of an earlier run that
    // this export would replace: it goes first. It seldom takes long.
    if (!_wait_for_earlier_runs_cleanup(0) && !wait_for_cleanup_under_box(w_)) {
        if (s._batch_export_active) {
            w_.batchExport()._end_batch_export(QStringLiteral("Batch export cancelled."));
            return;
        }
        release_preflight_lock();
        status(QStringLiteral("Export cancelled."), 3000);
        return;
    }

    // Batch question.
    if (interactive && !s._batch_export_active && c.list_batches && c.list_batches->count() > 1) {
        // With a media and subtitle pair loaded, the question is asked only if that pair is one of
        // the rows. With three rows and a loaded pair that is none of them, the pair is exported
        // without asking. With no full pair loaded, the question stands.
        bool ask = true;
        if (s.video_path && s.srt_path)
            ask = w_.batchList()._find_batch_item(*s.video_path, *s.srt_path) != nullptr;
        if (ask) {
            const int n = c.list_batches->count();
            // Buttons: "Export Current", "Export Batch", Cancel; "Export Batch" is the default.
            const int answer = w_.dialogs().choice(
                &w_, QMessageBox::Question, QStringLiteral("Export"),
                QStringLiteral("You have %1 batch jobs.\n\nExport only the current job, or export "
                               "the entire batch?")
                    .arg(n),
                {QStringLiteral("Export Current"), QStringLiteral("Export Batch"),
                 QStringLiteral("Cancel")},
                1, 2);
            // The answer is the button's index: 0 goes on with the current job, 1 hands over to
            // the batch, and 2 or a negative value gives up.
            if (answer == 2 || answer < 0)
                return;
            if (answer == 1) {
                w_.batchExport().export_batch_all();
                return;
            }
        }
    }

    // This test and the next one are what allow both optionals to be dereferenced without a check
    // further down.
    if (!s.video_path) {
        w_.dialogs().warning(&w_, QStringLiteral("No media"),
                             QStringLiteral("Load a media file first."));
        release_preflight_lock();
        return;
    }
    if (!s.srt_path) {
        w_.dialogs().warning(&w_, QStringLiteral("No subtitles"),
                             QStringLiteral("Load subtitles first."));
        release_preflight_lock();
        return;
    }

    // In a batch the job's own export says it, as for any other job that fails.
    if (!s._batch_export_active && s._unreadable_media == s.video_path) {
        const QString text = QStringLiteral("This file is not readable media and cannot be "
                                            "exported:\n%1")
                                 .arg(QDir::toNativeSeparators(*s.video_path));
        w_.dialogs().critical(&w_, QStringLiteral("Export"), text);
        release_preflight_lock();
        return;
    }

    // The chain stops at the first check that fails, so the later ones do not run. The order
    // therefore decides which problem the user deals with first, and the tool check comes last.
    PreExportChecks &checks = w_.preExportChecks();
    if (!checks._ensure_export_option_selected() ||
        !checks._ensure_censor_language_words_available(s._batch_export_active) ||
        !checks._ensure_cut_ranges_for_smart_cut_only() ||
        !checks._ensure_standalone_blur_ready_for_export() ||
        !checks._ensure_auto_nudity_ready_for_export() || !w_._ensure_required_tools_for_export()) {
        release_preflight_lock();
        return;
    }

    // From here on a single start holds the window's busy state. A start resumed after a keyframe
    // scan may hold it already, and a batch job gets it just before the launch.
    if (!s._batch_export_active && !s._export_busy)
        w_.loading().set_export_busy(true);

    // The dialogs above let events run, so a stop may have been requested meanwhile. This turns it
    // into the exception that export_ catches.
    _raise_if_thread_subprocess_cancelled();

    // Copies, so that the job keeps one pair of paths even if the window state changes while a
    // later dialog is open.
    const QString video_path = *s.video_path;
    const QString srt_path = *s.srt_path;
    const QString prep_prefix =
        s._batch_export_active ? w_.loading()._batch_status_prefix() : QString();
    // A range of no real length does not count: one from 5.0 to 5.0 s asks for no cut, and so for
    // no keyframes either.
    const bool has_requested_cuts =
        std::any_of(s.cut_ranges.begin(), s.cut_ranges.end(),
                    [](const Range &r) { return r.end_s() - r.start_s() > 1e-06; });
    const bool auto_nudity_cut_selected =
        w_.ranges()._current_auto_nudity_mode() == QLatin1String("cut");
    const QString source_vcodec_l = w_.intake()._source_video_codec_lower();
    const bool smart_cut_checked = c.chk_keyframes && c.chk_keyframes->isChecked();
    // For these codecs the keyframe list is not needed: the start neither waits for a scan nor
    // hands a list to the worker.
    const bool smart_cut_hybrid_by_codec =
        smart_cut_checked && MediaIntake::_smart_cut_uses_hybrid_mode_for_codec(source_vcodec_l);

    status(prep_prefix + QStringLiteral("Preparing export..."));
    // Without a range to cut there is nothing to scan for, and the text says which of the two
    // reasons applies. It replaces the one set just above.
    if (smart_cut_checked && !has_requested_cuts) {
        status(prep_prefix +
               (auto_nudity_cut_selected
                    ? QStringLiteral("Auto Nudity Cut will detect removal ranges during export; "
                                     "Smart Cut keyframe scan will run only if needed.")
                    : QStringLiteral("No cut ranges selected; skipping Smart Cut keyframe scan.")));
    }

    // Smart Cut keyframe wait.
    if (smart_cut_checked && has_requested_cuts && !smart_cut_hybrid_by_codec &&
        !s._audio_only_source) {
        if (s._loading_keyframes) {
            w_.dialogs().warning(&w_, QStringLiteral("Smart Cut"),
                                 QStringLiteral("Smart Cut keyframe scan is still in progress. "
                                                "Please wait for it to finish."));
            release_preflight_lock();
            return;
        }
        // Stored keyframes are usable only if they were scanned from this very file and the list
        // is not empty. An unset owner compares unequal, so it leads to a scan as well.
        if (!s._batch_export_active &&
            (s._keyframes_for != std::optional<QString>(video_path) || s._keyframes_s.empty())) {
            // The pending flag keeps release_preflight_lock_condition false, so the busy state
            // outlives this return. It is set before the scan starts, so a scan that ends at once
            // already finds it.
            s._pending_export_after_keyframes = true;
            w_.loading()._start_keyframe_scan(video_path, false, std::nullopt, true);
            status(QStringLiteral("Scanning Smart Cut keyframes before export..."));
            w_.loading()._update_export_button_state();
            return;
        }
    }

    // A warning only: its outcome is not tested and the export goes on.
    if (w_.loading()._srt_outside_video())
        w_.loading()._maybe_warn_srt_outside_video();

    // Output paths.
    const QVariantMap path_cfg = _load_config();
    // A name typed by the user comes first; an empty field falls back to the default made from the
    // media path.
    QString out_v_txt = c.in_out_video ? c.in_out_video->text().trimmed() : QString();
    if (out_v_txt.isEmpty())
        out_v_txt = w_.intake()._default_output_names(video_path).first;
    const QString output_dir = OptionsFeature::_configured_output_dir(path_cfg);
    const QString out_video = joined_under(output_dir, out_v_txt);
    const QString out_srt_txt = c.in_out_srt ? c.in_out_srt->text().trimmed() : QString();
    QString out_srt;
    if (!out_srt_txt.isEmpty()) {
        out_srt = out_srt_txt;
    } else {
        // Derived from the finished media path, so the subtitles follow a folder or name the user
        // typed there. The result is written back to the field for the user to see.
        out_srt = MediaIntake::_derived_srt_output_from_media_output(out_video);
        if (c.in_out_srt)
            c.in_out_srt->setText(out_srt);
    }
    // Leaves an absolute path where it is; a bare name typed by the user lands in the output
    // folder.
    out_srt = joined_under(output_dir, out_srt);
    // The write test is skipped if the paths themselves are refused. Both come before the replace
    // question, so the user is not asked about files that could not be written anyway.
    if (!checks._validate_export_paths(out_video, out_srt) ||
        !checks._ensure_outputs_writable({out_video, out_srt}, QStringLiteral("Export"))) {
        release_preflight_lock();
        return;
    }
    // A batch run asked once for all its jobs before it started.
    if (!s._batch_export_active) {
        const double asked_at = w_.now_s();
        // Nothing runs while the question stands: the bar is empty, Stop has
        // nothing to stop and the time does not count.
        if (c.progress_bar)
            c.progress_bar->setValue(0);
        if (c.btn_stop)
            c.btn_stop->setEnabled(false);
        if (s._export_elapsed_timer)
            s._export_elapsed_timer->stop();
        const bool replace = checks._confirm_replacing_existing_outputs({out_video, out_srt});
        if (!replace) {
            release_preflight_lock();
            return;
        }
        // Events ran while the question was open, so Stop and the timer come back only if the
        // export is still marked busy.
        if (c.btn_stop)
            c.btn_stop->setEnabled(s._export_busy);
        if (s._export_elapsed_timer && s._export_busy)
            s._export_elapsed_timer->start();
        // The time the question stood open is the user's, not the export's.
        if (s._export_started_at)
            *s._export_started_at += w_.now_s() - asked_at;
    }
    // Tells whether this pair is also a row in the batch list. A lookup that throws counts as no,
    // since it decides nothing but whether the folder below is remembered.
    bool in_batch_item_context = false;
    try {
        in_batch_item_context = c.list_batches && c.list_batches->count() >= 1 &&
                                w_.batchList()._find_batch_item(video_path, srt_path) != nullptr;
    } catch (const std::exception &) {
        in_batch_item_context = false;
    }
    // The folder is stored only if the user already has an output folder preference. It is left
    // alone where source-folder output is active for this media, or where the pair is a batch row.
    if (OptionsFeature::_has_user_output_dir_preference(path_cfg) &&
        !w_.intake()._source_folder_output_active_for(video_path) && !in_batch_item_context)
        w_.options()._save_output_dir_setting(QFileInfo(out_video).absolutePath(), true);

    // Job options.
    ExportOptions o;
    // Smart review and word-level mode depend on this one: a box still ticked below an unticked
    // censor box does not count.
    o.do_censor = c.chk_censor && c.chk_censor->isChecked();
    o.smart_review_enabled = o.do_censor && c.chk_smart_review && c.chk_smart_review->isChecked();
    o.words = w_.options()._words_file_setting_path();
    o.word_level_enabled = o.do_censor && c.chk_word_level && c.chk_word_level->isChecked();
    o.word_timing_engine = w_.options()._effective_word_timing_mode();
    const QVariantMap cfg = _load_config();
    // Only a missing key takes the constant. A stored value goes to the parser whatever it holds.
    o.smart_cut_threshold_s =
        parse_smart_cut_threshold(cfg.contains(QStringLiteral("smart_cut_threshold_s"))
                                      ? cfg.value(QStringLiteral("smart_cut_threshold_s"))
                                      : QVariant(SMART_CUT_MISSING_KEEP_MAX_S));
    // Anything but the two known modes ends as "mixed": " Specific " becomes "specific" after
    // trimming and lowering, while "auto" or an empty value becomes "mixed".
    QString lang_mode = cfg.value(QStringLiteral("word_language_mode")).toString();
    if (lang_mode.isEmpty())
        lang_mode = QStringLiteral("mixed");
    lang_mode = lang_mode.trimmed().toLower();
    if (lang_mode != QLatin1String("mixed") && lang_mode != QLatin1String("specific"))
        lang_mode = QStringLiteral("mixed");
    o.word_language_mode = lang_mode;
    const bool blur_requested = checks._standalone_blur_requested_for_export();
    const bool auto_nudity_requested = checks._auto_nudity_requested_for_export();
    // Standalone blur and automatic detection share one strength and one effect. With neither
    // requested the defaults go into the job, so leftover control values have no influence.
    if (blur_requested || auto_nudity_requested) {
        o.blur_strength = w_.ranges()._current_standalone_mask_strength();
        o.blur_effect = w_.ranges()._current_standalone_mask_effect();
    } else {
        o.blur_strength = STANDALONE_BLUR_STRENGTH_DEFAULT;
        o.blur_effect = STANDALONE_MASK_EFFECT_DEFAULT;
    }
    o.auto_nudity_mode =
        auto_nudity_requested ? w_.ranges()._current_auto_nudity_mode() : AUTO_NUDITY_MODE_DEFAULT;
    QString lang_code = cfg.value(QStringLiteral("word_language_code")).toString();
    if (lang_code.isEmpty())
        lang_code = QStringLiteral("en");
    o.word_language_code = _normalize_language_code(lang_code);
    // Stays "mute" unless word-level mode is on and the chosen entry carries a value of its own.
    QString wl_mode = QStringLiteral("mute");
    if (o.word_level_enabled && c.in_word_level_mode) {
        const QString d = c.in_word_level_mode->currentData().toString();
        if (!d.isEmpty())
            wl_mode = d;
    }
    o.word_level_mode = wl_mode;
    // A missing control reads as empty text and so gives the default, as does text that is no
    // number.
    o.word_level_freq = _parse_float(
        c.in_word_level_freq ? c.in_word_level_freq->text() : QString(), 1000.0, 50.0, 12000.0);
    o.word_level_volume = _parse_float(
        c.in_word_level_volume ? c.in_word_level_volume->text() : QString(), 0.1, 0.0, 1.0);
    auto cfg_text = [&cfg](const char *key, const QString &missing) {
        const QString k = QString::fromLatin1(key);
        return cfg.contains(k) ? cfg.value(k).toString() : missing;
    };
    // Stored as text and limited to 0 to 2 s: "5" becomes 2.0, and an unreadable value becomes
    // 0.35, the same as a missing one.
    o.word_timing_margin_s = _parse_float(
        cfg_text("word_level_timing_margin_s", QStringLiteral("0.35")), 0.35, 0.0, 2.0);
    o.word_timing_min_span_s = _parse_float(
        cfg_text("word_level_timing_min_span_s", QStringLiteral("0.35")), 0.35, 0.0, 2.0);
    auto cfg_bool = [&cfg](const char *key) {
        const QString k = QString::fromLatin1(key);
        return _parse_bool(cfg.contains(k) ? cfg.value(k) : QVariant(false), false);
    };
    o.word_timing_margin_adaptive = cfg_bool("word_level_timing_margin_adaptive");
    o.word_timing_min_span_adaptive = cfg_bool("word_level_timing_min_span_adaptive");

    // Audio track.
    const int combo_track = (c.in_audio_track && c.in_audio_track->currentData().isValid())
                                ? c.in_audio_track->currentData().toInt()
                                : 0;
    // The track is settled by rank: the running batch job's own index, then the selected row if it
    // is this pair, then an explicit choice stored for the video, and last the combo box.
    int track = combo_track;
    const int batch_count = c.list_batches ? c.list_batches->count() : 0;
    if (s._batch_export_active && s._active_batch_job_audio_track_index) {
        track = *s._active_batch_job_audio_track_index;
    } else if (s._batch_export_active || batch_count >= 1) {
        // Optional, so that "no matching row" stays distinct from a row that asks for track 0.
        std::optional<int> current_batch_audio;
        if (batch_count > 0 && c.list_batches->currentItem()) {
            const QVariantList payload = c.list_batches->currentItem()->data(Qt::UserRole).toList();
            // Rows are matched by the source subtitle path where one is recorded, because the path
            // being exported may differ from it.
            const QString cur_srt = s._srt_source_path ? *s._srt_source_path : srt_path;
            // A row holds the media path, the subtitle path and, as a third entry, the track. A
            // row with just two entries matches too and means track 0.
            if (payload.size() >= 2 && payload.at(0).toString() == video_path &&
                payload.at(1).toString() == cur_srt)
                current_batch_audio = payload.size() >= 3 ? payload.at(2).toInt() : 0;
        }
        if (current_batch_audio) {
            track = *current_batch_audio;
        } else {
            const QString key = RangeEditing::_video_store_key(video_path);
            // Tested with contains first: value() on a missing key would give 0 and override the
            // combo box.
            if (s._explicit_audio_track_by_video.contains(key))
                track = s._explicit_audio_track_by_video.value(key);
        }
    }
    o.audio_track_index = track;

    // Mask payloads.
    if (blur_requested) {
        o.blur_ranges = s.blur_ranges;
        o.blur_mask_payload = w_.ranges()._effective_blur_mask_payload_for_current_video();
        QVariantList masks;
        for (const QVariantMap &m : s.blur_range_masks)
            masks.append(m);
        // The range count and the current mask go along, so the list can be brought in line with
        // the ranges.
        o.blur_range_masks = normalize_blur_mask_payload_list(
            QVariant(masks), int(o.blur_ranges.size()), QVariant(o.blur_mask_payload));
        // Blur needs both a usable range and at least one mask with strokes. If either is missing,
        // all three fields are emptied below, so the job does not carry half a blur.
        o.blur_enabled = RangeEditing::_has_requested_blur_ranges(o.blur_ranges) &&
                         std::any_of(o.blur_range_masks.begin(), o.blur_range_masks.end(),
                                     [](const QVariantMap &m) {
                                         return blur_mask_payload_has_strokes(QVariant(m));
                                     });
        if (!o.blur_enabled) {
            o.blur_ranges.clear();
            o.blur_range_masks.clear();
            o.blur_mask_payload.clear();
        }
    }

    // Word-level engine files and the words file.
    if (o.word_level_enabled) {
        // An engine matters only while word-level mode is on; a chosen engine without its files
        // does not hold up a plain export.
        if (o.word_timing_engine == QLatin1String("fast") && !has_faster_whisper(true)) {
            w_.dialogs().warning(&w_, QStringLiteral("Word-level mode"),
                                 QStringLiteral("Fast Mode files are missing. Install feature "
                                                "first or switch to Precise Mode."));
            release_preflight_lock();
            return;
        }
        if (o.word_timing_engine == QLatin1String("accurate") &&
            !find_tool(QStringLiteral("whisperx"))) {
            w_.dialogs().warning(&w_, QStringLiteral("Word-level mode"),
                                 QStringLiteral("Precise Mode files are missing. Install feature "
                                                "first or switch to Fast Mode."));
            release_preflight_lock();
            return;
        }
    }
    // The list is required for censoring alone, so a job that just cuts or blurs can do without
    // it.
    if (o.do_censor && !QFileInfo::exists(o.words)) {
        w_.dialogs().warning(&w_, QStringLiteral("Words file missing"),
                             QStringLiteral("Base words file not found:\n") + o.words);
        release_preflight_lock();
        return;
    }

    // Smart Cut flags and keyframes.
    const bool effective_smart_cut =
        smart_cut_checked && has_requested_cuts && !s._audio_only_source;
    // In hybrid mode the job still has keyframe_only set, but with an empty keyframe list. In the
    // other mode it carries the list as well.
    const bool keyframe_copy_mode = effective_smart_cut && !smart_cut_hybrid_by_codec;
    std::vector<double> keyframes;
    // The owner is compared again, because times scanned from another file would put the cuts in
    // the wrong places.
    if (keyframe_copy_mode && s._keyframes_for == std::optional<QString>(video_path))
        keyframes = s._keyframes_s;

    // Source duration: the worker probes it again itself; a failed probe is only logged.
    status(prep_prefix + QStringLiteral("Probing media..."));
    std::optional<double> src_dur;
    try {
        src_dur = w_.loading()._effective_video_duration_s();
    } catch (const std::exception &) {
        src_dur.reset();
    }
    if (!src_dur || *src_dur <= 0) {
        try {
            src_dur = ffprobe_duration(video_path);
        } catch (const std::exception &e) {
            log_exception(e);
            src_dur.reset();
        }
    }

    status(prep_prefix + QStringLiteral("Starting export..."));
    // The last check before the launch. It must stand before the flag is cleared below, or a stop
    // requested during the preparation would be lost.
    _raise_if_thread_subprocess_cancelled();
    // A batch job skipped the lock taken earlier, so it gets the busy state here.
    if (!s._export_busy)
        w_.loading().set_export_busy(true);

    _reset_export_stats();
    _log_text_line(QStringLiteral("[EXPORT] start mode=") + mode_text() +
                   QStringLiteral(" video=") + QDir::toNativeSeparators(video_path) +
                   QStringLiteral(" srt=") + QDir::toNativeSeparators(srt_path));
    s._last_statusbar_text.reset();
    s._export_stop_requested = false;
    if (c.progress_bar)
        c.progress_bar->setValue(0);
    if (s._batch_export_active)
        status(w_.loading()._batch_status_prefix() + QStringLiteral("Export started..."), 4000);
    else
        status(QStringLiteral("Export started..."));

    // The job table, in its order.
    o.video_path = video_path;
    // Size and time stamp go along only if they were recorded for this file. A running batch has
    // its own record; if that names another file, the fields stay unset rather than taking the
    // loaded media's values.
    if (s._batch_export_active && !s._batch_job_source_for.isEmpty()) {
        if (s._batch_job_source_for == video_path) {
            o.loaded_video_size = s._batch_job_source_size;
            o.loaded_video_modified_ns = s._batch_job_source_modified_ns;
        }
    } else if (s._loaded_video_status_for == video_path) {
        o.loaded_video_size = s._loaded_video_size;
        o.loaded_video_modified_ns = s._loaded_video_modified_ns;
    }
    o.srt_path = srt_path;
    o.cut_ranges = s.cut_ranges;
    o.out_video = out_video;
    o.out_srt = out_srt;
    o.vcodec = w_.intake()._resolve_video_codec();
    o.acodec = w_.intake()._resolve_audio_codec();
    o.crf = DEFAULT_CRF;
    // The entry's stored value comes first, then its visible text, then "medium".
    o.preset =
        (c.in_preset && !c.in_preset->currentData().toString().isEmpty())
            ? c.in_preset->currentData().toString()
            : (c.in_preset && !c.in_preset->currentText().isEmpty() ? c.in_preset->currentText()
                                                                    : QStringLiteral("medium"));
    o.keyframe_only = effective_smart_cut;
    o.keyframes_s = keyframes;
    o.vfr = s._is_vfr;
    o.subtitle_cue_segments_enabled = true;
    o.cached_detected_languages =
        s._detected_audio_languages_cache.value(RangeEditing::_video_store_key(video_path));

    // Worker launch.
    o.folders_made_for_outputs = checks._take_folders_made_for({o.out_video, o.out_srt});
    // The thread has the window as its parent. The worker has none, since Qt refuses to move an
    // object with a parent to another thread.
    auto *thread = new QThread(&w_);
    auto *worker = new ExportWorker(o);
    worker->moveToThread(thread);
    // Both pointers are stored before the thread starts, because the guards above read them to
    // tell a running export from an empty lock.
    s.thread = thread;
    s.worker = worker;
    s._export_worker_terminal = false;
    connect(thread, &QThread::started, worker, &ExportWorker::run);
    // Queued, so these slots run in the window's thread, where widgets may be touched, and not in
    // the worker's.
    connect(worker, &ExportWorker::progress, this, &ExportControl::on_export_progress,
            Qt::QueuedConnection);
    connect(worker, &ExportWorker::progress_pct, this, &ExportControl::on_export_progress_pct,
            Qt::QueuedConnection);
    connect(worker, &ExportWorker::smart_review_requested, this,
            &ExportControl::_on_smart_review_requested, Qt::QueuedConnection);
    connect(worker, &ExportWorker::smart_cut_fallback, this, &ExportControl::_on_smart_cut_fallback,
            Qt::QueuedConnection);
    // Passing this object as context makes the lambda run in its thread and drops the connection
    // when it is destroyed.
    connect(
        worker, &ExportWorker::smart_cut_note, this,
        [this](const QString &line) {
            WindowState &st = w_.state();
            st._export_smart_cut_note = line;
            // A batch's summary lists each job's fallback beside the measured ones.
            if (st._batch_export_active && !st._batch_export_queue.isEmpty())
                st._batch_smart_cut_fallbacks.append(
                    {{QStringLiteral("media"),
                      QDir::toNativeSeparators(st._batch_export_queue.first().job.video)},
                     {QStringLiteral("note"), line}});
        },
        Qt::QueuedConnection);
    // All three endings are connected before the thread starts, so even a worker that ends at once
    // is noticed.
    connect(worker, &ExportWorker::finished, this, &ExportControl::on_export_done,
            Qt::QueuedConnection);
    connect(worker, &ExportWorker::failed, this, &ExportControl::on_export_fail,
            Qt::QueuedConnection);
    connect(worker, &ExportWorker::cancelled, this, &ExportControl::on_export_cancelled,
            Qt::QueuedConnection);
    thread->start();
}

} // namespace purlo
