// Keys in the Options dialog: every stop shows its focus ring, and Tab goes
// through the controls in the order the dialog draws them.

#include "options_world.h"

#include "focus_marks.h"

#include "model/app_constants.h"
#include "ui/widgets/current_selection_combo_box.h"
#include "ui/widgets/words_editor_dialog.h"
#include "ui/window/options/options_dialog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;
using namespace purlo::test::options;

namespace {

void open_options(OptionsWindow &s, std::function<void(OptionsDialog &)> work)
{
    s.dialogs->queueHandler([work](const DialogPrompt &, QDialog *d) {
        auto *dialog = qobject_cast<OptionsDialog *>(d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return QVariant(int(QDialog::Rejected));
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        work(*dialog);
        dialog->cancel_requested = true;
        dialog->reject();
        return QVariant(dialog->result());
    });
    s.w().ui().btn_options->setEnabled(true);
    QTest::mouseClick(s.w().ui().btn_options, Qt::LeftButton);
}

QString name_of(QWidget *w)
{
    if (!w)
        return QStringLiteral("(none)");
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        name += QLatin1Char(' ') + b->text();
    if (auto *box = qobject_cast<QComboBox *>(w))
        name += QLatin1Char(' ') + box->currentText();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        name += QLatin1Char(' ') + edit->text();
    // Where it is drawn, for the failure message.
    const QPoint at = w->mapTo(w->window(), QPoint());
    return name + QStringLiteral(" @%1,%2").arg(at.x()).arg(at.y());
}

// Where a control is drawn in the dialog with its body scrolled to the top:
// the body's controls by their place in the body, the ones below the body
// (OK, Cancel) after all of them.
QRect drawn_rect(OptionsDialog &d, QWidget *w)
{
    QWidget *body = d.scroll->widget();
    if (body->isAncestorOf(w))
        return QRect(w->mapTo(body, QPoint()), w->size());
    return QRect(w->mapTo(&d, QPoint()) + QPoint(0, body->height() + 10000), w->size());
}

// b is drawn after a: on a lower row, or on the same row further right.
bool drawn_after(const QRect &a, const QRect &b)
{
    const bool same_row = b.top() < a.bottom() && a.top() < b.bottom();
    if (same_row)
        return b.left() >= a.right();
    return b.top() >= a.top();
}

} // namespace

TEST(Options_Focus, EveryStopShowsItsRing)
{
    OwnSettings own;
    OptionsWindow s;
    open_options(s, [&](OptionsDialog &d) {
        const QList<QWidget *> stops = tab_stops_from(d.btn_cancel);
        ASSERT_GT(stops.size(), 20);
        for (QWidget *combo : std::initializer_list<QWidget *>{
                 d.in_opt_blur_effect, d.in_opt_mode, d.in_opt_language, d.in_opt_blur_strength})
            EXPECT_TRUE(stops.contains(combo)) << name_of(combo).toStdString();
        EXPECT_EQ(stops_without_a_focus_mark(stops), QStringList());

        // The case that was reported: Down changes the mask effect, and the
        // box shows where the keys go.
        const QImage unfocused = d.in_opt_blur_effect->grab().toImage();
        d.in_opt_blur_effect->setFocus(Qt::TabFocusReason);
        const QString before = d.in_opt_blur_effect->currentText();
        QTest::keyClick(d.in_opt_blur_effect, Qt::Key_Down);
        EXPECT_NE(d.in_opt_blur_effect->currentText(), before);
        QTest::keyClick(d.in_opt_blur_effect, Qt::Key_Up);
        EXPECT_EQ(d.in_opt_blur_effect->currentText(), before);
        QTest::qWait(20);
        EXPECT_NE(d.in_opt_blur_effect->grab().toImage(), unfocused);
    });
}

TEST(Options_Focus, TabFollowsTheDrawnOrder)
{
    OwnSettings own;
    OptionsWindow s;
    open_options(s, [&](OptionsDialog &d) {
        // Every control the dialog shows that takes Tab is a stop, once.
        QSet<QWidget *> shown;
        for (QWidget *w : d.findChildren<QWidget *>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&d) && w->isEnabled() &&
                !qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
                shown.insert(w);
        const QList<QWidget *> stops = tab_stops_from(d.btn_cancel);
        ASSERT_FALSE(stops.isEmpty());
        EXPECT_EQ(stops.last(), d.btn_cancel);
        const QSet<QWidget *> visited(stops.begin(), stops.end());
        for (QWidget *w : shown)
            EXPECT_TRUE(visited.contains(w)) << "never reached: " << name_of(w).toStdString();

        QStringList order;
        for (QWidget *w : stops)
            order << name_of(w);
        SCOPED_TRACE(order.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(stops.first(), d.chk_launch_on_startup);
        for (qsizetype i = 1; i < stops.size(); ++i)
            EXPECT_TRUE(drawn_after(drawn_rect(d, stops[i - 1]), drawn_rect(d, stops[i])))
                << name_of(stops[i - 1]).toStdString() << " then "
                << name_of(stops[i]).toStdString();
        // The two reported: each "i" after its box, Custom Words before Masking.
        EXPECT_LT(stops.indexOf(d.in_opt_mode), stops.indexOf(d.btn_wl_mode_info));
        EXPECT_LT(stops.indexOf(d.in_opt_blur_effect), stops.indexOf(d.btn_blur_effect_info));
        EXPECT_LT(stops.indexOf(d.btn_browse_words), stops.indexOf(d.in_opt_blur_effect));

        // Round from Cancel to the top, the first control comes into view.
        d.resize(d.width(), d.minimumHeight());
        QTest::qWait(20);
        QScrollBar *bar = d.scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        d.btn_cancel->setFocus(Qt::TabFocusReason);
        bar->setValue(bar->maximum());
        QTest::keyClick(d.btn_cancel, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), d.chk_launch_on_startup);
        const QRect seen(d.chk_launch_on_startup->mapTo(d.scroll->viewport(), QPoint()),
                         d.chk_launch_on_startup->size());
        EXPECT_TRUE(d.scroll->viewport()->rect().contains(seen)) << bar->value();
    });
}

namespace {

// Pixels of `image` close to the window's dark accent, the colour of the
// "i" buttons' ring.
int dark_ring_pixels(const QImage &image)
{
    const QColor ring(ACCENT_DARK);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) +
                    std::abs(c.blue() - ring.blue()) <
                60)
                ++count;
        }
    return count;
}

// The "i" focused shows a ring around it: a band of the dark accent at least
// as long as the button is round, which the unfocused button does not have.
void expect_info_rings(QWidget *dialog)
{
    const QList<QToolButton *> infos = dialog->findChildren<QToolButton *>(QStringLiteral("infoBtn"));
    ASSERT_FALSE(infos.isEmpty());
    for (QToolButton *info : infos) {
        if (!info->isVisibleTo(dialog) || !info->isEnabled())
            continue;
        SCOPED_TRACE(info->toolTip().left(40).toStdString());
        for (QWidget *p = info->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p))
                area->ensureWidgetVisible(info);
        info->clearFocus();
        QTest::qWait(10);
        const int without = dark_ring_pixels(info->grab().toImage());
        info->setFocus(Qt::TabFocusReason);
        QTest::qWait(10);
        const int with = dark_ring_pixels(info->grab().toImage());
        EXPECT_GE(with - without, 2 * (info->width() + info->height()));
    }
}

} // namespace

TEST(Options_Focus, InfoButtonsDrawTheirRing)
{
    OwnSettings own;
    OptionsWindow s;
    open_options(s, [&](OptionsDialog &d) { expect_info_rings(&d); });
    // The words editor's "i", in a dialog over the window.
    QTemporaryDir dir;
    const QString words = dir.filePath(QStringLiteral("custom_words.txt"));
    QFile file(words);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("darn\n");
    file.close();
    WordsEditorDialog editor(words, s.window.get());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    expect_info_rings(&editor);
}
