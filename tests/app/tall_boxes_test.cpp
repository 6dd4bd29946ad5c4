// The batch summary and the start-up's recovery notice, shown for real over
// lists of {1, 30, 300} lines: each box fits its screen's available height
// with its OK on screen, and a list too long for it scrolls inside it.

#include "app/entry.h"

#include "modal_box_poke.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/main_window.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace purlo;
using purlo::test::ModalBoxPoke;

namespace {

// Plain copies of how the box looked while open, so that the test can compare them after it has
// closed. If no box was seen, `shown` stays false and the rectangles stay empty.
struct Seen
{
    bool shown = false;
    QRect box;
    QRect room;
    QRect ok;
    bool ok_visible = false;
    bool scrolls = false;
};

// Shows what `show_box` opens, looks at it once it is on screen, and presses its OK.
Seen look_at_box(const std::function<void()> &show_box)
{
    Seen seen;
    ModalBoxPoke poke([&seen](QMessageBox *box) {
        // A box that is not yet visible is left for a later call, and `shown` keeps a further call
        // from overwriting the first look.
        if (!box->isVisible() || seen.shown)
            return;
        seen.shown = true;
        seen.box = box->frameGeometry();
        seen.room = box->screen()->availableGeometry();
        for (QAbstractButton *b : box->buttons()) {
            if (box->standardButton(b) != QMessageBox::Ok)
                continue;
            seen.ok_visible = b->isVisible();
            // In global coordinates, as frameGeometry() is, so that the test can ask whether the
            // frame contains the button.
            seen.ok = QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
        }
        // A vertical maximum of 0 means that the content fits; one visible area with more than
        // that counts as scrolling.
        for (QScrollArea *area : box->findChildren<QScrollArea *>())
            seen.scrolls |= area->isVisible() && area->verticalScrollBar()->maximum() > 0;
        // The click closes the box, so it comes after all the readings.
        for (QAbstractButton *b : box->buttons())
            if (box->standardButton(b) == QMessageBox::Ok)
                b->click();
    });
    show_box();
    poke.stop();
    return seen;
}

struct ShownWindow
{
    std::unique_ptr<MainWindow> window;
    ShownWindow()
    {
        WindowSeams seams = WindowSeams::scripted();
        // Real dialogs replace the scripted ones, since the test measures actual boxes. The swap
        // has to come before the window is built from these seams.
        seams.dialogs = std::make_shared<RealWindowDialogs>();
        seams.tray_available = [] { return false; };
        window = std::make_unique<MainWindow>(false, seams);
        _show_startup_window(*window, false);
    }
};

} // namespace

TEST(App_TallBoxes, TheBatchSummaryAndTheRecoveryNoticeFitTheScreenAndScrollTheirLists)
{
    ShownWindow shown;
    MainWindow &w = *shown.window;
    // One line must not scroll and 300 must; 30 may do either, as that depends on the height of
    // the screen.
    for (const int lines : {1, 30, 300}) {
        SCOPED_TRACE(lines);
        QList<BatchExportEntry> completed;
        QStringList steps;
        for (int i = 0; i < lines; ++i) {
            const QString stem = QStringLiteral("/videos/batch/clip_%1").arg(i + 1);
            completed.append({BatchJob{stem + ".mp4", stem + ".srt"}, stem + "_1.mp4",
                              stem + "_1.srt"});
            steps << QStringLiteral("Put back %1.srt, which an export that did not finish was "
                                    "replacing.")
                         .arg(stem);
        }
        const std::function<void()> boxes[] = {
            [&] {
                w.batchExport()._show_batch_summary_popup(
                    QStringLiteral("Batch export complete."), completed, {}, lines, lines, 12.0,
                    std::nullopt);
            },
            [&] { _tell_earlier_run_recovery(w, steps); },
        };
        for (const auto &show_box : boxes) {
            const Seen seen = look_at_box(show_box);
            // Without this stop, the three geometry checks below would hold even for empty
            // rectangles: height 0 <= 0, top 0 >= 0 and bottom -1 <= -1.
            ASSERT_TRUE(seen.shown);
            EXPECT_LE(seen.box.height(), seen.room.height());
            // A box can be short enough and still hang off an edge, so both edges are checked too.
            EXPECT_GE(seen.box.top(), seen.room.top());
            EXPECT_LE(seen.box.bottom(), seen.room.bottom());
            EXPECT_TRUE(seen.ok_visible);
            EXPECT_TRUE(seen.box.contains(seen.ok)) << seen.ok.y() << " in " << seen.box.y();
            if (lines == 300) {
                EXPECT_TRUE(seen.scrolls);
            } else if (lines == 1) {
                EXPECT_FALSE(seen.scrolls);
            }
        }
    }
}
