/*
 * Sends key clicks to the focused timeline of a shown window and checks, through the window's
 * probe, which wiring operation each one triggers. A table pairs a key and its modifiers with the
 * expected operation name, arguments included.
 */
#include "window_fixture.h"

#include "ui/widgets/cut_timeline.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Shell_Wiring, ShortcutsReachTheirOperationOnce)
{
    ShellWindow s;
    MainWindow &w = s.w();
    w.resize(1280, 800);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.ui().timeline->setFocus();
    w._update_setup_buttons();
    struct Key
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *op;
    };
    const std::vector<Key> keys{
        {Qt::Key_Space, Qt::NoModifier, "toggle_play"},
        {Qt::Key_A, Qt::NoModifier, "_on_marker_start_triggered"},
        {Qt::Key_B, Qt::NoModifier, "_on_marker_end_triggered"},
        {Qt::Key_C, Qt::NoModifier, "_on_marker_add_triggered"},
        {Qt::Key_Delete, Qt::NoModifier, "delete_selected_timeline_range"},
        {Qt::Key_Plus, Qt::ControlModifier, "_zoom_timeline(1)"},
        {Qt::Key_Equal, Qt::ControlModifier, "_zoom_timeline(1)"},
        {Qt::Key_Minus, Qt::ControlModifier, "_zoom_timeline(-1)"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "_pan_timeline(-1)"},
        {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "_pan_timeline(1)"},
    };
    for (const Key &k : keys) {
        // Emptied before every key, so the counts below belong to this key press alone.
        s.probe->clear();
        QTest::keyClick(w.ui().timeline, k.key, k.mods);
        EXPECT_EQ(s.probe->count(QString::fromLatin1(k.op)), 1) << k.op;
        // The count above catches a shortcut that is dead or fires twice; the total here also
        // catches a second, different operation set off by the same key.
        EXPECT_EQ(s.probe->wiringOperations().size(), 1)
            << k.op << ": " << s.probe->wiringOperations().join(QStringLiteral(", ")).toStdString();
    }
}
