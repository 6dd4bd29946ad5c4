/*
 * Builds a MainWindow out of test seams and gives range tests short handles to its state,
 * controls, timeline and range editing. The constructor picks the root for the masking runtime,
 * fills the seams and only then creates the window. A test usually calls load() next, which puts a
 * scripted media in place and wipes the recorded seeks, dialogs and operations, so later checks
 * see just the test's own steps. The rows and status helpers read back what the user would see.
 */
#pragma once

// A main window for the range editing tests: scripted player, recording
// dialogs, a fake clock, no tray, the build's Additional Features pack (so the
// masking runtime is present unless a test takes it away); the features run.

#include "../../../support/env_guard.h"
#include "../../../support/install_pack_archive.h"
#include "../../../support/temp_dir.h"
#include "model/range.h"
#include "runtime/optional_modules.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace purlo::test {

// The payload nests three deep: a list of strokes, each a list of points, each an x, y pair. (0.1,
// 0.1, 0.2, 0.2) gives one stroke, [[[0.1, 0.1], [0.2, 0.2]]]. The inner lists are wrapped in
// QVariant by hand because a braced list around a single list can be taken as a copy and lose a
// level.
inline QVariantMap stroke_payload(double x0, double y0, double x1, double y1,
                                  double thickness = 0.028)
{
    QVariantList stroke{QVariant(QVariantList{x0, y0}), QVariant(QVariantList{x1, y1})};
    return QVariantMap{{QStringLiteral("strokes"), QVariantList{QVariant(stroke)}},
                       {QStringLiteral("thickness_norm"), thickness}};
}

// A payload without strokes counts as 0, since a missing key gives an invalid variant and that
// converts to an empty list.
inline int stroke_count(const QVariantMap &payload)
{
    return int(payload.value(QStringLiteral("strokes")).toList().size());
}

struct RangesWorld
{
    // Members die in reverse order, so the window goes first, while the guard, dialogs, clock and
    // operations list it was built with still exist.
    EnvGuard env;
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
    QStringList operations;
    std::unique_ptr<MainWindow> window;

    explicit RangesWorld(bool masking_runtime = true, bool real_player = false)
    {
        // Has to come before the window is made, so that whatever its constructor looks up already
        // sees the chosen root.
        setMaskingRuntime(masking_runtime);
        WindowSeams seams = WindowSeams::scripted();
        if (real_player) {
            seams.make_player = [](QObject *parent) -> PreviewPlayer * {
                return new QtPreviewPlayer(parent);
            };
            seams.make_audio = [](QObject *parent) -> PreviewAudioOutput * {
                return new QtPreviewAudioOutput(parent);
            };
        }
        seams.dialogs = dialogs;
        seams.clock = clock;
        seams.tray_available = [] { return false; };
        // The probe keeps a pointer to this object, so a world must stay where it was built. Only
        // the operation's name is kept, not its arguments.
        seams.operation_probe = [this](const QString &op, const QVariantList &) {
            operations.append(op);
            return true;
        };
        window = std::make_unique<MainWindow>(false, seams);
        QCoreApplication::processEvents();
    }

    void setMaskingRuntime(bool present)
    {
        // Made on the first call and shared by every world in the process, so its path stays valid
        // however many worlds come and go.
        static TempDir empty;
        // The root is two folders above the pack: a pack at /r/a/b gives /r.
        const QString root = present
                                 ? QDir(built_additional_features_pack() + "/../..").absolutePath()
                                 : empty.path();
        env.set("ProgramData", QFile::encodeName(root));
        // Modules loaded from the other root are not this one's.
        _forget_loaded_optional_modules_for_tests();
    }

    MainWindow &w() { return *window; }
    WindowState &s() { return window->state(); }
    WindowControls &ui() { return window->ui(); }
    RangeEditing &r() { return window->ranges(); }
    CutTimeline &timeline() { return *window->ui().timeline; }
    VideoGraphicsView &view() { return *window->state().video_view; }
    // The cast is unchecked, so this, load() and at() are only for worlds built without the real
    // player.
    ScriptedPreviewPlayer &player() { return *static_cast<ScriptedPreviewPlayer *>(s().player); }
    QString status() { return window->statusBar()->currentMessage(); }
    // The time-out of the message shown now, -1 when it has none.
    int statusTimeout()
    {
        // interval() is the full time the message was given, not what is left of it, so a slow run
        // still reads the same number.
        for (QTimer *t : window->statusBar()->findChildren<QTimer *>())
            if (t->isActive())
                return t->interval();
        return -1;
    }
    QStringList rows(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    QStringList cutRows() { return rows(ui().list_ranges); }
    QStringList maskRows() { return rows(ui().list_blur_ranges); }

    // A scripted media of `dur_ms`, loaded and usable for masks.
    void load(qint64 dur_ms = 10000, const QString &path = QStringLiteral("/m/a.mp4"))
    {
        s().video_path = path;
        player().setSource(QUrl::fromLocalFile(path));
        player().finishLoading(dur_ms, true, true);
        player().pause();
        QCoreApplication::processEvents();
        s()._media_ready = true;
        // Skipped when the player's signals have already given the timeline this length.
        if (timeline().duration_ms != int(dur_ms))
            timeline().setDuration(int(dur_ms));
        // The ready flag was written straight into the state, so the mask controls are brought up
        // to date by hand.
        r()._update_blur_ui_state();
        player().seeks.clear();
        player().pause_calls = 0;
        dialogs->clear();
        operations.clear();
    }
    void at(qint64 ms)
    {
        // Player and timeline are both moved before events run, so nothing handled there sees them
        // disagree.
        player().scriptPosition(ms);
        timeline().setPosition(int(ms));
        QCoreApplication::processEvents();
    }
    void show()
    {
        window->resize(1280, 800);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }
    int count(const QString &op) const { return int(operations.count(op)); }
};

} // namespace purlo::test
