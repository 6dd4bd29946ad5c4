#include "ui/window/shell/combo_restyle_deferral.h"
#include "ui/window/shell/theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace purlo;

namespace {

// A window-like tree as the window builds it: boxes made without a parent,
// laid out, one box and one panel hidden, then the theme set over them.
struct Tree
{
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    QComboBox *shown = new QComboBox;
    QComboBox *hidden = new QComboBox;
    QWidget *panel = new QWidget;
    QComboBox *in_panel = new QComboBox;

    explicit Tree(bool defer)
    {
        // Without focus: only one of two trees shown together would draw it.
        for (QComboBox *box : {shown, hidden, in_panel}) {
            box->addItems({QStringLiteral("Track 0 (default)"), QStringLiteral("Track 1 - eng")});
            box->setFocusPolicy(Qt::NoFocus);
        }
        auto *l = new QVBoxLayout(root.get());
        l->addWidget(shown);
        l->addWidget(hidden);
        auto *pl = new QHBoxLayout(panel);
        pl->addWidget(in_panel);
        l->addWidget(panel);
        hidden->hide();
        panel->hide();
        if (defer)
            defer_combo_restyles(*root);
        root->setFont(QFont(QStringLiteral("Trebuchet MS"), 10));
        root->setStyleSheet(main_window_style_sheet());
    }

    void show_all()
    {
        root->resize(420, 240);
        root->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        hidden->show();
        panel->show();
        QTest::qWait(20);
    }
};

bool has_popup(const QComboBox *box)
{
    return box->findChild<QAbstractItemView *>() != nullptr;
}

QImage picture(QWidget *w)
{
    return w->grab().toImage();
}

} // namespace

TEST(Shell_ComboRestyleDeferral, HiddenBoxesMakeTheirPopupsOnlyWhenShownAndLookTheSame)
{
    Tree eager(false);
    Tree deferred(true);
    // Told of the theme at once, every box makes its popup; held back, the
    // hidden ones do not.
    EXPECT_TRUE(has_popup(eager.hidden));
    EXPECT_TRUE(has_popup(eager.in_panel));
    EXPECT_FALSE(has_popup(deferred.hidden));
    EXPECT_FALSE(has_popup(deferred.in_panel));

    eager.show_all();
    deferred.show_all();

    struct Pair
    {
        const char *name;
        QComboBox *eager;
        QComboBox *deferred;
    };
    for (const Pair &p :
         {Pair{"shown", eager.shown, deferred.shown}, Pair{"hidden", eager.hidden, deferred.hidden},
          Pair{"in a hidden panel", eager.in_panel, deferred.in_panel}}) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(has_popup(p.deferred));
        EXPECT_EQ(p.deferred->font(), p.eager->font());
        EXPECT_EQ(p.deferred->sizeHint(), p.eager->sizeHint());
        EXPECT_EQ(p.deferred->geometry(), p.eager->geometry());
        EXPECT_EQ(p.deferred->view()->font(), p.eager->view()->font());
        EXPECT_EQ(picture(p.deferred), picture(p.eager));
    }
    EXPECT_EQ(picture(deferred.root.get()), picture(eager.root.get()));

    // The popup itself, once opened, is the same list.
    for (Tree *t : {&eager, &deferred}) {
        t->in_panel->showPopup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(t->in_panel->view()->window()));
    }
    EXPECT_EQ(deferred.in_panel->view()->window()->size(),
              eager.in_panel->view()->window()->size());
    EXPECT_EQ(picture(deferred.in_panel->view()), picture(eager.in_panel->view()));
    for (Tree *t : {&eager, &deferred})
        t->in_panel->hidePopup();
}
