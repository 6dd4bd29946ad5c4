/*
 * Checks the subtitle box and the picture item of a video view. Subtitle text is cleaned, compared
 * with the last cleaned text, escaped, put into an HTML template and then laid out above the
 * bottom edge; the tests look at the text item's content and position after these steps. A
 * position set by hand serves as a marker that a later layout would overwrite. The remaining tests
 * cover the scene's size and the picture item, which is created only when a caller first asks for
 * it.
 */
#include "video_graphics_view_test_support.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsVideoItem>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <type_traits>

using namespace purlo;
using namespace purlo::test;

namespace {

// What the text item shows for `inner` placed in the box template.
QString html_for_inner(const VideoGraphicsView &view, const QString &inner)
{
    // QTextDocument rewrites the HTML it is given, so the raw template could never equal the
    // view's toHtml(). Passing the expected text through a second item with the same font and
    // colour puts both sides through the same rewriting.
    QGraphicsTextItem reference;
    reference.setFont(view.text_item->font());
    reference.setDefaultTextColor(view.text_item->defaultTextColor());
    QString html = view._subtitle_html_template;
    html.replace(QStringLiteral("{}"), inner);
    reference.setHtml(html);
    return reference.toHtml();
}

} // namespace

TEST(VideoView_Subtitle, EscapesMarkupAfterCleaningAndBreaksLines)
{
    VideoGraphicsView view;
    show_view(view, 1000, 360);
    view.setSubtitleText(QStringLiteral("1 < 2 & 3 > 2\nok"));
    EXPECT_EQ(view.text_item->toPlainText(), QStringLiteral("1 < 2 & 3 > 2\nok"));
    // Plain text alone would not show how the line was broken; this also pins the newline to a
    // <br> inside the box template.
    EXPECT_EQ(view.text_item->toHtml(),
              html_for_inner(view, QStringLiteral("1 &lt; 2 &amp; 3 &gt; 2<br>ok")));

    // Entities are decoded first, so an escaped ampersand is shown as one.
    view.setSubtitleText(QStringLiteral("Tom &amp; <i>Jerry</i>"));
    EXPECT_EQ(view.text_item->toPlainText(), QStringLiteral("Tom & Jerry"));
    // The remembered text is the cleaned one before escaping, and the next subtitle is compared in
    // that form.
    EXPECT_EQ(view._last_subtitle_text, QStringLiteral("Tom & Jerry"));
}

TEST(VideoView_Subtitle, TextThatCleansToTheLastOneIsSkipped)
{
    VideoGraphicsView view;
    show_view(view, 1000, 360);

    // Right after construction an empty text changes nothing.
    view.text_item->setPos(7, 9);
    // An empty text equals the initial last text, so the call returns without a layout and the
    // marker position (7, 9) survives.
    view.setSubtitleText(QString());
    EXPECT_EQ(view.text_item->pos(), QPointF(7, 9));
    EXPECT_TRUE(view.text_item->toPlainText().isEmpty());

    view.setSubtitleText(QStringLiteral("<b>Hello</b>"));
    const QString html = view.text_item->toHtml();
    // Moves the box away from where the layout put it. Had either of the next two calls laid it
    // out again, (5, 5) would be gone.
    view.text_item->setPos(5, 5);
    view.setSubtitleText(QStringLiteral("   Hello  "));
    EXPECT_EQ(view.text_item->pos(), QPointF(5, 5));
    EXPECT_EQ(view.text_item->toHtml(), html);

    view.setSubtitleText(QStringLiteral("Hello"));
    EXPECT_EQ(view.text_item->pos(), QPointF(5, 5));
}

TEST(VideoView_Subtitle, BoxSitsCentredAboveTheBottomAndClearingKeepsIt)
{
    VideoGraphicsView view;
    show_view(view, 1000, 360);
    view.setSubtitleText(QStringLiteral("Some words"));
    const QRectF b = view.text_item->boundingRect();
    const QPointF placed = view.text_item->pos();
    // The box is centred across the width and ends 22 px above the bottom of the view.
    EXPECT_DOUBLE_EQ(placed.x(), (1000 - b.width()) / 2.0);
    EXPECT_DOUBLE_EQ(placed.y(), 360 - b.height() - 22);

    view.setSubtitleText(QString());
    EXPECT_TRUE(view.text_item->toPlainText().isEmpty());
    EXPECT_EQ(view.text_item->pos(), placed);

    view.resize(800, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.text_item->pos(), placed); // an empty box is not laid out
    view.setSubtitleText(QStringLiteral("Some words"));
    // The same words give a box of the same size, so b still applies and only the view's width has
    // changed.
    EXPECT_DOUBLE_EQ(view.text_item->pos().x(), (800 - b.width()) / 2.0);
}

TEST(VideoView_Subtitle, LayoutKeepsSideMarginsAndPinsTallBoxesToTheTop)
{
    struct Case
    {
        int view_w, view_h, box_w, box_h;
        double x, y;
    };
    // Row one is the plain rule: (1000 - 400) / 2 = 300 and 360 - 60 - 22 = 278. In row two
    // centring gives 10, which is raised to the side margin of 24. In row three 360 - 350 - 22 =
    // -12, which is raised to 0.
    const Case cases[] = {
        {1000, 360, 400, 60, 300, 278},
        {1000, 360, 980, 60, 24, 278},
        {1000, 360, 400, 350, 300, 0},
    };
    for (const Case &c : cases) {
        VideoGraphicsView view;
        show_view(view, c.view_w, c.view_h);
        ASSERT_EQ(view.viewport()->size(), QSize(c.view_w, c.view_h));
        // The document's own margin would be added around the table and spoil the exact box size.
        view.text_item->document()->setDocumentMargin(0);
        // The table fixes the width and the image's height attribute fixes the height, so the box
        // size doesn't depend on fonts. This bypasses setSubtitleText, so the layout has to be
        // called by hand below.
        view.text_item->setHtml(
            QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" "
                           "width=\"%1\"><tr><td><img width=\"1\" height=\"%2\" "
                           "src=\"none\"></td></tr></table>")
                .arg(c.box_w)
                .arg(c.box_h));
        ASSERT_EQ(view.text_item->boundingRect().size(), QSizeF(c.box_w, c.box_h))
            << c.box_w << "x" << c.box_h;
        view._layout_items();
        EXPECT_DOUBLE_EQ(view.text_item->pos().x(), c.x) << c.box_w << "x" << c.box_h;
        EXPECT_DOUBLE_EQ(view.text_item->pos().y(), c.y) << c.box_w << "x" << c.box_h;
    }
}

TEST(VideoView_Subtitle, SceneAndPictureFollowTheViewportAndNeverShrinkBelowOnePixel)
{
    VideoGraphicsView view;
    show_view(view, 640, 360);
    EXPECT_EQ(view.sceneRect(), QRectF(0, 0, 640, 360));
    // The arrow creates the picture item here, so the resize to zero below acts on an item that
    // already exists.
    EXPECT_EQ(view.video_item->size(), QSizeF(640, 360));

    view.resize(0, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(view.viewport()->size(), QSize(0, 0));
    EXPECT_EQ(view.sceneRect(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(view.video_item->size(), QSizeF(1, 1));
}

TEST(VideoView_Frame, SizeHintsAndItemOrder)
{
    VideoGraphicsView view;
    EXPECT_EQ(view.sizeHint(), QSize(640, 360));
    EXPECT_EQ(view.minimumSizeHint(), QSize(160, 90));
    EXPECT_EQ(view.video_item->scene(), view.scene());
    // Items with equal z stack in the order they were added, and the picture is created late, so
    // without a higher z it would cover the subtitle.
    EXPECT_GT(view.text_item->zValue(), view.video_item->zValue());
    EXPECT_TRUE(view.text_item->font().bold());
    EXPECT_EQ(view.text_item->font().pointSize(), 14);
    EXPECT_EQ(view.text_item->defaultTextColor(), QColor(255, 255, 255, 255));
}

// Only asking for the item makes it: no truth test, comparison or passing it
// on converts it unasked.
static_assert(!std::is_convertible_v<const DeferredVideoItem &, QGraphicsVideoItem *>);
static_assert(!std::is_convertible_v<const DeferredVideoItem &, QObject *>);
// Constructibility also catches an explicit operator bool, which the convertibility checks above
// would not see.
static_assert(!std::is_constructible_v<bool, const DeferredVideoItem &>);

// The picture item starts the media backend, so it is made at its first use
// only: once, sized to the viewport, and announced.
TEST(VideoView_Frame, ThePictureItemIsMadeOnceAtItsFirstUse)
{
    VideoGraphicsView view;
    show_view(view, 640, 360);
    QList<QGraphicsVideoItem *> made;
    // Connected before the first use, since the signal is sent while the item is being made.
    QObject::connect(&view, &VideoGraphicsView::videoItemMade,
                     [&made](QGraphicsVideoItem *item) { made.append(item); });
    auto pictures = [&view] {
        int n = 0;
        for (QGraphicsItem *item : view.scene()->items())
            n += item->type() == QGraphicsVideoItem::Type ? 1 : 0;
        return n;
    };
    // A resize runs the layout, which must cope with a missing item and not create it.
    view.resize(700, 400);
    QCoreApplication::processEvents();
    // made() only reports the item, whereas get() below creates it.
    EXPECT_EQ(view.video_item.made(), nullptr);
    EXPECT_EQ(pictures(), 0);

    QGraphicsVideoItem *item = view.video_item.get();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(view.video_item.made(), item);
    EXPECT_EQ(pictures(), 1);
    // The size is that of the viewport now, not the 640 x 360 it had when shown.
    EXPECT_EQ(item->size(), QSizeF(700, 400));
    ASSERT_EQ(made.count(), 1);
    EXPECT_EQ(made.at(0), item);

    EXPECT_EQ(view.video_item.get(), item);
    EXPECT_EQ(made.count(), 1);
    EXPECT_EQ(pictures(), 1);
}
