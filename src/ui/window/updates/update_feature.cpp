/*
 * Carries an update from the check to the start of its installer. The automatic and the manual
 * entry point both stamp the time and end in _check_updates, which tells the user about a failed
 * or empty check only when it was asked for by hand. A found entry passes through offer_update to
 * _download_and_install_update, which fetches it into a fresh folder, asks once more, starts the
 * updater and queues the quit. The check and the download run on a worker while the window handles
 * events, so window state can change meanwhile: settings are copied for each job, and the export
 * state is asked again before the installer starts.
 */
#include "ui/window/updates/update_feature.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"
#include "runtime/session_temp.h"
#include "services/message_boxes.h"
#include "services/settings.h"
#include "services/support_contact.h"
#include "ui/window/main_window.h"
#include "update/update_download.h"
#include "update/update_manifest.h"
#include "update/update_progress.h"
#include "update/updater_script.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>

namespace purlo {

namespace {

const QString kUpdatesTitle = QStringLiteral("Updates");
const QString kCheckFailed =
    QStringLiteral("The update check could not be completed right now. Please try again later.");
const QString kNoUpdates = QStringLiteral("No updates found. Current version: ");

// The first `limit` characters (code points), as the notes are counted.
QString first_characters(const QString &text, qsizetype limit)
{
    const QList<uint> points = text.toUcs4();
    if (points.size() <= limit)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), limit);
}

qsizetype character_count(const QString &text)
{
    return text.toUcs4().size();
}

} // namespace

UpdateFeature::UpdateFeature(MainWindow &w) : QObject(&w), w_(w)
{
    run_updater = [](const QString &installer_path, qint64 app_pid) {
        // Inside the class run_updater means the std::function member, so the free function has to
        // be qualified.
        return purlo::run_updater(installer_path, _default_updater_args(), app_pid);
    };
    quit_application = [] { QCoreApplication::quit(); };
}

void UpdateFeature::_auto_check_updates()
{
    WindowState &s = w_.state();
    if (s._startup_update_check_done || s._closing)
        return;
    // An open modal dialog puts the check off by a second at a time, so that no offer appears on
    // top of it. The done flag is still unset on this path; otherwise the retry would return at
    // once. The timer is bound to this object, so it can't fire after the object is gone.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(1000, this, [this] { _auto_check_updates(); });
        return;
    }
    // Set before the check and not after it: the check lets the window handle events, and a second
    // call arriving meanwhile must find the flag set.
    s._startup_update_check_done = true;
    _mark_update_check();
    _check_updates(false);
}

void UpdateFeature::check_updates_manual()
{
    _mark_update_check();
    _check_updates(true);
}

void UpdateFeature::_mark_update_check()
{
    try {
        // The loaded settings are saved back whole with one key replaced, so the others have to be
        // read first.
        QVariantMap config = _load_config();
        config.insert(QStringLiteral("last_update_check_at"), _utc_now_iso());
        _save_config(config);
    } catch (...) {
        // The check goes on without its time stamp.
    }
}

BackgroundCallResult UpdateFeature::_run_background_call(std::function<QVariant()> fn)
{
    // Unqualified, the name would find this member, which takes no window, instead of the free
    // function.
    return ::purlo::_run_background_call(&w_, std::move(fn));
}

bool UpdateFeature::export_running() const
{
    const WindowState &s = w_.state();
    return s._export_busy || s._batch_export_active;
}

void UpdateFeature::show_updates_info(const QString &text)
{
    // A manifest's version could hold markup: such a text is shown plain.
    if (!Qt::mightBeRichText(text)) {
        w_.dialogs().information(&w_, kUpdatesTitle, text);
        return;
    }
    auto *box = new QMessageBox(&w_);
    _style_info_message_box(box);
    box->setWindowTitle(kUpdatesTitle);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    w_.dialogs().exec(box);
    // The window is the box's parent and would otherwise keep each closed box until it goes
    // itself.
    delete box;
}

void UpdateFeature::show_update_refusal()
{
    w_.dialogs().warning(
        &w_, QStringLiteral("Update"),
        QStringLiteral("An export is in progress. Wait for it to finish, then update again."));
}

void UpdateFeature::_check_updates(bool interactive)
{
    if (!settings.enabled) {
        if (interactive)
            show_updates_info(QStringLiteral("Update checks are disabled."));
        return;
    }
    if (interactive && !export_running())
        w_.statusBar()->showMessage(QStringLiteral("Checking for updates..."), 2000);

    // The worker gets a copy, because the public settings member may be changed on the window's
    // thread while the job runs.
    const UpdateSettings job_settings = settings;
    const BackgroundCallResult call = _run_background_call(
        [job_settings] { return QVariant(check_for_updates(APP_VERSION(), job_settings)); });
    if (!call.ok) {
        if (interactive)
            show_updates_info(kCheckFailed);
        return;
    }
    // A value of another type becomes an error map, so it takes the same path as a failed check
    // below.
    const QVariantMap result =
        call.value.metaType().id() == QMetaType::QVariantMap
            ? call.value.toMap()
            : QVariantMap{{QStringLiteral("update_available"), false},
                          {QStringLiteral("error"), QStringLiteral("Invalid update response.")}};

    const QString error = _manifest_text_or_empty(result.value(QStringLiteral("error")));
    // A release without a usable asset is not a failed check: the user is then told that there is
    // no update, not to try again later.
    const bool asset_error = error == QLatin1String("missing_or_invalid_update_asset");
    const bool failed = !error.isEmpty() && !asset_error;

    const QVariant entries = result.value(QStringLiteral("entries"));
    if (entries.metaType().id() == QMetaType::QVariantList) {
        // Only maps flagged as newer are kept. The error is looked at only when none is left, so
        // one failing source doesn't hide a newer entry found by another.
        QVariantList newer;
        for (const QVariant &item : entries.toList())
            if (item.metaType().id() == QMetaType::QVariantMap &&
                _boolish(item.toMap().value(QStringLiteral("update_available"))))
                newer.append(item);
        if (newer.isEmpty()) {
            if (interactive)
                show_updates_info(failed ? kCheckFailed : kNoUpdates + APP_VERSION());
            return;
        }
        const auto best = _select_best_update_entry(newer);
        if (!best)
            return;
        if (offer_update(*best))
            _download_and_install_update(*best);
        return;
    }

    // Without a list of entries the result describes one release itself, and the same map then
    // goes to the offer and the download.
    if (failed) {
        if (interactive)
            show_updates_info(kCheckFailed);
        return;
    }
    if (!_boolish(result.value(QStringLiteral("update_available")))) {
        if (interactive) {
            const QString version =
                _manifest_text_or_empty(result.value(QStringLiteral("version")));
            show_updates_info(kNoUpdates + (version.isEmpty() ? APP_VERSION() : version));
        }
        return;
    }
    if (offer_update(result))
        _download_and_install_update(result);
}

bool UpdateFeature::offer_update(const QVariantMap &entry)
{
    const QString version = _manifest_text_or_empty(entry.value(QStringLiteral("version")));
    QString notes = py::strip(_manifest_text_or_empty(entry.value(QStringLiteral("notes"))));
    // The limit counts code points, so a character outside the basic plane counts once and is
    // never cut in half. Notes of 1000 stay whole; 1001 become the first 1000, less trailing white
    // space, plus "...".
    if (character_count(notes) > 1000)
        notes = py::rstrip(first_characters(notes, 1000)) + QStringLiteral("...");
    QString message = QStringLiteral("Version ") + version + QStringLiteral(" is available.");
    if (!notes.isEmpty())
        message += QStringLiteral("\n\nRelease notes:\n") + py::strip(notes);

    auto *box = new QMessageBox(&w_);
    _style_info_message_box(box);
    box->setWindowTitle(QStringLiteral("Update available"));
    // Release notes come from outside: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    QPushButton *update = box->addButton(QStringLiteral("Update"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    box->setDefaultButton(update);
    _fit_message_box_to_content(box, {message}, 340, 760);
    w_.dialogs().exec(box);
    // Compared before the box is deleted. Closing it in another way than with "Update" counts as a
    // no.
    const bool accepted = box->clickedButton() == update;
    delete box;
    return accepted;
}

std::optional<QVariantMap>
UpdateFeature::_select_best_update_entry(const QVariantList &entries) const
{
    std::optional<QVariantMap> best;
    VersionTuple best_version;
    const VersionTuple current = _version_tuple(APP_VERSION());
    for (const QVariant &item : entries) {
        if (item.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        const QString version = _manifest_text_or_empty(entry.value(QStringLiteral("version")));
        if (version.isEmpty())
            continue;
        const VersionTuple tuple = _version_tuple(version);
        // The same rule as the check's: only an entry that can be fetched.
        if (!(tuple > current) || !_is_usable_update_entry(entry, settings.allowed_hosts))
            continue;
        // Strictly greater, so a later entry of the same version doesn't replace the one held: of
        // 1.1, 1.2 and 1.2 the second entry wins.
        if (!best || tuple > best_version) {
            best = entry;
            best_version = tuple;
        }
    }
    return best;
}

void UpdateFeature::_download_and_install_update(const QVariantMap &info)
{
    // Refused before anything is fetched, since installing closes the program and would cut the
    // export off.
    if (export_running()) {
        show_update_refusal();
        return;
    }
    const QString url = _manifest_text_or_empty(info.value(QStringLiteral("asset_url")));
    QString asset_name = _manifest_text_or_empty(info.value(QStringLiteral("asset_name")));
    if (asset_name.isEmpty())
        asset_name = QStringLiteral("Purlo-Setup.exe");
    const QString sha256 = _manifest_text_or_empty(info.value(QStringLiteral("sha256")));
    const QString version = _manifest_text_or_empty(info.value(QStringLiteral("version")));

    const QString title = QStringLiteral("Update");
    const QString download_failed =
        QStringLiteral("Failed to download update or checksum mismatch.");
    if (url.isEmpty()) {
        w_.dialogs().warning(&w_, title, QStringLiteral("Update download URL is missing."));
        return;
    }

    // A fresh private folder: nobody else can place or swap the installer.
    QString folder;
    try {
        folder = _make_private_temp_dir(QStringLiteral("update-"));
    } catch (const std::exception &) {
        w_.dialogs().warning(&w_, title, download_failed);
        return;
    }
    const QString dest = QDir(folder).filePath(_update_download_file_name(version, asset_name));

    w_.statusBar()->showMessage(QStringLiteral("Downloading update..."), 3000);
    QProgressDialog *progress = show_update_progress(&w_, APP_NAME);
    BackgroundCallResult call;
    const UpdateSettings job_settings = settings;
    // The progress dialog must be closed on both ways out; an exception is passed on only after
    // that.
    try {
        call = _run_background_call([url, sha256, dest, job_settings] {
            return QVariant(download_update(url, sha256, dest, 20, job_settings));
        });
    } catch (...) {
        close_update_progress(progress);
        throw;
    }
    close_update_progress(progress);

    // The type is checked before the value, because QVariant would also convert a non-empty text
    // to true. Only a real true from the download counts as verified.
    const bool verified =
        call.ok && call.value.metaType().id() == QMetaType::Bool && call.value.toBool();
    if (!verified) {
        _safe_remove_path(folder);
        w_.dialogs().warning(&w_, title, download_failed);
        return;
    }

    const auto answer = w_.dialogs().question(
        &w_, QStringLiteral("Install update"),
        QStringLiteral("Update downloaded. Install now? The app will close during install."),
        QMessageBox::Yes | QMessageBox::No);
    // Declining removes the folder with the installer in it, so a later update downloads it again.
    if (answer != QMessageBox::Yes) {
        _safe_remove_path(folder);
        return;
    }
    // An export may have started while the question was open.
    if (export_running()) {
        _safe_remove_path(folder);
        show_update_refusal();
        return;
    }
    // An empty function is tested first, as calling it would throw. The closing flags are set only
    // after a successful start, so after a failure the program simply goes on running. From here
    // on the folder stays, because the updater was given the installer inside it.
    if (!run_updater || !run_updater(dest, QCoreApplication::applicationPid())) {
        _safe_remove_path(folder);
        w_.dialogs().warning(&w_, title, QStringLiteral("Failed to start installer."));
        return;
    }

    WindowState &s = w_.state();
    // All three flags are set before the quit is queued, so code that runs during shutdown finds
    // them in place. _closing also keeps a postponed automatic check from starting.
    s._exit_requested = true;
    s._closing = true;
    s._skip_shutdown_process_kill = true;
    if (QSystemTrayIcon *tray = w_.ui()._tray_icon) {
        try {
            tray->hide();
        } catch (...) {
        }
    }
    // The function is copied and the timer bound to the application, so the quit doesn't depend on
    // this object still being there. The zero delay lets the current call return to the event loop
    // first.
    const std::function<void()> quit = quit_application;
    QTimer::singleShot(0, QCoreApplication::instance(), [quit] {
        if (quit)
            quit();
    });
}

} // namespace purlo
