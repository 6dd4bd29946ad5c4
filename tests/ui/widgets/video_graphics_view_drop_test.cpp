/*
 * Sends drag and drop events to a VideoGraphicsView and checks whether they are accepted and what
 * reaches the drop host. Drags are judged by their mime data: URLs are accepted, plain text is
 * not. A drop is accepted in all tested cases and, if a host is set, passes through it in two
 * steps, first the URLs and then the local paths with the target "single". The helpers build the
 * events and return their accepted state.
 */
#include "video_graphics_view_test_support.h"

#include "temp_dir.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Drag events go straight into the viewport handling: without a drag in
// progress QApplication would not route them.
class DropView : public VideoGraphicsView
{
public:
    using VideoGraphicsView::viewportEvent;
};

bool drag_accepted(DropView &view, const QMimeData &data, bool move)
{
    if (move) {
        QDragMoveEvent ev(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared beforehand, so that an accepted state can come only from the view's handling.
        ev.ignore();
        view.viewportEvent(&ev);
        return ev.isAccepted();
    }
    QDragEnterEvent ev(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    ev.ignore();
    view.viewportEvent(&ev);
    return ev.isAccepted();
}

bool drop(DropView &view, const QMimeData &data)
{
    QDropEvent ev(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Cleared for the same reason as in drag_accepted.
    ev.ignore();
    view.viewportEvent(&ev);
    return ev.isAccepted();
}

} // namespace

TEST(VideoView_Drop, UrlDragsAreAcceptedAndTextOnlyDragsAreNot)
{
    DropView view;
    show_view(view, 320, 180);
    QMimeData urls;
    // The drag is judged by the presence of a URL; nothing in the test creates the file.
    urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4"))});
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    // false sends an enter event, true a move event; both must give the same answer.
    for (bool move : {false, true}) {
        EXPECT_TRUE(drag_accepted(view, urls, move)) << move;
        EXPECT_FALSE(drag_accepted(view, text, move)) << move;
    }
}

TEST(VideoView_Drop, DroppedUrlsGoThroughTheHostToTheSingleTarget)
{
    TempDir dir;
    // Really written to disk, because a path that does not exist would not reach the target list.
    const QString media = dir.write(QStringLiteral("clip.mp4"), "x");
    DropView view;
    FakeDropHost host;
    view.setFileDropHost(&host);
    show_view(view, 320, 180);

    QMimeData data;
    const QList<QUrl> urls{QUrl(QStringLiteral("https://example.invalid/v.mp4")),
                           QUrl::fromLocalFile(media)};
    data.setUrls(urls);
    EXPECT_TRUE(drop(view, data));
    ASSERT_EQ(host.url_calls.size(), 1u);
    // The host gets the full list, web address included; the paths of the second call hold just
    // the local file.
    EXPECT_EQ(host.url_calls[0], urls);
    ASSERT_EQ(host.drop_calls.size(), 1u);
    EXPECT_EQ(host.drop_calls[0].first, QStringList{media});
    EXPECT_EQ(host.drop_calls[0].second, QStringLiteral("single"));
}

TEST(VideoView_Drop, ADropWithoutLocalFilesStillReachesTheHost)
{
    DropView view;
    FakeDropHost host;
    view.setFileDropHost(&host);
    show_view(view, 320, 180);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/no/such/file.mp4"))});
    EXPECT_TRUE(drop(view, data));
    ASSERT_EQ(host.drop_calls.size(), 1u);
    // The missing file is filtered out, yet the host is still called, with an empty list, so it
    // has to cope with one.
    EXPECT_TRUE(host.drop_calls[0].first.isEmpty());
    EXPECT_EQ(host.drop_calls[0].second, QStringLiteral("single"));

    // Mime data without URLs is not tested first either.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    // A drop is handled without the check that refuses text while dragging, so the host sees an
    // empty URL list.
    EXPECT_TRUE(drop(view, text));
    ASSERT_EQ(host.drop_calls.size(), 2u);
    EXPECT_TRUE(host.url_calls[1].isEmpty());
}

TEST(VideoView_Drop, WithoutAHostADropIsAcceptedAndGoesNowhere)
{
    DropView view;
    show_view(view, 320, 180);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4"))});
    // Accepting the drop does not depend on a host being set.
    EXPECT_TRUE(drop(view, data));
}
