/*
 * Runs the installs of the speech tools (WhisperX) and the Additional Features pack from the click
 * to a tested result, and drives the FFmpeg-required dialog. A Kind bundles pointers to one
 * install's slots, so both installs share the launch, polling and ending code. A click handler
 * turns down a second run, finds the script, launches the helper through start_install and starts
 * the UI timer. poll_install_progress then reads the report files and the exit code, looks for the
 * installed feature and has it proved before conclude_install closes the dialog and reports. A
 * live process or a pending proof counts as running, so both must be cleared before the final UI
 * refresh.
 */
#include "ui/window/updates/install_feature.h"

#include "detect/nudity_settings.h"
#include "media/faster_whisper_check.h"
#include "model/app_constants.h"
#include "model/processing_defaults.h"
#include "runtime/dll_folders.h"
#include "runtime/managed_runtime.h"
#include "runtime/optional_modules.h"
#include "runtime/pack_status.h"
#include "runtime/program_data.h"
#include "runtime/session_temp.h"
#include "runtime/speech_env.h"
#include "runtime/whisper_model_cache.h"
#include "services/app_log.h"
#include "services/message_boxes.h"
#include "services/settings.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/updates/ffmpeg_required_dialog.h"
#include "update/install_build_settings.h"
#include "update/install_progress_dialog.h"
#include "update/install_script_lookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <exception>

namespace purlo {

namespace {

// Reads the exception text as UTF-8, so paths or messages with non-ASCII letters survive if they
// were stored that way.
QString error_text(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// The window is the QObject parent and so deletes this object; w_ is a plain reference that relies
// on that lifetime.
InstallFeature::InstallFeature(MainWindow &w)
    : QObject(&w), w_(w), folders_(default_install_lookup_folders())
{
}

// Replaces the folders used by the script and helper lookups. They read folders_ at call time, so
// the change counts from the next lookup and does not touch an install already launched.
void InstallFeature::set_program_folder(const QString &folder)
{
    folders_ = install_lookup_folders_in(folder);
}

// Builds the speech view of the shared install code. Most entries are addresses of slots, so
// writing through the Kind changes the window state itself, but the timer is copied as a pointer
// value. A Kind taken before the timer exists would keep a null timer, which is why callers build
// a fresh one for each operation.
InstallFeature::Kind InstallFeature::speech_kind() const
{
    WindowState &s = w_.state();
    // Const queries such as _whisperx_install_running need a Kind too, and a Kind holds writable
    // pointers to the files and proof members.
    auto *self = const_cast<InstallFeature *>(this);
    return {&speech_install_texts(),
            &s._whisperx_install_proc,
            &s._whisperx_install_progress_file,
            &s._whisperx_install_done_file,
            &s._whisperx_install_log_file,
            &s._whisperx_install_dialog,
            &s._whisperx_install_status_label,
            &s._whisperx_install_progress_bar,
            s._whisperx_install_ui_timer,
            &self->whisperx_files_,
            &self->whisperx_proof_,
            true};
}

// The pack's counterpart of speech_kind, in the same field order. The closing false is the speech
// flag, which selects the pack's branches in the polling, proof and ending code.
InstallFeature::Kind InstallFeature::pack_kind() const
{
    WindowState &s = w_.state();
    auto *self = const_cast<InstallFeature *>(this);
    return {&additional_features_install_texts(),
            &s._additional_features_install_proc,
            &s._additional_features_install_progress_file,
            &s._additional_features_install_done_file,
            &s._additional_features_install_log_file,
            &s._additional_features_install_dialog,
            &s._additional_features_install_status_label,
            &s._additional_features_install_progress_bar,
            s._additional_features_install_ui_timer,
            &self->additional_features_files_,
            &self->additional_features_proof_,
            false};
}

void InstallFeature::show_status(const QString &text, int timeout_ms)
{
    w_.statusBar()->showMessage(text, timeout_ms);
}

// --- Helper lookup and launch.

QStringList InstallFeature::_helper_exe_candidates() const
{
    // The purlo:: qualifier reaches the free function; the bare name would find this member first.
    return purlo::_helper_exe_candidates(folders_);
}

std::optional<QString> InstallFeature::_find_helper_exe() const
{
    return purlo::_find_helper_exe(folders_);
}

// Adds this object's lookup folders to the free function's arguments. An exception from the launch
// passes through to start_install, which turns it into a warning box.
ChildProcessPtr InstallFeature::_launch_powershell_script(
    const QString &script, const QString &log_file, const QString &progress_file,
    const QString &done_file, bool require_admin, const std::optional<QVariantMap> &extra_env)
{
    return purlo::_launch_powershell_script(folders_, script, log_file, progress_file, done_file,
                                            require_admin, extra_env);
}

// --- FFmpeg-required dialog.

bool InstallFeature::_show_ffmpeg_required_dialog(const QString &close_button_text, bool)
{
    // Returns true when both tools are found, either before the dialog is shown or through Check.
    // The QPointer is copied into the lambda, so a check that fires after the dialog is deleted
    // sees null instead of a dangling pointer.
    auto lookup = w_.seams().find_tool;
    QPointer<FfmpegRequiredDialog> dlg = new FfmpegRequiredDialog(&w_, close_button_text, lookup);
    connect(dlg, &FfmpegRequiredDialog::check_requested, this,
            [this, dlg] { check_ffmpeg_later(dlg); });
    // Looks before showing: with both tools present the user never sees the dialog, and it must be
    // deleted here because the exec path below is skipped.
    if (dlg->_detect_or_accept(false)) {
        delete dlg.data();
        return true;
    }
    const int result = w_.dialogs().exec(dlg);
    // Read before the delete below. The pointer is tested again because exec runs an event loop in
    // which the dialog may be destroyed, and an accepted result counts only together with a
    // successful detection.
    const bool ok = dlg && result == QDialog::Accepted && dlg->detected_ok();
    // Deleted when it closes, so every opening leaves nothing behind.
    delete dlg.data();
    return ok;
}

void InstallFeature::check_ffmpeg_later(QPointer<FfmpegRequiredDialog> dlg)
{
    // The window is the context: a check pending when the dialog goes still
    // runs, and then reaches only the status bar and the setup buttons.
    QTimer::singleShot(450, &w_, [this, dlg] {
        bool found = false;
        // Qt does not support exceptions leaving a callback run by its event loop, so a failing
        // lookup is swallowed here and the button below is still given back.
        try {
            if (dlg) {
                found = dlg->_detect_or_accept(true);
            } else {
                // With the dialog gone its own detection cannot be used, so the same two tools are
                // looked up directly; one without the other is not enough.
                const auto &lookup = w_.seams().find_tool;
                found = lookup(QStringLiteral("ffmpeg")) && lookup(QStringLiteral("ffprobe"));
            }
            if (found)
                show_status(QStringLiteral("FFmpeg detected. Ready."), 5000);
            // Runs whether or not the tools were found, so the buttons also follow a tool that has
            // disappeared.
            w_._update_setup_buttons();
        } catch (...) {
        }
        // A successful check accepts the dialog, which hides it. A dialog still visible therefore
        // did not succeed, and its Check button is made ready for another try.
        if (dlg && dlg->isVisible()) {
            dlg->btn_check()->setText(QStringLiteral("Check"));
            dlg->btn_check()->setEnabled(true);
        }
    });
}

void InstallFeature::_on_ffmpeg_install_link()
{
    if (_show_ffmpeg_required_dialog(QStringLiteral("Cancel")))
        show_status(QStringLiteral("FFmpeg detected. Ready."), 5000);
    // Refreshed after a cancel as well, since the tools may have been installed while the dialog
    // was open.
    w_._update_setup_buttons();
}

// --- Progress dialogs and polling, shared by both kinds.

std::optional<ReportLine>
InstallFeature::_parse_progress_file_line(const std::optional<QString> &path)
{
    // Without the qualifier this would call itself without end.
    return purlo::_parse_progress_file_line(path);
}

// No process means not running. An empty poll result means the process is still alive; an exit
// code, zero included, means it has ended.
bool InstallFeature::process_running(const ChildProcessPtr &proc)
{
    return proc && !proc->poll().has_value();
}

// The proof counts as running because the process slot is already null by then. Without it, a
// click during the proof would start a second install over the same slots.
bool InstallFeature::kind_running(const Kind &k) const
{
    return process_running(*k.proc) || k.pending->proof != nullptr;
}

// Keeps one progress dialog per kind: an existing one is raised, and a missing one is created even
// in the middle of an install. The dialog, label and bar slots are filled together because polling
// writes to the label and bar directly.
void InstallFeature::show_install_dialog(const Kind &k)
{
    if (*k.dialog) {
        try {
            (*k.dialog)->raise();
            (*k.dialog)->activateWindow();
        } catch (...) {
        }
        return;
    }
    auto *dlg = new InstallProgressDialog(&w_, *k.texts);
    *k.dialog = dlg;
    *k.status_label = dlg->status_label();
    *k.progress_bar = dlg->progress_bar();
    dlg->show();
}

// Closes the dialog if there is one and empties the three slots in every case, even when closing
// throws. Polling tests the label and bar for null, so a later tick cannot write to widgets that
// are going away.
void InstallFeature::close_install_dialog(const Kind &k)
{
    if (QDialog *dlg = k.dialog->data()) {
        w_._clear_minimize_synced_popup(dlg);
        try {
            dlg->close();
            // Deletion waits for the event loop, so events of the dialog still being handled can
            // finish first.
            dlg->deleteLater();
        } catch (...) {
        }
    }
    *k.dialog = nullptr;
    *k.status_label = nullptr;
    *k.progress_bar = nullptr;
}

void InstallFeature::bring_running_install_forward(const Kind &k)
{
    // If the process still runs but its dialog is gone, show_install_dialog builds a new one, and
    // the next tick fills it in.
    if (process_running(*k.proc))
        show_install_dialog(k);
}

// Handles one timer tick. While a proof is pending, that alone is looked at; otherwise the report
// files and the process decide. Returning without calling conclude_install leaves the timer
// ticking, so every path that ends the install must go through conclude_install.
void InstallFeature::poll_install_progress(const Kind &k)
{
    if (k.pending->proof) {
        if (!k.pending->proof->finished())
            return;
        // The failure is copied out before the reset destroys the proof. The reset comes before
        // conclude_install because the UI refresh in there asks kind_running: with the proof still
        // set, the pack's labels would read "Installing..." and its buttons would stay disabled.
        std::optional<QString> failure = k.pending->proof->failure();
        k.pending->proof.reset();
        if (failure)
            failure = QStringLiteral("The installer reported success, but ") +
                      (k.speech ? QStringLiteral("WhisperX does not run: ")
                                : QStringLiteral("the Additional Features pack does not load: ")) +
                      *failure;
        conclude_install(k, k.pending->message, failure);
        return;
    }
    // A missing or unreadable progress line leaves the bar and label as they were, so the display
    // does not jump back between writes.
    if (const std::optional<ReportLine> line = purlo::_parse_progress_file_line(*k.progress_file)) {
        if (*k.progress_bar)
            (*k.progress_bar)->setValue(line->number);
        if (*k.status_label)
            (*k.status_label)->setText(_install_progress_status_text(*line));
    }
    std::optional<ReportLine> done = purlo::_parse_progress_file_line(*k.done_file);
    const ChildProcessPtr proc = *k.proc;
    // Empty both when there is no process and when it is still running; the bool(proc) passed on
    // below lets the decision tell these two apart.
    const std::optional<int> exit_code = proc ? proc->poll() : std::nullopt;
    // A script that wrote its done line just before exiting is read again,
    // so its own outcome counts rather than the bare exit code.
    if (!done && exit_code)
        done = purlo::_parse_progress_file_line(*k.done_file);
    const InstallOutcome outcome = _decide_install_outcome(done, exit_code, bool(proc), *k.texts);
    if (!outcome.ended)
        return;
    // The done line ends the install; a helper still running is no longer
    // looked at, so its later exit changes nothing shown.
    *k.proc = nullptr;
    // The same text goes in twice: conclude_install shows the message on success alone, and the
    // second argument is what marks this as a failure.
    if (!outcome.success) {
        conclude_install(k, outcome.message, outcome.message);
        return;
    }
    if (!k.speech) {
        // Must precede missing_after_install and the proof, which look at the pack this step makes
        // reachable. An exception is dropped because those checks then decide the outcome.
        try {
            _activate_additional_feature_runtime_paths();
        } catch (...) {
        }
    }
    // A cheap check for presence comes before the proof, so a feature that is absent gets a
    // precise message rather than a failed run.
    if (const std::optional<QString> missing = missing_after_install(k)) {
        conclude_install(k, outcome.message, missing);
        return;
    }
    // Found is not working: "completed" waits for the feature to run, as the
    // user, while the dialog says so and the timer goes on ticking.
    k.pending->message = outcome.message;
    // From here kind_running stays true through the proof although the process slot is null. The
    // installer's message waits in pending until a later tick finds the proof finished.
    k.pending->proof = std::make_unique<InstallProof>(install_proof(k));
    if (*k.status_label)
        (*k.status_label)->setText(QStringLiteral("Checking that the installed feature works..."));
}

// Returns the check that InstallProof will run. The tool path and environment are worked out now
// and captured by value, so the check needs neither this object nor the window while it runs. A
// tool that is not found is passed on as an empty path.
InstallProof::Check InstallFeature::install_proof(const Kind &k) const
{
    if (!k.speech)
        return [] { return _prove_pack_runtime(); };
    const QString tool = w_.seams().find_tool(QStringLiteral("whisperx")).value_or(QString());
    const QStringList env = _wordlevel_subprocess_env(w_.seams().find_tool).toStringList();
    // Its first start after an install may take minutes (torch, a virus scan).
    return [tool, env] { return _prove_speech_tool(tool, env, 300); };
}

// The single end of an install, successful when failure is empty. It stops the timer, closes the
// dialog, refreshes the UI, reports, and removes the report files.
void InstallFeature::conclude_install(const Kind &k, const QString &message,
                                      const std::optional<QString> &failure)
{
    // Stopped first: a message box runs its own event loop, in which a live timer would go on
    // polling the finished install.
    if (k.ui_timer)
        k.ui_timer->stop();
    close_install_dialog(k);
    if (k.speech)
        w_.options()._update_word_level_ui();

    // A copy, because a new install could refill the slot while the warning box is open, and the
    // cleanup must name the files of this install.
    const InstallReportFiles files = *k.files;
    if (!failure) {
        if (!k.speech)
            _refresh_additional_features_ui();
        // Nothing shown to the user refers to the log after a success, so it need not be kept.
        _remove_install_report_files(files, false);
        show_status(message, 6000);
        if (k.speech) {
            // Looks for whisperx at once to store its path and update the word-level options. The
            // poll timer is then started too; _poll_whisperx_install stops it again when it finds
            // the tool.
            _poll_whisperx_install();
            if (w_.state()._whisperx_poll_timer)
                w_.state()._whisperx_poll_timer->start();
        }
        return;
    }
    QString text = *failure;
    // If the log cannot be added, the plain failure text is still shown.
    try {
        text = _failure_message_with_log(text, k.log_file->value_or(QString()));
    } catch (...) {
    }
    // Done before the warning box, so the labels and buttons behind it already show that the
    // install is over.
    if (!k.speech)
        _refresh_additional_features_ui();
    show_status(k.texts->failure_status, 6000);
    w_.dialogs().featureWarning(&w_, k.texts->failure_box_title, text);
    // The log the message names stays for the user to read.
    _remove_install_report_files(files, true);
}

// Returns nothing when the feature is in place, otherwise the sentence to show. It contradicts the
// installer's claim of success, so its text starts with that claim.
std::optional<QString> InstallFeature::missing_after_install(const Kind &k) const
{
    const QString claimed = QStringLiteral("The installer reported success, but ");
    if (k.speech) {
        // An empty path counts as not found. A path that is found can still be refused, which is
        // asked next.
        const std::optional<QString> found = w_.seams().find_tool(QStringLiteral("whisperx"));
        if (!found || found->isEmpty())
            return claimed + QStringLiteral("WhisperX was not found at ") +
                   QDir::toNativeSeparators(_managed_whisperx_exe()) + u'.';
        if (const std::optional<NativeTrustVerdict> refusal = _managed_runtime_refusal())
            return claimed + QStringLiteral("it cannot be trusted. ") +
                   _managed_runtime_refusal_text(*refusal);
        return std::nullopt;
    }
    // The pair holds the ready flag and the names of what is missing.
    const auto [ready, absent] = has_masking_runtime_dependencies();
    if (ready)
        return std::nullopt;
    // Asked before the general "not found" text, because a refused pack is on disk and calling it
    // missing would send the user the wrong way.
    if (const std::optional<NativeTrustVerdict> refusal = _additional_features_refusal())
        return claimed + QStringLiteral("the Additional Features pack is not used: ") +
               _additional_features_refusal_text(*refusal) + u'.';
    // With absent "a, b" the sentence ends in " (missing: a, b)."; with absent empty the bracket
    // is dropped and it ends in the folder and a full stop.
    return claimed + QStringLiteral("the Additional Features pack was not found in ") +
           QDir::toNativeSeparators(_additional_features_root()) +
           (absent.isEmpty() ? QString() : QStringLiteral(" (missing: ") + absent + u')') + u'.';
}

// Prepares the report files, launches the helper and opens the progress dialog. False means
// nothing was started and the user has already been told why. The caller must start the UI timer
// after true, since nothing here does.
bool InstallFeature::start_install(const Kind &k, const QString &script,
                                   const std::optional<QVariantMap> &extra_env)
{
    const QString failure_title = k.texts->failure_box_title;
    InstallReportFiles files;
    try {
        files = _make_install_report_files(k.texts->report_prefix);
    } catch (const std::exception &error) {
        w_.dialogs().warning(&w_, failure_title,
                             QStringLiteral("Failed to launch installer:\n") + error_text(error));
        return false;
    }
    *k.progress_file = files.progress_file;
    *k.done_file = files.done_file;
    *k.log_file = files.log_file;
    // A done file left at one of these paths would be read by the first poll as the outcome of the
    // new install.
    for (const QString &f : {files.progress_file, files.done_file, files.log_file}) {
        try {
            if (QFileInfo::exists(f))
                QFile::remove(f);
        } catch (...) {
        }
    }
    // The true asks for administrator rights. The process slot is assigned only if the launch
    // returns, so an exception leaves it as it was.
    try {
        *k.proc = _launch_powershell_script(script, files.log_file, files.progress_file,
                                            files.done_file, true, extra_env);
    } catch (const std::exception &error) {
        // No process will write to these files and no poll will read them, so all are removed, the
        // log included.
        _remove_install_report_files(files, false);
        w_.dialogs().warning(&w_, failure_title,
                             QStringLiteral("Failed to launch installer:\n") + error_text(error));
        return false;
    }
    *k.files = files;
    show_install_dialog(k);
    return true;
}

// --- Speech components.

std::optional<QString> InstallFeature::_find_whisperx_install_script() const
{
    return _find_install_script(folders_.base_dir, whisperx_install_script_name());
}

void InstallFeature::_show_whisperx_install_dialog()
{
    show_install_dialog(speech_kind());
}

void InstallFeature::_close_whisperx_install_dialog()
{
    close_install_dialog(speech_kind());
}

// Builds a new Kind on each call, so the current timer pointer is used.
void InstallFeature::_poll_whisperx_install_progress()
{
    poll_install_progress(speech_kind());
}

bool InstallFeature::_whisperx_install_running() const
{
    return kind_running(speech_kind());
}

// True only for a click on Yes; No, Escape and closing the box all leave clickedButton at
// something else. Yes is the default button, so Enter agrees.
bool InstallFeature::_show_whisperx_install_consent_dialog()
{
    QMessageBox box(&w_);
    _style_info_message_box(&box);
    box.setWindowTitle(QStringLiteral("Install feature"));
    const QString text = QStringLiteral("Installing this feature will require about 12 GB of disk "
                                        "space and take around 20-25 minutes.\nDo you want to "
                                        "continue?");
    box.setText(text);
    QPushButton *yes = box.addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("No"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    _fit_message_box_to_content(&box, {text}, 420);
    w_.dialogs().exec(&box);
    return box.clickedButton() == yes;
}

// The tests run from cheapest to most intrusive: already running, script present, build refused,
// consent, launch. Each early return leaves the install slots untouched.
void InstallFeature::_on_whisperx_install_link()
{
    const Kind k = speech_kind();
    if (kind_running(k)) {
        show_status(k.texts->already_running_status, 3000);
        bring_running_install_forward(k);
        return;
    }
    const std::optional<QString> script = _find_whisperx_install_script();
    if (!script) {
        w_.dialogs().warning(
            &w_, QStringLiteral("WhisperX installer not found"),
            _install_script_missing_text(
                folders_.base_dir, whisperx_install_script_name(),
                QStringLiteral("Could not find ") + whisperx_install_script_name() +
                    QStringLiteral(". Please run the installer or use:\npip install "
                                   "whisperx faster-whisper")));
        return;
    }
    // Said before the consent box and the administrator's prompt, not after.
    if (const std::optional<QString> refusal = _install_build_refusal(InstallFeatureKind::Speech)) {
        w_.dialogs().warning(&w_, QStringLiteral("Install feature"), *refusal);
        return;
    }
    if (!_show_whisperx_install_consent_dialog())
        return;
    // The script learns where to install through this environment variable; the pack install
    // passes none.
    if (!start_install(
            k, *script,
            QVariantMap{{QStringLiteral("PURLO_RUNTIME_TARGET"), QStringLiteral("programdata")}}))
        return;
    show_status(QStringLiteral("Installing WhisperX and faster-whisper..."), 5000);
    w_.options()._update_word_level_ui();
    // Started last, when the process and file slots are filled; without it the progress would not
    // be read and the install would never be concluded.
    if (k.ui_timer)
        k.ui_timer->start();
}

// One look for whisperx after an install. Until it is found the method returns early and leaves
// the timer running for another look.
void InstallFeature::_poll_whisperx_install()
{
    const std::optional<QString> found = w_.seams().find_tool(QStringLiteral("whisperx"));
    if (!found || found->isEmpty())
        return;
    if (QTimer *timer = w_.state()._whisperx_poll_timer)
        timer->stop();
    try {
        QVariantMap cfg = _load_config();
        const QString stored = cfg.value(QStringLiteral("whisperx_path")).toString().trimmed();
        // The settings are written only when the path differs, ignoring spaces around the stored
        // one, so repeated polls do not rewrite the file. A failed save is logged and the UI is
        // still updated, as the tool itself is there.
        if (stored != *found) {
            cfg.insert(QStringLiteral("whisperx_path"), *found);
            _save_config(cfg);
        }
    } catch (const std::exception &error) {
        log_exception(error);
    }
    w_.options()._update_word_level_ui();
    // The default name is applied twice because a blank setting such as "  " is not empty until
    // trimmed: it passes the first test, becomes "" and is caught by the second.
    QString model = WHISPERX_TRANSCRIBE_MODEL();
    if (model.isEmpty())
        model = WHISPER_MODEL_NAME;
    model = model.trimmed();
    if (model.isEmpty())
        model = WHISPER_MODEL_NAME;
    const bool cached = _has_whisperx_model_cached(model);
    QString message;
    // Without a cached model the last message is shown whatever the state of faster-whisper, so a
    // missing faster-whisper is mentioned only when the model is there.
    if (has_faster_whisper() && cached)
        message = QStringLiteral("WhisperX and faster-whisper detected with required models. "
                                 "Word-level options enabled.");
    else if (!has_faster_whisper() && cached)
        message = QStringLiteral("WhisperX detected. faster-whisper was not detected.");
    else
        message = QStringLiteral("WhisperX detected, but Whisper model '") + model +
                  QStringLiteral("' is not cached yet.");
    show_status(message, 5000);
}

// --- Additional Features.

bool InstallFeature::_additional_features_install_running() const
{
    return kind_running(pack_kind());
}

bool InstallFeature::_masking_runtime_ready() const
{
    return has_masking_runtime_dependencies().first;
}

// Needs both the runtime modules and the detector model file; an error while locating the model
// counts as not ready.
bool InstallFeature::_auto_nudity_runtime_ready() const
{
    if (!has_auto_nudity_runtime_dependencies().first)
        return false;
    try {
        return QFileInfo::exists(_auto_nudity_detector_model_path());
    } catch (...) {
        return false;
    }
}

// Readiness of the pack means masking alone. The auto-nudity check is separate and does not keep
// the install buttons visible.
bool InstallFeature::_additional_features_runtime_ready() const
{
    return _masking_runtime_ready();
}

QString InstallFeature::_additional_features_install_message(const QString &feature_label) const
{
    QString label = feature_label.trimmed();
    if (label.isEmpty())
        label = QStringLiteral("This feature");
    const QString lower = label.toLower();
    // Picks the verb from the wording: "Masking" gives "Masking requires", "Blur tools" ends in s
    // and gives "Blur tools require", and an empty label gives "This feature requires".
    const bool plural = lower.startsWith(QStringLiteral("these ")) ||
                        lower.startsWith(QStringLiteral("additional features")) ||
                        lower.endsWith(QLatin1Char('s'));
    return label + QLatin1Char(' ') +
           (plural ? QStringLiteral("require") : QStringLiteral("requires")) +
           QStringLiteral(" the Additional Features pack.\n\nClick Install to download Masking.");
}

QString InstallFeature::_additional_features_options_message(const QString &feature_label) const
{
    QString label = feature_label.trimmed();
    if (label.isEmpty())
        label = QStringLiteral("this feature");
    // The label lands in mid-sentence and is put in lower case: "Masking" becomes "To use masking,
    // install Additional Features from Options."
    return QStringLiteral("To use ") + label.toLower() +
           QStringLiteral(", install Additional Features from Options.");
}

// Ignores an empty handle or an empty function, and adds an equal hook once, so one refresh does
// not call it twice. To unregister, pass the same hook again.
void InstallFeature::_register_additional_features_refresh_hook(const RefreshHook &hook)
{
    if (!hook || !*hook)
        return;
    QList<RefreshHook> &hooks = w_.state()._additional_features_refresh_hooks;
    if (hooks.contains(hook))
        return;
    hooks.append(hook);
}

void InstallFeature::_unregister_additional_features_refresh_hook(const RefreshHook &hook)
{
    try {
        w_.state()._additional_features_refresh_hooks.removeOne(hook);
    } catch (...) {
    }
}

// Offers the install, or the progress view if one is under way. True means the main button was
// clicked, not that an install was started or finished: the handler it calls may still stop at a
// missing script or a refusal.
bool InstallFeature::_prompt_install_additional_features(const QString &feature_label,
                                                         const QString &detail)
{
    QMessageBox box(&w_);
    _style_info_message_box(&box);
    box.setWindowTitle(QStringLiteral("Additional Features required"));
    const QString text = _additional_features_install_message(feature_label);
    box.setText(text);
    const QString extra = detail.trimmed();
    const bool running = _additional_features_install_running();
    QString info = running ? QStringLiteral("Additional Features installation is already in "
                                            "progress.")
                           : QStringLiteral("The download is installed locally under ") +
                                 _programdata_purlo_root() + QStringLiteral(".");
    if (!extra.isEmpty())
        info += QStringLiteral("\n\n") + extra;
    box.setInformativeText(info);
    QPushButton *primary =
        box.addButton(running ? QStringLiteral("View progress") : QStringLiteral("Install"),
                      QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(primary);
    _fit_message_box_to_content(&box, {text, info});
    w_.dialogs().exec(&box);
    if (box.clickedButton() != primary)
        return false;
    // Asked again rather than taken from running, because the install may have started or ended
    // while the box was open.
    if (_additional_features_install_running())
        bring_running_install_forward(pack_kind());
    else
        _on_additional_features_install_link();
    return true;
}

// Empty when the pack is ready or when there is no refusal, so a pack that simply is not installed
// gives no note.
QString InstallFeature::_additional_features_refusal_note() const
{
    if (_additional_features_runtime_ready())
        return QString();
    const std::optional<NativeTrustVerdict> refusal = _additional_features_refusal();
    if (!refusal)
        return QString();
    QString note = QStringLiteral("Additional Features is installed but not used: ") +
                   _additional_features_refusal_text(*refusal) + u'.';
#ifdef Q_OS_WIN
    note += QStringLiteral(" Install sets the access list of ") +
            QDir::toNativeSeparators(_programdata_purlo_root()) +
            QStringLiteral(" so that only administrators may change it.");
#endif
    return note;
}

// Brings labels, buttons, registered hooks and the blur controls in line with the pack's state.
// Each target has its own try block, so one that throws does not keep the others from being
// updated.
void InstallFeature::_refresh_additional_features_ui()
{
    const bool running = _additional_features_install_running();
    if (!running) {
        // Once per change: the refresh runs at every setup pass.
        const QString note = _additional_features_refusal_note();
        if (!note.isEmpty() && note != logged_refusal_)
            _log_text_line(QStringLiteral("[WARN] ") + note);
        // Stored even when empty: a refusal that clears and later returns is logged again, while
        // the same note on successive passes is logged once.
        logged_refusal_ = note;
    }
    const QString status =
        running ? QStringLiteral("Installing...") : additional_features_status_text();
    const WindowState &s = w_.state();
    // The loops walk copies of the lists, so code reached from the body may add or remove entries
    // without invalidating the iteration. Labels and buttons already deleted read as null and are
    // skipped.
    for (const QPointer<QLabel> &label :
         QList<QPointer<QLabel>>(s._additional_features_status_labels)) {
        try {
            if (label)
                label->setText(status);
        } catch (...) {
        }
    }
    for (const QPointer<QPushButton> &button :
         QList<QPointer<QPushButton>>(s._additional_features_install_buttons)) {
        try {
            if (!button)
                continue;
            // The button disappears once the pack is ready, and is greyed out during an install or
            // an export.
            button->setVisible(!_additional_features_runtime_ready());
            button->setEnabled(!running && !s._export_busy);
        } catch (...) {
        }
    }
    // The copy matters most here, because a hook may unregister itself while it is being called.
    for (const RefreshHook &hook : QList<RefreshHook>(s._additional_features_refresh_hooks)) {
        try {
            if (hook && *hook)
                (*hook)();
        } catch (...) {
        }
    }
    try {
        w_.ranges()._update_blur_ui_state();
    } catch (...) {
    }
}

std::optional<QString> InstallFeature::_find_additional_features_install_script() const
{
    return _find_install_script(folders_.base_dir, additional_features_install_script_name());
}

void InstallFeature::_show_additional_features_install_dialog()
{
    show_install_dialog(pack_kind());
}

void InstallFeature::_close_additional_features_install_dialog()
{
    close_install_dialog(pack_kind());
}

void InstallFeature::_poll_additional_features_install_progress()
{
    poll_install_progress(pack_kind());
}

// Follows the same order as the speech install but without a consent box of its own and without
// extra environment for the script.
void InstallFeature::_on_additional_features_install_link()
{
    const Kind k = pack_kind();
    if (kind_running(k)) {
        show_status(k.texts->already_running_status, 3000);
        bring_running_install_forward(k);
        return;
    }
    const std::optional<QString> script = _find_additional_features_install_script();
    if (!script) {
        w_.dialogs().warning(&w_, QStringLiteral("Additional Features installer not found"),
                             _install_script_missing_text(
                                 folders_.base_dir, additional_features_install_script_name(),
                                 QStringLiteral("Could not find ") +
                                     additional_features_install_script_name() +
                                     QStringLiteral(". Reinstall Purlo to restore "
                                                    "installer files.")));
        return;
    }
    if (const std::optional<QString> refusal =
            _install_build_refusal(InstallFeatureKind::AdditionalFeatures)) {
        w_.dialogs().warning(&w_, QStringLiteral("Additional Features"), *refusal);
        return;
    }
    if (!start_install(k, *script, std::nullopt))
        return;
    show_status(QStringLiteral("Installing Additional Features..."), 5000);
    // Comes after the launch, when the process slot is set, so the labels change to
    // "Installing..." and the install buttons are disabled at once instead of at the end.
    _refresh_additional_features_ui();
    if (k.ui_timer)
        k.ui_timer->start();
}

} // namespace purlo
