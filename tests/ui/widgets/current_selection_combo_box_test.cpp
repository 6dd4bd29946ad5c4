/*
 * Opens the popup of a shown combo box and checks, through its view, which row is current and how
 * far down the visible area that row lies. A test with items fills the box, sets the current
 * index, shows the box and then calls showPopup; the view's current row is polled for up to two
 * seconds before a position is measured. Two helpers serve the tests: one fills the box, the other
 * turns a row into a relative height.
 */
#include "ui/widgets/current_selection_combo_box.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using purlo::CurrentSelectionComboBox;

namespace {

void fill(CurrentSelectionComboBox &box, int count)
{
    for (int i = 0; i < count; ++i)
        box.addItem(QStringLiteral("Language %1").arg(i));
}

// The row's centre relative to the visible area, 0 at the top and 1 at the bottom.
double row_position(CurrentSelectionComboBox &box, int row)
{
    QAbstractItemView *view = box.view();
    const QRect rect = view->visualRect(box.model()->index(row, 0));
    // QRect::center() is a whole pixel, so 0.5 takes it to the pixel's middle. A row scrolled out
    // of sight gives a value below 0 or above 1.
    return (rect.center().y() + 0.5) / double(view->viewport()->height());
}

} // namespace

TEST(Widgets_CurrentSelectionComboBox, OpensWithTheCurrentItemCurrentAndCentred)
{
    CurrentSelectionComboBox box;
    fill(box, 120);
    box.setMaxVisibleItems(10);
    box.setCurrentIndex(60);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.view()->currentIndex().row() == 60; }, 2000));
    QTest::qWait(50);
    // With ten rows visible a row is about 0.1 of the height, so the tolerance allows about a row
    // and a half either way.
    EXPECT_NEAR(row_position(box, 60), 0.5, 0.15);
    box.hidePopup();
}

TEST(Widgets_CurrentSelectionComboBox, ItemsNearTheEndsAreShownAsFarAsTheListScrolls)
{
    struct Case
    {
        // Rows 0 and 119 must sit at the ends of the scroll range; 2 and 117 need just be visible.
        int row;
        bool at_top;
        bool at_bottom;
    } cases[] = {{0, true, false}, {2, false, false}, {117, false, false}, {119, false, true}};
    for (const Case &c : cases) {
        CurrentSelectionComboBox box;
        fill(box, 120);
        box.setMaxVisibleItems(10);
        box.setCurrentIndex(c.row);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        box.showPopup();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return box.view()->currentIndex().row() == c.row; }, 2000));
        QTest::qWait(20);
        QScrollBar *bar = box.view()->verticalScrollBar();
        const double pos = row_position(box, c.row);
        EXPECT_GT(pos, 0.0) << c.row;
        EXPECT_LT(pos, 1.0) << c.row;
        if (c.at_top) {
            EXPECT_EQ(bar->value(), bar->minimum()) << c.row;
        }
        if (c.at_bottom) {
            EXPECT_EQ(bar->value(), bar->maximum()) << c.row;
        }
        box.hidePopup();
    }
}

TEST(Widgets_CurrentSelectionComboBox, EscapeAfterMovingTheHighlightKeepsTheChoice)
{
    CurrentSelectionComboBox box;
    fill(box, 80);
    box.setMaxVisibleItems(10);
    box.setCurrentIndex(40);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.view()->currentIndex().row() == 40; }, 2000));
    QTest::keyClick(box.view(), Qt::Key_Down);
    QTest::keyClick(box.view(), Qt::Key_Down);
    EXPECT_EQ(box.view()->currentIndex().row(), 42);
    QTest::keyClick(box.view(), Qt::Key_Escape);
    EXPECT_EQ(box.currentIndex(), 40);
    // The arrow keys moved the view to 42 without touching the box; reopening must start from 40
    // again, not from where the highlight was left.
    box.showPopup();
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.view()->currentIndex().row() == 40; }, 2000));
    box.hidePopup();
}

TEST(Widgets_CurrentSelectionComboBox, NoCurrentItemOpensNormally)
{
    CurrentSelectionComboBox box;
    box.show();
    box.showPopup();
    QTest::qWait(20);
    EXPECT_EQ(box.currentIndex(), -1);
    box.hidePopup();
}
