// The question for a media without subtitles: pick one, create one, skip.

#include "ui/window/subtitle_creation/subtitle_creation.h"

#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include "model/processing_defaults.h"
#include "services/message_boxes.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>

namespace purlo {

namespace {

// Held as plain text: the batch layout escapes it before placing it in HTML, while the other
// layout shows it as it is. Markup added here would appear literally in both.
const QString kCreationNote =
    QStringLiteral("Note: AI-generated subtitles may not be perfect and should be reviewed. "
                   "Longer media files take longer to process.");

// Builds the glob part of the file picker's filter. The star is put straight before each
// extension, so an entry `.srt` becomes `*.srt`, and the results are joined with spaces. Sorting
// keeps the filter text the same whatever order the source container has.
QString subtitle_patterns()
{
    QStringList exts(SUPPORTED_SUB_EXTS.begin(), SUPPORTED_SUB_EXTS.end());
    std::sort(exts.begin(), exts.end());
    QStringList patterns;
    for (const QString &ext : exts)
        patterns << QStringLiteral("*") + ext;
    return patterns.join(u' ');
}

// Picks the text that matches the buttons on offer. The test for both flags has to come first,
// since either single test would also match then and leave one choice unmentioned.
QString plain_informative(bool create, bool cancel_remaining)
{
    if (create && cancel_remaining)
        return QStringLiteral("Select a subtitle for this media, create one automatically, skip "
                              "this media, or cancel the remaining media.\n\n") +
               kCreationNote;
    if (create)
        return QStringLiteral("Select a subtitle for this media, create one automatically, or "
                              "skip this media.\n\n") +
               kCreationNote;
    if (cancel_remaining)
        return QStringLiteral(
            "Select a subtitle for this media, skip this media, or cancel the remaining media.");
    return QStringLiteral("Select a subtitle for this media, or skip this media.");
}

} // namespace

// Asks until there is an outcome. Only a cancelled file picker or an unusable file leads to
// another round; every other path returns. A subtitle path comes back only with "selected";
// "skip", "skip_all_missing" and "cancel" carry none.
std::pair<QString, std::optional<QString>> SubtitleCreation::_prompt_subtitle_file_for_media(
    const QString &video, const QString &window_title, bool allow_cancel_remaining,
    bool allow_create_subtitles, bool allow_skip_all_missing, bool use_themed_batch_layout)
{
    const QString patterns = subtitle_patterns();
    const QFileInfo info(video);
    const QString name = info.fileName();
    while (true) {
        // Each round builds a new box, so buttons do not pile up and the offer to create subtitles
        // is evaluated again.
        QMessageBox box(&w_);
        box.setWindowTitle(window_title);
        const bool create = allow_create_subtitles && _can_show_create_subtitles_action();
        if (use_themed_batch_layout) {
            _style_summary_message_box(&box);
            box.setText(QStringLiteral("Subtitle not found"));
            QString instructions =
                create ? QStringLiteral("Select a subtitle or create subtitles to add this media, "
                                        "or skip this media and continue adding the rest of the "
                                        "batch.")
                       : QStringLiteral("Select a subtitle to add this media, or skip this media "
                                        "and continue adding the rest of the batch.");
            if (allow_skip_all_missing)
                instructions += QStringLiteral(" Skip All Missing skips this media and any later "
                                               "media for which Purlo cannot find a compatible "
                                               "subtitle.");
            // This text is HTML, so the name and path are escaped: a file called `a<b>.mp4` would
            // otherwise lose part of its name to markup. The instructions are fixed wording
            // without special characters and go in unescaped.
            QString informative = QStringLiteral("<b>") + name.toHtmlEscaped() +
                                  QStringLiteral("</b> does not have a compatible subtitle.<br><br>"
                                                 "<b>Media path:</b><br>") +
                                  video.toHtmlEscaped() + QStringLiteral("<br><br>") + instructions;
            if (create)
                informative += QStringLiteral("<br><br>") + kCreationNote.toHtmlEscaped();
            box.setInformativeText(informative);
            // The fitting gets the raw strings rather than the escaped HTML, so tags and entities
            // do not count as visible text.
            QStringList texts{name, video, instructions};
            if (create)
                texts << kCreationNote;
            _fit_message_box_to_content(&box, texts, 480, 720);
        } else {
            _style_info_message_box(&box);
            // The file name goes into this text unescaped; plain format keeps Qt from reading it
            // as markup.
            box.setTextFormat(Qt::PlainText);
            box.setText(QStringLiteral("No subtitle was found automatically for:\n") + name);
            box.setInformativeText(plain_informative(create, allow_cancel_remaining));
        }
        QPushButton *select =
            box.addButton(QStringLiteral("Select Subtitle"), QMessageBox::AcceptRole);
        box.setDefaultButton(select);
        QPushButton *create_button = nullptr;
        if (create) {
            create_button =
                box.addButton(QStringLiteral("Create Subtitles"), QMessageBox::ActionRole);
            create_button->setToolTip(QStringLiteral("Create AI-generated subtitles. Accuracy is "
                                                     "not guaranteed, and processing time grows "
                                                     "with media length."));
        }
        QPushButton *skip = box.addButton(QStringLiteral("Skip"), QMessageBox::ActionRole);
        QPushButton *skip_all =
            allow_skip_all_missing
                ? box.addButton(QStringLiteral("Skip All Missing"), QMessageBox::ActionRole)
                : nullptr;
        // This is the only button with the reject role, so Qt takes it as the escape button:
        // pressing Esc or closing the box counts as a click on it.
        QPushButton *cancel_remaining =
            allow_cancel_remaining
                ? box.addButton(QStringLiteral("Cancel Remaining"), QMessageBox::RejectRole)
                : nullptr;
        w_.dialogs().exec(&box);
        QAbstractButton *clicked = box.clickedButton();

        if (clicked && clicked == select) {
            const QString path = w_.dialogs().openFileName(
                &w_, QStringLiteral("Select Subtitle for ") + name, info.absolutePath(),
                QStringLiteral("Subtitles (") + patterns + QStringLiteral(")"));
            // An empty path means the picker was cancelled. That returns to the question instead
            // of skipping the media.
            if (path.isEmpty())
                continue;
            // Both checks are needed, because a name of a supported type may still point to no
            // file.
            if (MediaIntake::_is_subtitle(path) && QFileInfo::exists(path))
                return {QStringLiteral("selected"), path};
            w_.dialogs().information(
                &w_, window_title,
                QStringLiteral("Invalid subtitle selection for ") + name +
                    QStringLiteral(". Choose a supported subtitle file."));
            continue;
        }
        if (clicked && create_button && clicked == create_button) {
            const std::optional<QString> made =
                _create_subtitles_for_video(video, _prompt_subtitle_create_language());
            // A returned path counts only if the file is really there. Without one the media is
            // skipped rather than asked about again, and the outcome is "skip" even where
            // cancelling the rest is allowed, so a failed creation does not end the batch.
            if (made && QFileInfo::exists(*made))
                return {QStringLiteral("selected"), *made};
            return {QStringLiteral("skip"), std::nullopt};
        }
        if (clicked && clicked == skip)
            return {QStringLiteral("skip"), std::nullopt};
        if (clicked && skip_all && clicked == skip_all)
            return {QStringLiteral("skip_all_missing"), std::nullopt};
        if (clicked && cancel_remaining && clicked == cancel_remaining)
            return {QStringLiteral("cancel"), std::nullopt};
        // Reached when no known button was clicked. The answer then follows what was on offer:
        // "cancel" if the remaining media could be cancelled, otherwise just "skip" for this one.
        return {allow_cancel_remaining ? QStringLiteral("cancel") : QStringLiteral("skip"),
                std::nullopt};
    }
}

} // namespace purlo
