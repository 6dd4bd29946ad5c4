#pragma once

// The subtitle creation flow and its dialogs.

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace purlo {

class MainWindow;

class SubtitleCreation : public QObject
{
    Q_OBJECT
public:
    explicit SubtitleCreation(MainWindow &w);

public slots:
    void _request_cancel_subtitle_create();
    void _cleanup_subtitle_create_thread(int wait_ms, bool force);

public:
    // Minimal until this feature is built.
    // (outcome word, subtitle path or none).
    std::pair<QString, std::optional<QString>> _prompt_subtitle_file_for_media(
        const QString &video, const QString &window_title, bool allow_cancel_remaining = false,
        bool allow_create_subtitles = true, bool allow_skip_all_missing = false,
        bool use_themed_batch_layout = false);

private:
    MainWindow &w_;
};

} // namespace purlo
