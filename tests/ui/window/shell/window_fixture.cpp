/*
 * Builds a main window on scripted seams that share their dialogs, clock, tool flags and probe
 * with the fixture, so a test can steer or inspect them after construction.
 */
#include "window_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace purlo::test {

ShellWindow::ShellWindow(WindowOptions options)
{
    *ffmpeg = options.ffmpeg;
    *ffprobe = options.ffprobe;
    WindowSeams seams = WindowSeams::scripted();
    seams.dialogs = dialogs;
    seams.clock = clock;
    const bool tray = options.tray;
    seams.tray_available = [tray] { return tray; };
    auto ffmpeg_flag = ffmpeg;
    auto ffprobe_flag = ffprobe;
    // Reads the shared flags at each lookup, so changing *s.ffmpeg later changes the next answer;
    // the tray choice above is a fixed copy.
    seams.find_tool = [ffmpeg_flag, ffprobe_flag](const QString &name) -> std::optional<QString> {
        if (name == QStringLiteral("ffmpeg"))
            return *ffmpeg_flag ? std::optional<QString>(QStringLiteral("/usr/bin/ffmpeg"))
                                : std::nullopt;
        if (name == QStringLiteral("ffprobe"))
            return *ffprobe_flag ? std::optional<QString>(QStringLiteral("/usr/bin/ffprobe"))
                                 : std::nullopt;
        return std::nullopt;
    };
    if (options.record_operations) {
        auto log = probe;
        seams.operation_probe = [log](const QString &op, const QVariantList &values) {
            log->operations.append(op);
            log->values.append(values);
            return log->run_operations;
        };
    }
    window = std::make_unique<MainWindow>(false, seams);
}

ScriptedPreviewPlayer &ShellWindow::player()
{
    // The cast is unchecked and holds only while the scripted seams supply a
    // ScriptedPreviewPlayer.
    return *static_cast<ScriptedPreviewPlayer *>(window->state().player);
}

void show_and_activate(MainWindow &w, QSize size)
{
    w.resize(size);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

} // namespace purlo::test
