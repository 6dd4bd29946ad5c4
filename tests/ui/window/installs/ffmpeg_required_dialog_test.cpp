// The FFmpeg-required dialog on a real window with a steerable tool lookup.

#include "install_test_world.h"

#include "model/app_constants.h"
#include "ui/window/updates/ffmpeg_required_dialog.h"

#include <QLabel>
#include <QTextDocument>

namespace purlo::test {
namespace {

// Gives the text as the user reads it, with tags dropped and entities decoded. Checks of styles,
// links and escaping look at the raw HTML instead.
QString plain(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

TEST(Installs_FfmpegDialog, BothToolsFoundShowsNoDialog)
{
    InstallWorld world;
    // The overrides decide what the tool lookup finds. With both set the method returns true at
    // once and no dialog is built.
    world.tool_overrides["ffmpeg"] = QString("/opt/ff/ffmpeg");
    world.tool_overrides["ffprobe"] = QString("/usr/bin/ffprobe");
    EXPECT_TRUE(world.installs()._show_ffmpeg_required_dialog("Cancel"));
    EXPECT_TRUE(world.prompts_of("exec").isEmpty());
    EXPECT_TRUE(world.w->findChildren<FfmpegRequiredDialog *>().isEmpty());

    world.installs()._on_ffmpeg_install_link();
    EXPECT_EQ(world.status(), "FFmpeg detected. Ready.");
}

TEST(Installs_FfmpegDialog, MissingToolsShowTheWarningAndCancelGivesFalse)
{
    InstallWorld world;
    world.tool_overrides["ffmpeg"] = QString("/usr/bin/ffmpeg");
    // An empty optional means not found. One missing tool is enough to open the dialog, even with
    // ffmpeg there.
    world.tool_overrides["ffprobe"] = std::nullopt;
    QString body;
    QString close_text;
    int width = 0;
    world.dialogs->queueHandler([&](const DialogPrompt &p, QDialog *d) {
        auto *dlg = qobject_cast<FfmpegRequiredDialog *>(d);
        EXPECT_EQ(p.title, "FFmpeg Required");
        body = dlg->body()->text();
        close_text = dlg->btn_close()->text();
        width = dlg->width();
        // The click closes the dialog and sets its result, which the handler then hands back as
        // the dialog's answer.
        dlg->btn_close()->click();
        return QVariant(dlg->result());
    });
    // An empty button text falls back to "Close".
    EXPECT_FALSE(world.installs()._show_ffmpeg_required_dialog(""));
    EXPECT_EQ(close_text, "Close");
    EXPECT_EQ(width, 600);
    const QString text = plain(body);
    EXPECT_TRUE(text.contains("FFmpeg not found in " + FFMPEG_FOLDER_TEXT + " yet."));
#ifdef Q_OS_WIN
    const QString suffix = ".exe", section = "build-windows";
#else
    const QString suffix = "", section = "build-linux";
#endif
    EXPECT_TRUE(text.contains("Make sure both ffmpeg" + suffix + " and ffprobe" + suffix +
                              " exist under:\n" + FFMPEG_FOLDER_TEXT + ", then click Check again."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Step 2: Extract the ZIP contents to " + FFMPEG_FOLDER_TEXT));
    EXPECT_TRUE(body.contains("font-weight:600;"));
    // The link leads to the build section for the platform the test runs on.
    EXPECT_TRUE(body.contains("download.html#" + section));
    // Closed dialogs are deleted: every opening leaves nothing behind.
    pump_for(50);
    EXPECT_TRUE(world.w->findChildren<FfmpegRequiredDialog *>().isEmpty());
}

TEST(Installs_FfmpegDialog, CheckFindsTheToolsAndAcceptsWithAnEscapedPath)
{
    InstallWorld world;
    world.tool_overrides["ffmpeg"] = std::nullopt;
    world.tool_overrides["ffprobe"] = std::nullopt;
    QString checking, detected, detected_plain;
    world.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        auto *dlg = qobject_cast<FfmpegRequiredDialog *>(d);
        dlg->show();
        dlg->btn_check()->click();
        // Read straight after the click: the lookup itself runs later, so the body still shows the
        // checking text.
        checking = plain(dlg->body()->text());
        EXPECT_EQ(dlg->btn_check()->text(), "Checking...");
        EXPECT_FALSE(dlg->btn_check()->isEnabled());
        // The tools appear only after the click. The check can succeed only if it looks at the end
        // of its delay, not when the button is pressed.
        world.tool_overrides["ffmpeg"] = QString("/tmp/<b>odd</b>/ffmpeg");
        world.tool_overrides["ffprobe"] = QString("/usr/bin/ffprobe");
        pump_for(300);
        EXPECT_TRUE(dlg->isVisible()); // still within the 450 ms
        // Nobody clicks here: a successful check closes the dialog by itself, with the accepted
        // result.
        wait_for([&] { return !dlg->isVisible(); }, 3000);
        detected = dlg->body()->text();
        detected_plain = plain(detected);
        return QVariant(dlg->result());
    });
    EXPECT_TRUE(world.installs()._show_ffmpeg_required_dialog("Cancel"));
    EXPECT_TRUE(checking.contains("Checking " + FFMPEG_FOLDER_TEXT + "..."));
    // The path contains markup on purpose. It must read literally as "<b>odd</b>" in the plain
    // text, while the raw HTML must not contain that tag.
    EXPECT_TRUE(detected_plain.contains("FFmpeg detected at: /tmp/<b>odd</b>/ffmpeg"))
        << detected_plain.toStdString();
    EXPECT_FALSE(detected.contains("<b>odd</b>"));
    EXPECT_TRUE(detected.contains("font-weight:400;"));
    EXPECT_EQ(world.status(), "FFmpeg detected. Ready.");
}

TEST(Installs_FfmpegDialog, CancelDuringTheCheckLeavesNoDialogAndTheCheckStillReports)
{
    InstallWorld world;
    world.tool_overrides["ffmpeg"] = std::nullopt;
    world.tool_overrides["ffprobe"] = std::nullopt;
    world.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        auto *dlg = qobject_cast<FfmpegRequiredDialog *>(d);
        dlg->show();
        // Close follows Check at once, so the dialog goes while the delayed lookup is still
        // pending.
        dlg->btn_check()->click();
        dlg->btn_close()->click();
        return QVariant(dlg->result());
    });
    world.installs()._on_ffmpeg_install_link();
    EXPECT_TRUE(world.w->findChildren<FfmpegRequiredDialog *>().isEmpty());
    // The tools are still missing at this point, so a ready status could not be true yet.
    EXPECT_NE(world.status(), "FFmpeg detected. Ready.");
    // Set after the dialog is gone. The pending check must outlive it, find the tools and report
    // them in the status line.
    world.tool_overrides["ffmpeg"] = QString("/usr/bin/ffmpeg");
    world.tool_overrides["ffprobe"] = QString("/usr/bin/ffprobe");
    ASSERT_TRUE(wait_for([&] { return world.status() == "FFmpeg detected. Ready."; }, 3000));
}

} // namespace
} // namespace purlo::test
