#pragma once

// A main window built with scripted seams for the shell's tests: a scripted
// player, recording dialogs, a fake clock, no tray unless asked, and a
// probe that records every operation the wiring reaches (and skips it, so
// the features' own work does not run).

#include "ui/window/main_window.h"

#include <QSize>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace purlo::test {

// Where the texts tell the user to extract FFmpeg on this platform.
#ifdef Q_OS_WIN
inline const QString kFfmpegFolderShown = QStringLiteral("C:\\ffmpeg");
#else
inline const QString kFfmpegFolderShown = QStringLiteral("/usr/local/bin");
#endif

struct ProbeLog
{
    QStringList operations;
    QList<QVariantList> values;
    bool run_operations = false;
    int count(const QString &op) const { return int(operations.count(op)); }
    // The operations without those the event filter reaches on every press or key.
    QStringList wiringOperations() const
    {
        static const QStringList filter_ops{QStringLiteral("_handle_ctrl_mask_key_event"),
                                            QStringLiteral("clearSelection"),
                                            QStringLiteral("_cancel_timeline_range_selection"),
                                            QStringLiteral("_set_ctrl_mask_mode_active"),
                                            QStringLiteral("_start_arrow_hold"),
                                            QStringLiteral("_stop_arrow_hold"),
                                            QStringLiteral("_auto_check_updates"),
                                            QStringLiteral("_maybe_show_first_run_help")};
        QStringList out;
        for (const QString &op : operations)
            if (!filter_ops.contains(op))
                out.append(op);
        return out;
    }
    void clear()
    {
        operations.clear();
        values.clear();
    }
};

struct WindowOptions
{
    bool tray = false;
    bool ffmpeg = true;
    bool ffprobe = true;
    bool record_operations = true;
};

struct ShellWindow
{
    std::shared_ptr<ProbeLog> probe = std::make_shared<ProbeLog>();
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
    std::shared_ptr<bool> ffmpeg = std::make_shared<bool>(true);
    std::shared_ptr<bool> ffprobe = std::make_shared<bool>(true);
    std::unique_ptr<MainWindow> window;

    explicit ShellWindow(WindowOptions options = {});
    MainWindow &w() { return *window; }
    ScriptedPreviewPlayer &player();
};

// Shows `w` at `size` and waits until it is the active window.
void show_and_activate(MainWindow &w, QSize size = QSize(1280, 800));

} // namespace purlo::test
