#pragma once

// Subtitle creation from the window: the progress dialog and its outcome,
// the create-subtitles flow around the worker thread, the recovery choice
// with the empty placeholder, and the prompt for a media without subtitles.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

class QWidget;

namespace purlo {

class MainWindow;
class WindowDialogs;

class SubtitleCreation : public QObject
{
    Q_OBJECT
public:
    explicit SubtitleCreation(MainWindow &w);

    // Constant body: creation started from the prompt always runs in English.
    static std::optional<QString> _prompt_subtitle_create_language()
    {
        return QStringLiteral("en");
    }

    // The progress dialog.
    void _show_subtitle_create_dialog(const QString &video);
    void _close_subtitle_create_dialog();

    // The flow; returns the subtitle to use, or none.
    std::optional<QString>
    _create_subtitles_for_video(const QString &video,
                                const std::optional<QString> &forced_language = std::nullopt);
    bool _can_show_create_subtitles_action();

    // "proceed" or "skip", asked inside the progress dialog when one is open.
    QString _show_subtitle_create_recovery_in_dialog(const QString &failure_message,
                                                     const QString &video, const QString &out_srt);

    // The placeholder: `APP_DATA_DIR/placeholder_subtitles/<stem>.<hash>.srt`.
    static QString _empty_subtitle_fallback_path(const QString &video,
                                                 const QString &requested_out);
    // Writes an empty subtitle at the requested path, else at the fallback;
    // throws std::runtime_error when neither can be written.
    static QString create_empty_subtitle_placeholder(const QString &video,
                                                     const QString &requested_out);

    // (outcome word, subtitle path or none).
    std::pair<QString, std::optional<QString>> _prompt_subtitle_file_for_media(
        const QString &video, const QString &window_title, bool allow_cancel_remaining = false,
        bool allow_create_subtitles = true, bool allow_skip_all_missing = false,
        bool use_themed_batch_layout = false);

public slots:
    void _on_subtitle_create_progress(int pct, const QString &msg);
    void _on_subtitle_create_finished(const QString &out_path, const QVariant &languages);
    void _on_subtitle_create_failed(const QString &msg);
    void _on_subtitle_create_cancelled();
    void _request_cancel_subtitle_create();
    void _cleanup_subtitle_create_thread(int wait_ms = 2500, bool force = false);

private:
    MainWindow &w_;
};

// The standalone recovery dialog, run through `dialogs`; "proceed" or "skip".
QString
show_subtitle_creation_recovery_dialog(WindowDialogs &dialogs, QWidget *parent,
                                       const QString &technical_message,
                                       const std::optional<QString> &video = std::nullopt,
                                       const std::optional<QString> &out_srt = std::nullopt);

// The path lines shown before the recovery choice.
QStringList _subtitle_recovery_path_lines(const std::optional<QString> &video,
                                          const std::optional<QString> &out_srt);

} // namespace purlo
