#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

using namespace purlo;
using namespace purlo::test;

namespace {

QString screenshot_dir()
{
    const QString dir =
        QString::fromLocal8Bit(qgetenv("PURLO_TEST_BUILD_BIN")) + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    return dir;
}

int widest_line(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

bool really_visible(QWidget *widget, QWidget *window)
{
    return widget->isVisibleTo(window) && widget->width() > 0 && widget->height() > 0;
}

// Every visible button or label whose text does not fit the room its style
// gives the text, as "class 'text': needs N, has M".
QStringList clipped_texts(QWidget *window)
{
    QStringList out;
    const auto report = [&out](QWidget *w, const QString &text, int needs, int has) {
        if (needs > has)
            out << QStringLiteral("%1 '%2': needs %3, has %4")
                       .arg(QString::fromLatin1(w->metaObject()->className()), text)
                       .arg(needs)
                       .arg(has);
    };
    for (auto *b : window->findChildren<QPushButton *>()) {
        if (!really_visible(b, window) || b->text().isEmpty())
            continue;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        report(b, b->text(), widest_line(b->fontMetrics(), b->text()), room.width());
    }
    for (auto *b : window->findChildren<QCheckBox *>()) {
        if (!really_visible(b, window) || b->text().isEmpty())
            continue;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
        report(b, b->text(), widest_line(b->fontMetrics(), b->text()), room.width());
    }
    for (auto *b : window->findChildren<QToolButton *>()) {
        if (!really_visible(b, window) || b->text().isEmpty() ||
            b->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        report(b, b->text(), widest_line(b->fontMetrics(), b->text()), b->contentsRect().width());
    }
    for (auto *l : window->findChildren<QLabel *>()) {
        if (!really_visible(l, window) || l->text().isEmpty() || l->wordWrap())
            continue;
        QString text = l->text();
        if (l->textFormat() == Qt::RichText ||
            (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
            QTextDocument doc;
            doc.setHtml(text);
            text = doc.toPlainText();
        }
        report(l, text, widest_line(l->fontMetrics(), text), l->contentsRect().width());
    }
    return out;
}

// Where the main column lies, in window coordinates, if it leaves the window:
// it starts at the window's left edge or right of it, and ends inside the
// window unless the columns scroll (a window narrower than they need).
QString main_column_outside(MainWindow &w)
{
    QWidget *left = w.ui().single_file_drop_area;
    const QRect r(left->mapTo(&w, QPoint(0, 0)), left->size());
    auto *frame = qobject_cast<QScrollArea *>(w.centralWidget());
    const bool scrolls = frame && frame->horizontalScrollBar()->maximum() > 0;
    if (r.left() < 0 || r.width() <= 0 || (!scrolls && r.right() >= w.width()))
        return QStringLiteral("main column at x %1, width %2 in a %3 px window")
            .arg(r.left())
            .arg(r.width())
            .arg(w.width());
    return {};
}

// Clicks the toggle and, while the animation runs and after it, checks that
// the main column stays inside the window.
void toggle_and_watch(MainWindow &w, const char *what)
{
    QToolButton *toggle = w.state().splitter_toggle_btn;
    ASSERT_TRUE(toggle && toggle->isVisible()) << what;
    QTest::mouseClick(toggle, Qt::LeftButton);
    int ticks = 0;
    while (w.state()._splitter_animating && ticks < 400) {
        QTest::qWait(15);
        ++ticks;
        EXPECT_EQ(main_column_outside(w), QString()) << what << " during the animation";
    }
    ASSERT_FALSE(w.state()._splitter_animating) << what;
    QTest::qWait(50);
    EXPECT_EQ(main_column_outside(w), QString()) << what << " after the animation";
    EXPECT_EQ(clipped_texts(&w), QStringList()) << what;
}

} // namespace

// At its minimum size and above, the shown window holds every text of its
// buttons and labels, and the main column never leaves the window, however
// the right panel is collapsed and expanded. The test screen (800 x 600) is
// narrower than the columns need: the window keeps to it and the columns
// scroll.
TEST(Shell_SmallWindow, TextsFitAndTheMainColumnStaysInside)
{
    ShellWindow s;
    MainWindow &w = s.w();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QSize minimum = w.minimumSize().expandedTo(w.minimumSizeHint());
    // Never wider or taller than the screen it is on.
    const QSize screen = w.screen()->availableGeometry().size();
    EXPECT_LE(minimum.width(), screen.width());
    EXPECT_LE(minimum.height(), screen.height());
    struct Size
    {
        const char *name;
        QSize size;
        // Set on the native window, as a platform without a window manager
        // or a smaller screen does, below the window's minimum.
        bool imposed;
    };
    for (const Size &size :
         {Size{"minimum", minimum, false}, Size{"1024x700", QSize(1024, 700), false},
          Size{"1600x1000", QSize(1600, 1000), false},
          Size{"1024x700_imposed", QSize(1024, 700), true}}) {
        SCOPED_TRACE(size.name);
        w.resize(size.size);
        if (size.imposed)
            w.windowHandle()->resize(size.size);
        QTest::qWait(150);
        if (size.imposed)
            ASSERT_EQ(w.size(), size.size);
        else
            ASSERT_EQ(w.size(), size.size.expandedTo(minimum));
        EXPECT_EQ(clipped_texts(&w), QStringList());
        EXPECT_EQ(main_column_outside(w), QString());
        w.grab().save(
            QDir(screenshot_dir())
                .filePath(QStringLiteral("small_window_%1.png").arg(QLatin1String(size.name))));

        const QList<int> before = w.state().main_splitter->sizes();
        toggle_and_watch(w, "collapse");
        const QList<int> collapsed = w.state().main_splitter->sizes();
        EXPECT_EQ(collapsed.value(1), 0);
        EXPECT_EQ(collapsed.value(0) + 18, w.state().main_splitter->width());
        w.grab().save(
            QDir(screenshot_dir())
                .filePath(
                    QStringLiteral("small_window_%1_collapsed.png").arg(QLatin1String(size.name))));
        toggle_and_watch(w, "expand");
        // The saved proportion comes back.
        const QList<int> after = w.state().main_splitter->sizes();
        EXPECT_NEAR(after.value(0), before.value(0), 2);
        EXPECT_NEAR(after.value(1), before.value(1), 2);
    }
}

namespace {

// Every control of both columns the user can see or work, with a name.
QList<QWidget *> column_controls(MainWindow &w)
{
    QList<QWidget *> out;
    for (QWidget *column : {w.state().main_splitter->widget(0), w.state().main_splitter->widget(1)})
        for (QWidget *c : column->findChildren<QWidget *>()) {
            const bool control = qobject_cast<QAbstractButton *>(c) || qobject_cast<QLabel *>(c) ||
                                 c->inherits("QLineEdit") || c->inherits("QComboBox") ||
                                 c->inherits("QListWidget") || c->inherits("QProgressBar");
            if (control && really_visible(c, &w))
                out << c;
        }
    return out;
}

QString control_name(QWidget *c)
{
    QString text;
    if (auto *b = qobject_cast<QAbstractButton *>(c))
        text = b->text();
    else if (auto *l = qobject_cast<QLabel *>(c))
        text = l->text().left(30);
    return QString::fromLatin1(c->metaObject()->className()) + QLatin1Char('#') + c->objectName() +
           QLatin1Char(' ') + text;
}

// The controls that cannot be brought whole into view: scrolled to, each
// must lie inside the frame's viewport and inside every widget around it.
QStringList unreachable_controls(MainWindow &w)
{
    auto *frame = qobject_cast<QScrollArea *>(w.centralWidget());
    if (!frame)
        return {QStringLiteral("no scrolling frame")};
    QStringList out;
    for (QWidget *c : column_controls(w)) {
        frame->ensureWidgetVisible(c, 0, 0);
        QCoreApplication::processEvents();
        const QRect in_view(c->mapTo(frame->viewport(), QPoint(0, 0)), c->size());
        bool clipped = !frame->viewport()->rect().contains(in_view);
        for (QWidget *p = c->parentWidget(); p && p != frame->viewport() && !clipped;
             p = p->parentWidget())
            clipped = !QRect(QPoint(0, 0), p->size())
                           .contains(QRect(c->mapTo(p, QPoint(0, 0)), c->size()));
        if (clipped)
            out << QStringLiteral("%1 at %2,%3 %4x%5 (view %6x%7, bars %8 %9)")
                       .arg(control_name(c))
                       .arg(in_view.x())
                       .arg(in_view.y())
                       .arg(in_view.width())
                       .arg(in_view.height())
                       .arg(frame->viewport()->width())
                       .arg(frame->viewport()->height())
                       .arg(frame->horizontalScrollBar()->maximum())
                       .arg(frame->verticalScrollBar()->maximum());
    }
    frame->horizontalScrollBar()->setValue(0);
    frame->verticalScrollBar()->setValue(0);
    return out;
}

double luminance(const QImage &image, const QRect &r)
{
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
            ++n;
        }
    return n ? sum / n : 0;
}

} // namespace

// At 1024 x 700, 1280 x 800 and 1600 x 1000, after the start, after a
// collapse and expansion of the right panel and after Reset All, every
// control of both columns is in view or brought into it by the scroll bars;
// a shown bar's handle reads as the part to drag (darker than its groove)
// and moves the view its own way; the split at each width is the one a
// fresh window has there, whatever came before.
TEST(Shell_SmallWindow, EveryControlIsReachableAndTheSplitFollowsTheWidth)
{
    const QList<QSize> sizes{QSize(1024, 700), QSize(1280, 800), QSize(1600, 1000)};
    QMap<int, QList<int>> fresh_split;
    for (const QSize &size : sizes) {
        ShellWindow fresh;
        fresh.w().resize(size);
        fresh.w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh.w()));
        QTest::qWait(150);
        fresh_split[size.width()] = fresh.w().state().main_splitter->sizes();
    }
    // 3 : 2 where both columns have more than their minimum.
    EXPECT_NEAR(fresh_split[1600].value(0) * 2, fresh_split[1600].value(1) * 3, 5);

    ShellWindow s;
    s.probe->run_operations = true;
    MainWindow &w = s.w();
    w.resize(sizes.first());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto *frame = qobject_cast<QScrollArea *>(w.centralWidget());
    ASSERT_TRUE(frame);
    enum class Step { Start, CollapseExpand, ResetAll };
    for (const Step step : {Step::Start, Step::CollapseExpand, Step::ResetAll}) {
        for (const QSize &size : sizes) {
            const std::string where = std::to_string(size.width()) + "x" +
                                      std::to_string(size.height()) + " after step " +
                                      std::to_string(int(step));
            SCOPED_TRACE(where);
            w.resize(size);
            QTest::qWait(100);
            if (step == Step::CollapseExpand) {
                toggle_and_watch(w, "collapse");
                toggle_and_watch(w, "expand");
            } else if (step == Step::ResetAll) {
                QTest::mouseClick(w.ui().btn_reset, Qt::LeftButton);
                QTest::qWait(300);
            }
            EXPECT_EQ(unreachable_controls(w), QStringList());

            QScrollBar *bar = frame->horizontalScrollBar();
            const bool needed = w.state().main_splitter->width() > frame->viewport()->width();
            EXPECT_EQ(bar->isVisible(), needed);
            EXPECT_EQ(bar->isVisible() && bar->maximum() > 0, needed);
            if (needed) {
                // The handle stands out from the groove, darker.
                QStyleOptionSlider opt;
                opt.initFrom(bar);
                opt.orientation = Qt::Horizontal;
                opt.minimum = bar->minimum();
                opt.maximum = bar->maximum();
                opt.sliderPosition = opt.sliderValue = bar->value();
                opt.pageStep = bar->pageStep();
                opt.singleStep = bar->singleStep();
                const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt,
                                                                  QStyle::SC_ScrollBarSlider, bar);
                const QImage look = bar->grab().toImage();
                ASSERT_LT(handle.right() + 6, look.width());
                const QRect inside = handle.adjusted(4, 4, -4, -4);
                const QRect groove(handle.right() + 2, inside.top(),
                                   look.width() - handle.right() - 4, inside.height());
                EXPECT_LT(luminance(look, inside) + 40, luminance(look, groove));
                // Moving the handle right brings the right column's end in.
                QWidget *end = w.ui().btn_export;
                const int before = end->mapTo(frame->viewport(), QPoint(0, 0)).x();
                QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
                QTest::mouseMove(bar, handle.center() + QPoint(bar->width(), 0));
                QTest::mouseRelease(bar, Qt::LeftButton, {},
                                    handle.center() + QPoint(bar->width(), 0));
                EXPECT_EQ(bar->value(), bar->maximum());
                EXPECT_LT(end->mapTo(frame->viewport(), QPoint(0, 0)).x(), before);
                EXPECT_LE(end->mapTo(frame->viewport(), QPoint(0, 0)).x() + end->width(),
                          frame->viewport()->width());
                bar->setValue(0);
            }
            const QList<int> split = w.state().main_splitter->sizes();
            EXPECT_NEAR(split.value(0), fresh_split[size.width()].value(0), 2);
            EXPECT_NEAR(split.value(1), fresh_split[size.width()].value(1), 2);
            w.grab().save(QDir(screenshot_dir())
                              .filePath(QStringLiteral("reachable_%1x%2_step%3.png")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(int(step))));
        }
    }
}

// The controls of the batch and Export groups keep clear of the groups'
// borders, rounded at 10 px: none sits on a corner's curve.
TEST(Shell_SmallWindow, GroupContentsKeepClearOfTheBorders)
{
    ShellWindow s;
    MainWindow &w = s.w();
    w.resize(1600, 1000);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(100);
    int checked = 0;
    for (QGroupBox *group : w.findChildren<QGroupBox *>()) {
        if (!really_visible(group, &w))
            continue;
        SCOPED_TRACE(group->title().toStdString());
        // The border runs 10 px below the group's top (its title sits on it).
        const QRect frame = group->rect().adjusted(0, 10, 0, 0);
        for (QWidget *c : group->findChildren<QWidget *>()) {
            if (!really_visible(c, &w) || c->parentWidget() != group)
                continue;
            const QRect r(c->mapTo(group, QPoint(0, 0)), c->size());
            EXPECT_GE(r.left() - frame.left(), 12) << control_name(c).toStdString();
            EXPECT_GE(frame.right() - r.right(), 12) << control_name(c).toStdString();
            EXPECT_GE(frame.bottom() - r.bottom(), 12) << control_name(c).toStdString();
            EXPECT_GE(r.top() - frame.top(), 12) << control_name(c).toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 5);
}

namespace {

// The info buttons of the right column, in the order Tab reaches them.
QList<QToolButton *> info_buttons(MainWindow &w)
{
    QList<QToolButton *> out;
    for (QToolButton *b : w.state().main_splitter->widget(1)->findChildren<QToolButton *>())
        if (b->objectName() == QLatin1String("infoBtn") && really_visible(b, &w))
            out << b;
    std::sort(out.begin(), out.end(), [&w](QToolButton *a, QToolButton *b) {
        return a->mapTo(&w, QPoint(0, 0)).y() < b->mapTo(&w, QPoint(0, 0)).y();
    });
    return out;
}

// How far right of the frame's view `c` ends (0 when it is in view).
int past_right_edge(QScrollArea *frame, QWidget *c)
{
    const int right = c->mapTo(frame->viewport(), QPoint(c->width(), 0)).x();
    return std::max(0, right - frame->viewport()->width());
}

void wheel(QWidget *target, QPoint at, int delta, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
    QCoreApplication::processEvents();
}

} // namespace

// At 1024 x 700 and 1100 x 700, as the window starts, after ">" then "<",
// after Reset All and after both, the right column can be reached: scrolled
// all the way, Export Batch and the last info button end inside the view;
// Tab onto an info button out of view brings it into view; the wheel with
// Shift, and without it where nothing scrolls up and down, moves the view
// sideways.
TEST(Shell_SmallWindow, TheRightColumnCanBeReachedAfterTogglesAndReset)
{
    enum Step { None, Toggle, Reset, ToggleReset };
    for (const QSize size : {QSize(1024, 700), QSize(1100, 700)})
        for (const Step step : {None, Toggle, Reset, ToggleReset}) {
            SCOPED_TRACE(testing::Message()
                         << size.width() << "x" << size.height() << " step " << int(step));
            ShellWindow s;
            s.probe->run_operations = true;
            MainWindow &w = s.w();
            w.resize(size);
            w.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
            QTest::qWait(150);
            if (step == Toggle || step == ToggleReset) {
                toggle_and_watch(w, "collapse");
                toggle_and_watch(w, "expand");
            }
            if (step == Reset || step == ToggleReset) {
                QTest::mouseClick(w.ui().btn_reset, Qt::LeftButton);
                QTest::qWait(300);
            }
            auto *frame = qobject_cast<QScrollArea *>(w.centralWidget());
            ASSERT_TRUE(frame);
            QScrollBar *bar = frame->horizontalScrollBar();
            const QList<QToolButton *> infos = info_buttons(w);
            ASSERT_GE(infos.size(), 4);
            QWidget *export_batch = w.ui().btn_export_batch;
            ASSERT_GT(past_right_edge(frame, infos.last()), 0) << "the test needs a narrow view";

            // The scroll range reaches the right column's end.
            EXPECT_TRUE(bar->isVisible());
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            EXPECT_EQ(past_right_edge(frame, export_batch), 0);
            EXPECT_EQ(past_right_edge(frame, infos.last()), 0);
            bar->setValue(0);
            QCoreApplication::processEvents();

            // Shift and the wheel over the right column move the view right
            // (the event as it reaches the frame: one sent to a control is
            // not passed on to its parents).
            QWidget *over = frame->viewport();
            wheel(over, QPoint(5, 5), -120, Qt::ShiftModifier);
            EXPECT_GT(bar->value(), 0) << "Shift+wheel";
            bar->setValue(0);
            if (frame->verticalScrollBar()->maximum() == 0) {
                wheel(over, QPoint(5, 5), -120, Qt::NoModifier);
                EXPECT_GT(bar->value(), 0) << "wheel with nothing to scroll up and down";
                bar->setValue(0);
            }
            QCoreApplication::processEvents();

            // Tab from the control before the first info button onto it.
            QWidget *before = w.ui().in_out_video;
            before->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            bar->setValue(0);
            QCoreApplication::processEvents();
            for (int i = 0; i < 40 && QApplication::focusWidget() != infos.first(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QTest::qWait(10);
            }
            ASSERT_EQ(QApplication::focusWidget(), infos.first());
            EXPECT_EQ(past_right_edge(frame, infos.first()), 0) << "Tab onto a hidden i";
            // Shift+Tab back from the Export button onto the last one.
            w.ui().btn_export->setFocus(Qt::TabFocusReason);
            bar->setValue(0);
            QCoreApplication::processEvents();
            for (int i = 0; i < 40 && QApplication::focusWidget() != infos.last(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                QTest::qWait(10);
            }
            ASSERT_EQ(QApplication::focusWidget(), infos.last())
                << QApplication::focusWidget()->metaObject()->className();
            EXPECT_EQ(past_right_edge(frame, infos.last()), 0) << "Shift+Tab onto a hidden i";
        }
}
