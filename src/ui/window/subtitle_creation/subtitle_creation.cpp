#include "ui/window/subtitle_creation/subtitle_creation.h"

#include "ui/window/main_window.h"

#include "model/processing_defaults.h"

#include <QFileInfo>

namespace purlo {

SubtitleCreation::SubtitleCreation(MainWindow &w) : QObject(&w), w_(w) {}

void SubtitleCreation::_request_cancel_subtitle_create() {}

void SubtitleCreation::_cleanup_subtitle_create_thread(int, bool) {}

// Minimal until this feature is built: the question without subtitle creation.
std::pair<QString, std::optional<QString>>
SubtitleCreation::_prompt_subtitle_file_for_media(const QString &video, const QString &window_title,
                                                  bool allow_cancel_remaining, bool,
                                                  bool allow_skip_all_missing, bool)
{
    QStringList buttons{QStringLiteral("Select Subtitle"), QStringLiteral("Skip")};
    if (allow_skip_all_missing)
        buttons.append(QStringLiteral("Skip All Missing"));
    if (allow_cancel_remaining)
        buttons.append(QStringLiteral("Cancel Remaining"));
    const QString text =
        QStringLiteral("No subtitle was found for:\n") + QFileInfo(video).fileName();
    while (true) {
        const int index =
            w_.dialogs().choice(&w_, QMessageBox::Question, window_title, text, buttons, 0, -1);
        const QString answer = index >= 0 && index < buttons.size() ? buttons.at(index) : QString();
        if (answer == u"Select Subtitle") {
            const QString path = w_.dialogs().openFileName(
                &w_, QStringLiteral("Select Subtitle"), QFileInfo(video).absolutePath(),
                QStringLiteral("Subtitle Files (*.srt *.vtt *.ass *.ssa *.sub *.ttml *.dfxp)"));
            if (!path.isEmpty() && QFileInfo(path).isFile() &&
                SUPPORTED_SUB_EXTS.contains(QLatin1Char('.') + QFileInfo(path).suffix().toLower()))
                return {QStringLiteral("selected"), path};
            continue;
        }
        if (answer == u"Skip")
            return {QStringLiteral("skip"), std::nullopt};
        if (answer == u"Skip All Missing")
            return {QStringLiteral("skip_all_missing"), std::nullopt};
        if (answer == u"Cancel Remaining")
            return {QStringLiteral("cancel"), std::nullopt};
        return {allow_cancel_remaining ? QStringLiteral("cancel") : QStringLiteral("skip"),
                std::nullopt};
    }
}

} // namespace purlo
