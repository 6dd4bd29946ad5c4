/*
 * Checks the message boxes at three levels: the measured text width, the box fitted to that width,
 * and the dialogs as a user meets them. The info and warning dialogs block until they are closed,
 * so a test first queues a callback with when_shown, then opens the dialog, and the callback
 * inspects and closes it from inside the modal loop. Values read there are captured by reference
 * and compared after the dialog call has returned. The other tests build a QMessageBox directly
 * and never enter a modal loop.
 */
#include "services/message_boxes.h"

#include "model/app_constants.h"

#include "focus_marks.h"
#include "modal_driver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::visible_top_level;
using purlo::test::when_shown;

namespace {

// Looks the text label up by the object name Qt gives it, since QMessageBox has no accessor for
// it. The result belongs to the box and must not be used after the box is gone, so the callbacks
// copy what they need out of it.
QLabel *main_label(QMessageBox *box)
{
    return box->findChild<QLabel *>("qt_msgbox_label");
}

// A text whose single line measures at least `px` in the box's font.
QString text_of_width(const QFontMetrics &metrics, int px)
{
    QString text;
    while (metrics.horizontalAdvance(text) < px)
        text += QStringLiteral("word ");
    return text.trimmed();
}

} // namespace

TEST(Services_MessageBoxes, TextWidthMeasuresPlainLines)
{
    QMessageBox box;
    // The expected widths are measured with the font of the same box that is passed to the
    // function, so the cases hold whichever font the system supplies.
    const QFontMetrics fm = box.fontMetrics();
    struct Case
    {
        QStringList texts;
        int min;
        int max;
        int expected;
    };
    // Texts without a visible character give the lower limit. Otherwise the widest line counts,
    // plus 28. A <br> joins its neighbours with a space while a real line break splits them, so
    // "Alpha<br>Beta" is measured as "Alpha Beta". Tags go before the split, or the one broken
    // over two lines would survive, and entities are measured as typed. In the last case the
    // limits cross, and the lower one, 600, wins over 500.
    const std::vector<Case> cases{
        {{"<b></b>"}, 300, 540, 300},
        {{" \t\n\u00a0 "}, 300, 540, 300},
        {{}, 123, 540, 123},
        {{"Alpha<br>Beta"}, 0, 5000, fm.horizontalAdvance("Alpha Beta") + 28},
        {{"Alpha\r\nBeta and more"}, 0, 5000, fm.horizontalAdvance("Beta and more") + 28},
        {{"  spaced \t  out  "}, 0, 5000, fm.horizontalAdvance("spaced out") + 28},
        {{"short", "a much longer second text"},
         0,
         5000,
         fm.horizontalAdvance("a much longer second text") + 28},
        {{"<a\nhref='x'>link</a> &mdash;"}, 0, 5000, fm.horizontalAdvance("link &mdash;") + 28},
        {{"anything at all"}, 600, 500, 600},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_message_box_text_width_for_content(&box, c.texts, c.min, c.max), c.expected)
            << c.texts.join("|").toStdString();
}

TEST(Services_MessageBoxes, InfoDialogIsFittedToItsText)
{
    QMessageBox probe;
    const QFontMetrics fm = probe.fontMetrics();
    struct Case
    {
        QString text;
        int text_width;
    };
    // Built from whole words, the text does not end exactly at 500, so its expected width is
    // measured again below instead of being computed from 500.
    const QString medium = text_of_width(fm, 500);
    // The three texts fall below, between and above the limits 340 and 760: "Done." is widened to
    // 340, the medium text keeps its own width plus 28, and the text of about 900 is held at 760
    // and has to wrap.
    const std::vector<Case> cases{
        {"Done.", 340},
        {medium, fm.horizontalAdvance(medium) + 28},
        {text_of_width(fm, 900), 760},
    };
    for (const Case &c : cases) {
        int label_width = 0;
        int buttons = 0;
        // Starts as the opposite of the expected value, so the check below passes only if the
        // callback really stored something.
        bool has_default = true;
        // Queued before the dialog opens, because show_info_dialog does not return until a button
        // is pressed. Capturing the locals by reference is sound here, as they are still in scope
        // while the modal loop runs.
        when_shown(visible_top_level<QMessageBox>(), [&](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            label_width = main_label(box)->minimumWidth();
            buttons = box->buttons().size();
            has_default = box->defaultButton() != nullptr;
            EXPECT_EQ(box->textFormat(), Qt::AutoText);
            EXPECT_FALSE(box->iconPixmap().isNull());
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(show_info_dialog(nullptr, "Notice", c.text), QMessageBox::Ok);
        EXPECT_EQ(label_width, c.text_width);
        EXPECT_EQ(buttons, 1);
        EXPECT_FALSE(has_default);
    }
}

TEST(Services_MessageBoxes, FittingSetsTheBoxMinimumWidth)
{
    // Qt sizes a shown box itself (within the screen), so the minimum is
    // checked before the box is shown.
    for (const auto &[px, text_width] : std::vector<std::pair<int, int>>{{50, 340}, {900, 760}}) {
        QMessageBox box;
        const QString text = text_of_width(box.fontMetrics(), px);
        box.setText(text);
        _fit_message_box_to_content(&box, {text}, 340, 760);
        EXPECT_EQ(main_label(&box)->minimumWidth(), text_width);
        // The box is 160 wider than its text: 340 gives 500 and 760 gives 920.
        EXPECT_EQ(box.minimumWidth(), text_width + 160);
    }
    QMessageBox narrow;
    narrow.setText("x");
    _fit_message_box_to_content(&narrow, {"x"}, 100, 200);
    // With a text width of at most 200 the sum would reach only 360, so 440 shows a lower bound on
    // the box itself that does not depend on the limits passed in.
    EXPECT_EQ(narrow.minimumWidth(), 440);
}

TEST(Services_MessageBoxes, EnterPressesTheDefaultNo)
{
    when_shown(visible_top_level<QMessageBox>(), [](QWidget *w) {
        // The key goes to the box, not to a button, so the box has to pick its default button by
        // itself. sendEvent delivers at once, which is why an event on the stack is enough.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    });
    EXPECT_EQ(show_info_dialog(nullptr, "Question", "Go on?", QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No),
              QMessageBox::No);
}

TEST(Services_MessageBoxes, WarningTextIsSelectableOnly)
{
    Qt::TextInteractionFlags flags;
    int label_width = 0;
    when_shown(visible_top_level<QMessageBox>(), [&](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        flags = main_label(box)->textInteractionFlags();
        label_width = main_label(box)->minimumWidth();
        // Checked inside the callback, while the box still exists.
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(show_warning_dialog(nullptr, "Install", "See <a href='x'>here</a>"), QMessageBox::Ok);
    // An exact comparison: had the label also kept Qt's flags for links, the anchor in the text
    // could be clicked and this would fail.
    EXPECT_EQ(flags, Qt::TextSelectableByMouse);
    // So short a text gets the lower limit, which is 560 for a warning against 340 for the info
    // dialog.
    EXPECT_EQ(label_width, 560);
}

TEST(Services_MessageBoxes, SummaryStyleSheetText)
{
    // The text is compared whole, so order counts too: dialog, title, detail, buttons, and the
    // caller's extra rule last. In a Qt style sheet the later of two equally specific rules wins,
    // so the extra rule can override those before it.
    EXPECT_EQ(_summary_popup_stylesheet("QDialog", "QLabel#t", "QLabel#d", "QLabel { x: y; }"),
              QString("\nQDialog {\n    background: #FFF8F0;\n}\n"
                      "QLabel#t {\n    color: #4E342E;\n    font-family: \"Trebuchet MS\";\n"
                      "    font-size: 16pt;\n    font-weight: bold;\n    margin: 0px;\n"
                      "    padding: 0px;\n}\n"
                      "QLabel#d {\n    color: #4E342E;\n    background: #F9F5EB;\n"
                      "    border: 1px solid #D7CCC8;\n    border-radius: 6px;\n"
                      "    font-family: \"Trebuchet MS\";\n    font-size: 10pt;\n"
                      "    margin: 4px 0px 0px 0px;\n    padding: 8px;\n}\n"
                      "QPushButton {\n    background: #8B5A2B;\n    color: #F9F5EB;\n"
                      "    border: none;\n    border-radius: 8px;\n"
                      "    font-family: \"Trebuchet MS\";\n    font-size: 10pt;\n"
                      "    padding: 6px 14px;\n    min-width: 72px;\n}\n"
                      "QPushButton:hover {\n    background: #A97C50;\n}\n"
                      "QPushButton:pressed {\n    background: #6D4C41;\n}\n"
                      "QLabel { x: y; }\n"));
}

TEST(Services_MessageBoxes, SummaryBoxLook)
{
    QMessageBox box;
    // Switched on first, so that finding it off below proves that the styling cleared it.
    box.setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    _style_summary_message_box(&box);
    box.setText("<b>Batch finished</b>");
    // Set after the styling: the style sheet selects the informative label by object name, so it
    // also reaches a label that is created later.
    box.setInformativeText("3 files");
    EXPECT_EQ(box.font().family(), "Trebuchet MS");
    EXPECT_EQ(box.font().pointSize(), 10);
    EXPECT_EQ(box.textFormat(), Qt::RichText);
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_TRUE(box.styleSheet().contains("QLabel#qt_msgbox_informativelabel {"));
    EXPECT_FALSE(box.iconPixmap().isNull());

    // Fitting handles both labels, the informative one included.
    _fit_message_box_to_content(&box, {box.text(), box.informativeText()}, 480, 720);
    const auto *info = box.findChild<QLabel *>("qt_msgbox_informativelabel");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->minimumWidth(), 480);
    EXPECT_TRUE(info->wordWrap());
    EXPECT_EQ(info->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // Both texts are short, so the lower limit 480 applies, and 480 + 160 gives 640.
    EXPECT_EQ(box.minimumWidth(), 640);
}

// The summary look keeps a ring on the button that has the focus.
TEST(Services_MessageBoxes, SummaryBoxButtonsShowTheirFocus)
{
    // The box gets a parent because Qt style sheets cascade from a parent widget to its children,
    // dialogs included.
    QWidget parent;
    // The window's own rule, under which the platform draws no focus frame.
    parent.setStyleSheet("QPushButton:focus { outline: none; }");
    QMessageBox box(&parent);
    box.setText("Done.");
    QPushButton *yes = box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    _style_summary_message_box(&box);
    box.show();
    box.activateWindow();
    // Keyboard focus is only shown in an active window, so the test stops here if the box does not
    // become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    const QList<QWidget *> stops = purlo::test::tab_stops_from(yes);
    // Guards the next check, which an empty list of stops would pass without testing a button.
    EXPECT_GE(stops.size(), 2);
    EXPECT_EQ(purlo::test::stops_without_a_focus_mark(stops), QStringList());
}
