// Export pressed while the start-up update check waits for its answer: the
// check's local event loop runs the click, so the export starts inside it and
// must run to its end with the window intact once the check returns.

#include "export_world.h"

#include "gui_hang_watchdog.h"
#include "media_fixtures.h"
#include "services/settings.h"
#include "tls_test_server.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/updates/update_feature.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace purlo;
using namespace purlo::test;

TEST(ExportControl_UpdateCheck, ExportPressedWhileTheStartUpCheckWaitsRunsToItsEnd)
{
    GuiHangWatchdog watchdog(std::chrono::seconds(240), "an export inside the update check");
    // The status lines seen; it outlives the window, which still shows some as it closes.
    QStringList seen;
    ExportWorld x([](WindowSeams &seams) {
        ExportWorld::real_player(seams);
        seams.startup_update_check = false;
    });
    // The first-run guide would take the answers meant for the picker.
    x.s()._startup_help_prompted = true;
    x.show_window();
    QVariantMap cfg = _load_config();
    cfg.insert("quick_guide_seen", true);
    cfg.insert("words_file_path", x.dir.write("words.txt", "damn\n@lang:en\ndamn\n"));
    _save_config(cfg);
    QDir().mkpath(x.dir.file("src"));
    const QString video = x.dir.file("src/clip.mp4");
    ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(6.0, 160, 120)), video));
    x.dir.write("src/clip.srt", "1\n00:00:02,000 --> 00:00:03,000\ndamn it\n");

    // The manifest comes once Export has been pressed: the check is still
    // waiting while the pair loads and Export is pressed, as soon as it can
    // be, as at a start with a file named. However long the load takes.
    const QString export_pressed = x.dir.file("export_pressed");
    ScriptedReply late(200, "[]");
    late.hold_until_file = export_pressed;
    TlsTestServer server(x.dir, {late});
    UpdateFeature &u = x.w().updates();
    u.settings.enabled = true;
    u.settings.allowed_hosts = {"127.0.0.1"};
    u.settings.manifest_url = server.url("/Purlo/version.json");
    u.settings.extra_ca_certificates = server.trusted();
    x.s()._startup_update_check_done = false;

    QObject::connect(x.w().statusBar(), &QStatusBar::messageChanged,
                     [&seen](const QString &m) { seen << m; });
    bool checking = false;
    bool opened = false;
    bool pressed_inside = false;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!checking)
            return;
        if (!opened) {
            // Named on the command line: opened as from the file manager.
            opened = true;
            x.w().intake().open_media_from_explorer(video);
            return;
        }
        if (x.loaded(video) && x.s()._media_ready) {
            user.stop();
            pressed_inside = true;
            // That open turns word-level censoring on; its speech files are
            // not installed here.
            if (x.c().chk_word_level->isChecked())
                x.c().chk_word_level->click();
            x.c().chk_keyframes->setChecked(false);
            QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
            x.dir.write("export_pressed", "");
        }
    });
    user.start();
    checking = true;
    u._auto_check_updates();
    checking = false;
    user.stop();
    ASSERT_TRUE(pressed_inside) << "the check ended before Export was pressed";
    EXPECT_TRUE(x.s()._startup_update_check_done);
    EXPECT_EQ(server.requests().size(), 1u);

    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 180000)) << x.export_state();
    EXPECT_TRUE(seen.contains("Export complete.")) << seen.join("\n").toStdString();
    // Beside the source, as for any file opened that way.
    EXPECT_TRUE(QFile::exists(x.dir.file("src/clip_1.mp4"))) << x.prompt_dump();
    EXPECT_TRUE(QFile::exists(x.dir.file("src/clip_1.srt"))) << x.prompt_dump();
    // Unlocked again, ready for the next export.
    EXPECT_TRUE(x.c().btn_open_video->isEnabled());
    EXPECT_TRUE(x.c().btn_export->isEnabled());
}
