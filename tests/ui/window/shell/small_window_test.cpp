#include "window_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWindow>

#include <gtest/gtest.h>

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
