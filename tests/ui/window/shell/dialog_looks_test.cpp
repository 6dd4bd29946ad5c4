#include "window_fixture.h"

#include "services/icons.h"
#include "ui/window/batch/batch_list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace purlo;
using namespace purlo::test;

namespace {

// What a box looked like while it was open.
struct SeenBox
{
    bool seen = false;
    QString title;
    QString text;
    QImage window_icon;
    QImage icon_pixmap;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextInteractionFlags interaction;
    int text_width = 0;
    int label_width = 0;
    QStringList buttons_with_icons;
};

QImage image_of(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage();
}

// Runs `open` (which blocks in the box's modal loop); a timer looks at the
// box once it is shown and closes it. A box that never comes fails the test
// instead of leaving the loop running.
SeenBox open_and_look(const std::function<void()> &open)
{
    SeenBox seen;
    int ticks = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++ticks;
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (ticks > 500)
                poll.stop();
            return;
        }
        seen.seen = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.window_icon = image_of(box->windowIcon());
        seen.icon_pixmap = box->iconPixmap().toImage();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            seen.text_width = label->minimumWidth();
            seen.label_width = label->width();
            seen.interaction = label->textInteractionFlags();
        }
        for (QAbstractButton *b : box->buttons())
            if (!b->icon().isNull())
                seen.buttons_with_icons << b->text();
        poll.stop();
        box->done(QMessageBox::Ok);
    });
    poll.start();
    open();
    return seen;
}

} // namespace

// The window's notices and the install warnings come in the program's look:
// its icon, the purple "i" or the warning sign, a width fitted to the text,
// and outside text shown as it is.
TEST(Shell_DialogLooks, NoticesAndInstallWarningsHaveTheProgramsLook)
{
    RealWindowDialogs dialogs;
    QWidget parent;
    const QImage program_icon = image_of(app_icon());
    const QImage purple_i = _purple_info_icon_pixmap().toImage();
    ASSERT_FALSE(program_icon.isNull());
    ASSERT_FALSE(purple_i.isNull());

    struct Case
    {
        const char *name;
        bool warning;
        QString text;
    };
    const QString long_path = QStringLiteral("Added 2 new word(s) to:\n/home/user/") +
                              QString(QStringLiteral("very long folder/")).repeated(12) +
                              QStringLiteral("<b>words</b>.txt");
    const std::vector<Case> cases{
        {"short notice", false, QStringLiteral("Select a batch job to remove.")},
        {"notice with a long path", false, long_path},
        {"install warning", true,
         QStringLiteral("Installation failed.\n\nSee log: /tmp/<i>install</i>.log")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SeenBox seen = open_and_look([&] {
            if (c.warning)
                dialogs.featureWarning(&parent, QStringLiteral("Title"), c.text);
            else
                dialogs.information(&parent, QStringLiteral("Title"), c.text, QMessageBox::Ok,
                                    QMessageBox::NoButton);
        });
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.title, QStringLiteral("Title"));
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.window_icon, program_icon);
        if (c.warning) {
            EXPECT_EQ(seen.icon, QMessageBox::Warning);
            EXPECT_GE(seen.text_width, 560);
            EXPECT_EQ(seen.interaction, Qt::TextSelectableByMouse);
        } else {
            EXPECT_EQ(seen.icon_pixmap, purple_i);
            EXPECT_GE(seen.text_width, 340);
        }
        EXPECT_LE(seen.text_width, 760);
        // The text is laid out at its fitted width.
        EXPECT_GE(seen.label_width, seen.text_width);
        EXPECT_LE(seen.label_width, 760);
    }
}

// Through the window: a notice of the batch list reaches the user in that look.
TEST(Shell_DialogLooks, TheWindowsNoticeThroughTheRealSeam)
{
    WindowSeams seams = WindowSeams::scripted();
    seams.dialogs = std::make_shared<RealWindowDialogs>();
    seams.tray_available = [] { return false; };
    MainWindow w(false, seams);
    const SeenBox seen = open_and_look([&] { w.batchList().remove_selected_batch(); });
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, QStringLiteral("Batch jobs"));
    EXPECT_EQ(seen.text, QStringLiteral("Select a batch job to remove."));
    EXPECT_EQ(seen.icon_pixmap, _purple_info_icon_pixmap().toImage());
    EXPECT_EQ(seen.window_icon, image_of(app_icon()));
    EXPECT_GE(seen.text_width, 340);
    EXPECT_LE(seen.text_width, 760);
}

namespace {

// The look of a desktop whose dialog buttons carry icons (a check mark on
// OK), as most Linux desktops have it.
class IconButtonsStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

// On such a desktop the window's notices still show plain text buttons: no
// glyph on OK.
TEST(Shell_DialogLooks, NoticeButtonsCarryNoIcons)
{
    const QString before = QApplication::style()->name();
    QApplication::setStyle(new IconButtonsStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    {
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = std::make_shared<RealWindowDialogs>();
        seams.tray_available = [] { return false; };
        MainWindow w(false, seams);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        const SeenBox seen = open_and_look([&] { w.batchList().remove_selected_batch(); });
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.buttons_with_icons, QStringList());
    }
    QApplication::setStyle(QStyleFactory::create(before));
}

// The Replace question keeps clear room between the end of its longest line
// and its right edge, however long the paths it names.
TEST(Shell_DialogLooks, AQuestionsTextKeepsOffTheRightEdge)
{
    RealWindowDialogs dialogs;
    QWidget parent;
    const QString text =
        QStringLiteral("These output files already exist:\n\n- /tmp/media/clip_1.mp4\n"
                       "- /tmp/media/clip_1.srt\n\nReplace them?");
    int gap = -1;
    QTimer poll;
    poll.setInterval(20);
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (++ticks > 500)
                poll.stop();
            return;
        }
        poll.stop();
        QLabel *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (label) {
            // The rightmost inked column of the text, against the box's edge.
            const QImage look = label->grab().toImage();
            const QColor paper = look.pixelColor(0, 0);
            int right = -1;
            for (int x = look.width() - 1; x >= 0 && right < 0; --x)
                for (int y = 0; y < look.height(); ++y)
                    if (look.pixelColor(x, y) != paper) {
                        right = x;
                        break;
                    }
            gap = box->width() - (label->mapTo(box, QPoint(right, 0)).x() + 1);
        }
        box->done(QMessageBox::No);
    });
    poll.start();
    const auto answer = dialogs.question(&parent, QStringLiteral("Replace existing files?"), text,
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_GE(gap, 24) << "the text ends " << gap << " px from the box's right edge";
}
