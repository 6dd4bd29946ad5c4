// The recovery choice after a failed creation, and the empty placeholder.

#include "ui/window/subtitle_creation/subtitle_creation.h"

#include "ui/window/main_window.h"

#include "model/app_constants.h"
#include "runtime/file_disposal.h"
#include "runtime/path_identity.h"
#include "runtime/safe_names.h"
#include "services/error_report.h"
#include "services/folder_sync.h"
#include "services/icons.h"
#include "speech/subtitle_create_worker.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace purlo {

namespace {

// Shared by the standalone dialog and the reused progress dialog, so both describe the same
// consequences of proceeding.
const QString kProceedText = QStringLiteral(
    "You can still continue with an empty subtitle file. If you choose Proceed anyway, Purlo will "
    "add this media with an empty subtitle so you can still cut the video if needed. But note "
    "that profanity in subtitles will not be censored.");

// Gives a key for comparing paths under the Windows rule on every platform. It serves only to tell
// whether two paths are the same; files are written under the original spelling.
QString windows_key(const QString &path)
{
    return _path_identity_key(path, PathRule::Windows);
}

// Leaves an empty file at the path or throws std::runtime_error, which lets the caller move on to
// its next candidate. The order matters: the folder must exist first, and an old file must be out
// of the way before the new one takes its name.
void write_empty(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("Could not create the folder for " + path.toStdString());
    // An unreadable subtitle of that name goes to the Trash, not away.
    const QString trash_error = _trash_existing_subtitle(path);
    // An empty string means success. Stopping on an error protects an existing file that could not
    // be moved, because the commit below would replace it.
    if (!trash_error.isEmpty())
        throw std::runtime_error(
            QStringLiteral("Could not move the existing file %1 to the Trash: %2")
                .arg(path, trash_error)
                .toStdString());
    QSaveFile f(path);
    // Nothing is written between open and commit, so the result has zero bytes. QSaveFile works on
    // a temporary file and puts it in place at commit, so a failure does not leave a partial file
    // under the final name.
    if (!f.open(QIODevice::WriteOnly) || !f.commit())
        throw std::runtime_error(
            QStringLiteral("Could not write %1: %2").arg(path, f.errorString()).toStdString());
    sync_folder_of_written(path);
}

} // namespace

// Computes the path without touching the disk for writing. The stem keeps the name readable and
// the hash of the resolved video path keeps media apart: `/a/movie.mp4` and `/b/movie.mp4` share
// the stem `movie` but are hashed from different paths. `requested_out` only helps when the video
// gives no stem.
QString SubtitleCreation::_empty_subtitle_fallback_path(const QString &video,
                                                        const QString &requested_out)
{
    // Only the last suffix is dropped, so `show.s01.mkv` gives `show.s01`.
    QString stem = QFileInfo(video).completeBaseName();
    if (QFileInfo(video).suffix().isEmpty())
        stem = QFileInfo(video).fileName();
    // A name such as `.mp4` has a suffix but an empty base name, so the stem is taken from the
    // requested subtitle instead, and from the fixed word below if that is blank too.
    if (stem.trimmed().isEmpty())
        stem = QFileInfo(requested_out).completeBaseName();
    if (stem.trimmed().isEmpty())
        stem = QStringLiteral("media");
    stem = _safe_derived_file_stem(stem.trimmed(), QStringLiteral("media"));
    QString resolved = _resolve_path(video);
    // Without this, every video whose path cannot be resolved would be hashed from the same empty
    // text.
    if (resolved.isEmpty())
        resolved = video;
    return QDir(APP_DATA_DIR())
        .filePath(QStringLiteral("placeholder_subtitles/") + stem + u'.' +
                  _short_hash_text(resolved, 10) + QStringLiteral(".srt"));
}

// Tries the requested path first and the fallback second, and returns the one that was written.
// Callers must use the returned path, since it can differ from `requested_out`.
QString SubtitleCreation::create_empty_subtitle_placeholder(const QString &video,
                                                            const QString &requested_out)
{
    const QString fallback = _empty_subtitle_fallback_path(video, requested_out);
    QStringList tried;
    QString last_error;
    for (const QString &candidate : {requested_out, fallback}) {
        const QString key = windows_key(candidate);
        // If the requested path already is the fallback, a second attempt would only repeat the
        // first, so it is passed over.
        if (tried.contains(key))
            continue;
        tried << key;
        try {
            write_empty(candidate);
            return candidate;
        } catch (const std::exception &e) {
            // A later failure replaces an earlier one, so the final message names both paths but
            // gives only the last reason. If the fallback works, the first error is dropped.
            last_error = QString::fromUtf8(e.what());
        }
    }
    throw std::runtime_error(
        (QStringLiteral("Subtitle creation failed, and Purlo could not create an empty subtitle "
                        "file.\n\nPreferred path: ") +
         requested_out + QStringLiteral("\nFallback path: ") + fallback + QStringLiteral("\n\n") +
         last_error)
            .toStdString());
}

// Gives no lines without a subtitle path, even when the video is known. The fallback line appears
// only if there is a video and the fallback is a different file from the preferred one.
QStringList _subtitle_recovery_path_lines(const std::optional<QString> &video,
                                          const std::optional<QString> &out_srt)
{
    QStringList lines;
    if (!out_srt)
        return lines;
    lines << QStringLiteral("Preferred subtitle path:\n") + *out_srt;
    if (video) {
        const QString fallback = SubtitleCreation::_empty_subtitle_fallback_path(*video, *out_srt);
        if (windows_key(fallback) != windows_key(*out_srt))
            lines << QStringLiteral("Fallback subtitle path if needed:\n") + fallback;
    }
    return lines;
}

// Blocks until the dialog closes. "proceed" comes back only after a click on that button; closing
// the window or pressing Esc gives "skip". The choice is only reported here: no placeholder is
// written.
QString show_subtitle_creation_recovery_dialog(WindowDialogs &dialogs, QWidget *parent,
                                               const QString &technical_message,
                                               const std::optional<QString> &video,
                                               const std::optional<QString> &out_srt)
{
    QString technical = technical_message.trimmed();
    // A blank message is replaced before use, so the explanation and the details box have some
    // text to work with.
    if (technical.isEmpty())
        technical = QStringLiteral("Subtitle creation failed.");
    const QString simple = _simple_error_explanation(technical, QStringLiteral("Create subtitles"));
    // Starting with "skip" covers each way of closing that does not go through a button. The click
    // handlers hold copies of the shared pointer.
    auto value = std::make_shared<QString>(QStringLiteral("skip"));

    QDialog dialog(parent);
    dialog.setWindowIcon(app_icon());
    dialog.setWindowTitle(QStringLiteral("Subtitle creation failed"));
    dialog.setModal(true);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowFlags(
        (dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint) |
        Qt::WindowCloseButtonHint);
    dialog.setMinimumWidth(560);
    auto *layout = new QVBoxLayout(&dialog);
    auto *title = new QLabel(QStringLiteral("Subtitle creation failed."), &dialog);
    title->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: 700;"));
    layout->addWidget(title);
    for (const QString &text : {simple, kProceedText}) {
        auto *label = new QLabel(text, &dialog);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    const QStringList lines = _subtitle_recovery_path_lines(video, out_srt);
    if (!lines.isEmpty()) {
        auto *paths = new QLabel(lines.join(QStringLiteral("\n\n")), &dialog);
        paths->setObjectName(QStringLiteral("recovery_paths"));
        // Paths may contain characters such as `&` or `<`, which have to appear literally.
        paths->setTextFormat(Qt::PlainText);
        paths->setWordWrap(true);
        layout->addWidget(paths);
    }
    layout->addWidget(new QLabel(QStringLiteral("Technical details"), &dialog));
    auto *details = new QTextEdit(&dialog);
    details->setReadOnly(true);
    details->setMinimumHeight(130);
    details->setPlainText(technical);
    details->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(details);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    auto *proceed = new QPushButton(QStringLiteral("Proceed anyway"), &dialog);
    auto *skip = new QPushButton(QStringLiteral("Skip media"), &dialog);
    for (QPushButton *b : {proceed, skip}) {
        // Both buttons start disabled and neither reacts to Enter as a default button. A click or
        // key press meant for the previous window therefore cannot answer the question as the
        // dialog appears.
        b->setEnabled(false);
        b->setAutoDefault(false);
        b->setDefault(false);
        row->addWidget(b);
    }
    layout->addLayout(row);
    QObject::connect(proceed, &QPushButton::clicked, &dialog, [&dialog, value] {
        *value = QStringLiteral("proceed");
        dialog.accept();
    });
    QObject::connect(skip, &QPushButton::clicked, &dialog, [&dialog, value] {
        *value = QStringLiteral("skip");
        dialog.reject();
    });
    QPointer<QDialog> guard(&dialog);
    QPointer<QTextEdit> box(details);
    // A zero delay runs this once the event loop of exec() is turning. Focus goes to the read-only
    // details, away from the buttons.
    QTimer::singleShot(0, &dialog, [guard, box] {
        try {
            if (box)
                box->setFocus(Qt::OtherFocusReason);
            if (guard) {
                guard->raise();
                guard->activateWindow();
            }
        } catch (...) {
        }
    });
    // The dialog is the timer's context and the parent of both buttons, so closing early drops the
    // call instead of leaving it with dangling pointers.
    QTimer::singleShot(450, &dialog, [proceed, skip] {
        proceed->setEnabled(true);
        skip->setEnabled(true);
    });
    dialogs.exec(&dialog);
    return value->isEmpty() ? QStringLiteral("skip") : *value;
}

// Turns the open progress dialog into the recovery view and waits for the choice in a nested event
// loop. If the dialog or one of its two choice buttons is missing, the standalone dialog asks
// instead. The progress dialog is not closed here.
QString SubtitleCreation::_show_subtitle_create_recovery_in_dialog(const QString &failure_message,
                                                                   const QString &video,
                                                                   const QString &out_srt)
{
    WindowState &s = w_.state();
    QPointer<QDialog> dialog = s._subtitle_create_dialog;
    if (!dialog)
        return show_subtitle_creation_recovery_dialog(w_.dialogs(), &w_, failure_message, video,
                                                      out_srt);
    const QString simple =
        _simple_error_explanation(failure_message, QStringLiteral("Create subtitles"));
    const QStringList lines = _subtitle_recovery_path_lines(video, out_srt);
    QStringList sections;
    const QString technical = failure_message.trimmed();
    // The technical text is left out when it matches the explanation apart from case, which would
    // otherwise show the same sentence twice.
    if (!technical.isEmpty() && technical.compare(simple.trimmed(), Qt::CaseInsensitive) != 0)
        sections << technical;
    sections << lines;
    QStringList kept;
    for (const QString &section : sections)
        if (!section.trimmed().isEmpty())
            kept << section;
    const QString details = kept.join(QStringLiteral("\n\n")).trimmed();

    if (s._subtitle_create_title_label)
        s._subtitle_create_title_label->setText(QStringLiteral("Subtitle creation failed."));
    if (s._subtitle_create_subtitle_label)
        s._subtitle_create_subtitle_label->setText(simple + QStringLiteral("\n\n") + kProceedText);
    if (s._subtitle_create_detected_label)
        s._subtitle_create_detected_label->setVisible(false);
    if (s._subtitle_create_status_label)
        s._subtitle_create_status_label->setText(
            QStringLiteral("Subtitle creation stopped. Choose how to continue."));
    if (s._subtitle_create_progress_bar)
        s._subtitle_create_progress_bar->setVisible(false);
    if (s._subtitle_create_separator_line)
        s._subtitle_create_separator_line->setVisible(true);
    if (s._subtitle_create_details_label)
        s._subtitle_create_details_label->setVisible(true);
    if (s._subtitle_create_details_box) {
        s._subtitle_create_details_box->setPlainText(details);
        s._subtitle_create_details_box->setVisible(true);
    }
    if (s._subtitle_create_action_host)
        s._subtitle_create_action_host->setVisible(true);
    // The view grew (wrapped texts, the details box, the buttons): the
    // dialog, sized for the progress view, grows with it, else the layout
    // squeezes the rows over each other.
    if (dialog) {
        if (QLayout *layout = dialog->layout()) {
            // Cached sizes still belong to the progress view and must be discarded before
            // measuring.
            layout->invalidate();
            layout->activate();
            // Wrapped labels need more height the narrower they are, so the height is asked for at
            // the current width. The dialog only ever grows: with a need of 420, a height of 300
            // becomes 420, while 500 stays.
            int need = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                   : layout->totalSizeHint().height();
            need = std::max(need, layout->totalMinimumSize().height());
            if (dialog->height() < need)
                dialog->resize(dialog->width(), need);
        }
    }

    QPointer<QPushButton> proceed = s._subtitle_create_proceed_button;
    QPointer<QPushButton> skip = s._subtitle_create_skip_button;
    if (!proceed || !skip)
        return show_subtitle_creation_recovery_dialog(w_.dialogs(), &w_, failure_message, video,
                                                      out_srt);
    proceed->setEnabled(false);
    skip->setEnabled(false);
    QString value = QStringLiteral("skip");
    bool done = false;
    QEventLoop loop(&w_);
    // Removes all receivers of these signals, including those connected elsewhere. Run before the
    // wait, it keeps earlier handlers from reacting to the choice; run after it, it removes the
    // handlers below, which refer to local variables.
    const auto unhook = [&] {
        if (proceed)
            proceed->disconnect(SIGNAL(clicked(bool)));
        if (skip)
            skip->disconnect(SIGNAL(clicked(bool)));
        if (dialog)
            dialog->disconnect(SIGNAL(rejected()));
    };
    unhook();
    // The first answer wins. If "proceed" is followed by the dialog being rejected or destroyed,
    // the later "skip" is ignored.
    const auto finish = [&](const QString &choice) {
        if (done)
            return;
        done = true;
        value = choice;
        loop.quit();
    };
    connect(proceed.data(), &QPushButton::clicked, &loop,
            [&] { finish(QStringLiteral("proceed")); });
    connect(skip.data(), &QPushButton::clicked, &loop, [&] { finish(QStringLiteral("skip")); });
    connect(dialog.data(), &QDialog::rejected, &loop, [&] { finish(QStringLiteral("skip")); });
    // The dialog may be gone before the loop ends (window shutdown).
    connect(dialog.data(), &QObject::destroyed, &loop, [&] { finish(QStringLiteral("skip")); });
    QPointer<QTextEdit> box = s._subtitle_create_details_box;
    QTimer::singleShot(0, &loop, [box, dialog] {
        if (box)
            box->setFocus(Qt::OtherFocusReason);
        if (dialog) {
            dialog->raise();
            dialog->activateWindow();
        }
    });
    // Same delay as in the standalone dialog. The loop is the context, so an answer by Esc before
    // 450 ms drops the timer when this function returns.
    QTimer::singleShot(450, &loop, [proceed, skip] {
        if (proceed)
            proceed->setEnabled(true);
        if (skip)
            skip->setEnabled(true);
    });
    // Other events of the window keep running during this wait and may delete the dialog or its
    // buttons, which is why they are held in QPointers and tested again afterwards.
    loop.exec();
    unhook();
    return value.isEmpty() ? QStringLiteral("skip") : value;
}

} // namespace purlo
