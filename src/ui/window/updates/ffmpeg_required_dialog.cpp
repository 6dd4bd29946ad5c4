/*
 * Builds the HTML that explains how to install FFmpeg and the modal dialog that shows it. The free
 * functions supply the install steps and the status texts; the dialog puts one status at a time
 * into the full body and then refits its fixed size. A click on Check only shows that a check is
 * running and emits check_requested. The lookup happens in _detect_or_accept, which needs both
 * tools from the supplied function and records the result.
 */
#include "ui/window/updates/ffmpeg_required_dialog.h"

#include "model/app_constants.h"
#include "services/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace purlo {

namespace {
#ifdef Q_OS_WIN
// The section is the fragment of the download page address, and the suffix completes the tool
// names in the status text, which reads `ffmpeg.exe` and `ffprobe.exe` on Windows.
const char kDownloadSection[] = "build-windows";
const char kToolSuffix[] = ".exe";
#else
const char kDownloadSection[] = "build-linux";
const char kToolSuffix[] = "";
#endif
} // namespace

QString ffmpeg_help_video_url()
{
    return QStringLiteral("https://") + _MAKER_WEB_HOST() +
           QStringLiteral("/Purlo/help/install-ffmpeg.html");
}

QString ffmpeg_download_page_url()
{
    return QStringLiteral("https://ffmpeg.org/download.html#") + QLatin1String(kDownloadSection);
}

// The status goes in as HTML without escaping, so callers must escape any outside text in it
// first. The addresses and the folder are escaped here.
QString ffmpeg_required_body_html(const QString &status_html, int weight)
{
    const QString folder = FFMPEG_FOLDER_TEXT.toHtmlEscaped();
    // Each paragraph fills its own placeholders before joining, so numbering restarts at %1. In
    // the last one the status is filled in last: a file path containing `%2` would otherwise be
    // altered by a later arg().
    return QStringLiteral("<p style=\"margin:0 0 16px 0;\">Watch how to download and extract "
                          "FFmpeg on your computer: <a href=\"%1\" target=\"_blank\">How to "
                          "install FFmpeg (using an example)</a></p>")
               .arg(ffmpeg_help_video_url().toHtmlEscaped()) +
           QStringLiteral("<p style=\"margin:0 0 10px 0;\"><b>Step 1:</b> Download FFmpeg from "
                          "<a href=\"%1\">the official FFmpeg download page</a>.</p>")
               .arg(ffmpeg_download_page_url().toHtmlEscaped()) +
           QStringLiteral("<p style=\"margin:0 0 10px 0;\"><b>Step 2:</b> Extract the ZIP "
                          "contents to <b>%1</b> yourself.</p>")
               .arg(folder) +
           QStringLiteral("<p style=\"margin:0 0 16px 0;\"><b>Step 3:</b> Click Check. Purlo "
                          "will look for FFmpeg in <b>%1</b>.</p>")
               .arg(folder) +
           QStringLiteral("<p style=\"margin:0; color:%1; font-weight:%2;\">%3</p>")
               .arg(ACCENT_DARK)
               .arg(weight)
               .arg(status_html);
}

QString ffmpeg_not_found_status_html()
{
    // Both values go in with a single arg() call, which fills each repeated placeholder and does
    // not search the inserted folder text for more.
    const QString folder = FFMPEG_FOLDER_TEXT.toHtmlEscaped();
    return QStringLiteral("<b>FFmpeg not found in %1 yet.</b><br>Make sure both ffmpeg%2 and "
                          "ffprobe%2 exist under:<br>%1, then click <b>Check</b> again.")
        .arg(folder, QLatin1String(kToolSuffix));
}

QString ffmpeg_checking_status_html()
{
    return QStringLiteral("Checking <b>%1</b>...").arg(FFMPEG_FOLDER_TEXT.toHtmlEscaped());
}

QString ffmpeg_detected_status_html(const QString &ffmpeg_path)
{
    // The path comes from the file system: shown literally, never as markup.
    return QStringLiteral("FFmpeg detected at: ") + ffmpeg_path.toHtmlEscaped();
}

// Stores the lookup without calling it and leaves the body empty. The instructions appear only
// once a status is set.
FfmpegRequiredDialog::FfmpegRequiredDialog(QWidget *parent, const QString &close_button_text,
                                           FfmpegToolLookup find_tool)
    : QDialog(parent), find_tool_(std::move(find_tool))
{
    setWindowIcon(app_icon());
    setWindowTitle(QStringLiteral("FFmpeg Required"));
    setModal(true);
    setMinimumWidth(dialog_width);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(14, 14, 14, 14);
    layout_->setSpacing(8);
    // The layout holds the dialog at its size hint, so the user cannot resize it.
    layout_->setSizeConstraint(QLayout::SetFixedSize);

    body_ = new QLabel(QString(), this);
    body_->setOpenExternalLinks(true);
    body_->setTextFormat(Qt::RichText);
    body_->setWordWrap(true);
    body_->setMargin(0);
    body_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    btn_check_ = new QPushButton(QStringLiteral("Check"), this);
    btn_close_ = new QPushButton(
        close_button_text.isEmpty() ? QStringLiteral("Close") : close_button_text, this);
    row_actions_ = new QHBoxLayout();
    row_actions_->setContentsMargins(0, 0, 0, 0);
    row_actions_->setSpacing(8);
    row_actions_->addStretch(1);
    row_actions_->addWidget(btn_check_);
    row_actions_->addWidget(btn_close_);

    connect(btn_check_, &QPushButton::clicked, this, &FfmpegRequiredDialog::_check_ffmpeg);
    connect(btn_close_, &QPushButton::clicked, this, &QDialog::reject);

    layout_->addWidget(body_);
    layout_->addLayout(row_actions_);
    _refresh_dialog_size();
}

void FfmpegRequiredDialog::_refresh_dialog_size()
{
    try {
        // The 28 is the left and right margin of 14 each: a dialog width of 600 leaves 572 for the
        // text, and 320 is the lower limit. The width must be set before measuring, because the
        // height of the wrapped text depends on it.
        const int content_width = std::max(320, dialog_width - 28);
        body_->setFixedWidth(content_width);
        body_->adjustSize();
        layout_->activate();
        setFixedSize(dialog_width, int(sizeHint().height()));
    } catch (...) {
    }
}

// Replaces the whole body, not just the status line, and refits the dialog since the new text may
// wrap to a different height.
void FfmpegRequiredDialog::_set_body(const QString &status_html, int weight)
{
    body_->setText(ffmpeg_required_body_html(status_html, weight));
    _refresh_dialog_size();
}

void FfmpegRequiredDialog::_set_status_neutral(const QString &message)
{
    _set_body(message, 400);
}

// Differs from the neutral status only in its heavier font weight; the colour is the same.
void FfmpegRequiredDialog::_set_status_warning(const QString &message)
{
    _set_body(message, 600);
}

// One tool alone counts as not found. The result reflects the latest call, so a later failure
// clears an earlier success.
bool FfmpegRequiredDialog::_detect_or_accept(bool close_on_success)
{
    const std::optional<QString> ffmpeg = find_tool_(QStringLiteral("ffmpeg"));
    const std::optional<QString> ffprobe = find_tool_(QStringLiteral("ffprobe"));
    if (ffmpeg && ffprobe) {
        // Set before accept(), so code that reacts to the closing already sees the result.
        detected_ok_ = true;
        _set_status_neutral(ffmpeg_detected_status_html(*ffmpeg));
        if (close_on_success)
            accept();
        return true;
    }
    detected_ok_ = false;
    _set_status_warning(ffmpeg_not_found_status_html());
    return false;
}

// Disabling the button first keeps a second click from starting another check. The status is set
// before the signal because a directly connected receiver runs inside the emit, and its result
// would otherwise be overwritten.
void FfmpegRequiredDialog::_check_ffmpeg()
{
    btn_check_->setEnabled(false);
    btn_check_->setText(QStringLiteral("Checking..."));
    _set_status_neutral(ffmpeg_checking_status_html());
    emit check_requested();
}

} // namespace purlo
