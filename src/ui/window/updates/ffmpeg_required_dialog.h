#pragma once

// The FFmpeg-required dialog: the manual install guide and a Check that
// looks for ffmpeg and ffprobe again 450 ms after the click.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace purlo {

using FfmpegToolLookup = std::function<std::optional<QString>(const QString &name)>;

// The help video page and the FFmpeg download page (this platform's builds).
QString ffmpeg_help_video_url();
QString ffmpeg_download_page_url();

// The guide (paragraphs 1 to 4) followed by the status paragraph.
QString ffmpeg_required_body_html(const QString &status_html, int weight);
QString ffmpeg_not_found_status_html();
QString ffmpeg_checking_status_html();
// "FFmpeg detected at: " and the path, escaped for rich text.
QString ffmpeg_detected_status_html(const QString &ffmpeg_path);

class FfmpegRequiredDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int dialog_width = 600;

    FfmpegRequiredDialog(QWidget *parent, const QString &close_button_text,
                         FfmpegToolLookup find_tool);

    QLabel *body() const { return body_; }
    QPushButton *btn_check() const { return btn_check_; }
    QPushButton *btn_close() const { return btn_close_; }
    bool detected_ok() const { return detected_ok_; }

    void _refresh_dialog_size();
    void _set_body(const QString &status_html, int weight);
    void _set_status_neutral(const QString &message);
    void _set_status_warning(const QString &message);
    // Looks both tools up; both found: neutral status (and accept when asked).
    bool _detect_or_accept(bool close_on_success = false);

signals:
    // Check was clicked; the owner runs the delayed detection.
    void check_requested();

private:
    void _check_ffmpeg();

    FfmpegToolLookup find_tool_;
    bool detected_ok_ = false;
    QVBoxLayout *layout_ = nullptr;
    QLabel *body_ = nullptr;
    QHBoxLayout *row_actions_ = nullptr;
    QPushButton *btn_check_ = nullptr;
    QPushButton *btn_close_ = nullptr;
};

} // namespace purlo
