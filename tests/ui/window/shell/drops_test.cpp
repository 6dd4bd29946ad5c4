/*
 * Hands made-up drag and drop events to a shown main window and checks what it accepts and where
 * dropped files go. A drag needs URLs to be accepted, and the drop point decides the mode: "batch"
 * over the batch list, "single" on the bare window. The mode and the paths are read from the
 * operation probe, which is cleared before each drop.
 */
#include "window_fixture.h"

#include "media_fixtures.h"
#include "temp_dir.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Straight to the window's own handlers: a drop event sent through the
// application without a drag in progress crashes Qt's drag bookkeeping.
void deliver(MainWindow &w, QEvent *event)
{
    // event() is protected in QWidget but public in QObject. The call is virtual, so the window's
    // own handling still runs through the base reference.
    static_cast<QObject &>(w).event(event);
}

// The window needs a real layout before a point can be mapped from the batch list. A failed ASSERT
// leaves only this helper; the calling test goes on, marked as failed.
void show_active(MainWindow &w)
{
    w.resize(1280, 800);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

QString touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return path;
}

} // namespace

TEST(Shell_Drops, PlainTextDragIsRefused)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_active(w);
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    deliver(w, &enter);
    EXPECT_FALSE(enter.isAccepted());

    // The counterpart to the refusal: same point and action, only the data differs. The test does
    // not create the file, as the drag is judged by its URLs.
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4"))});
    QDragEnterEvent enter_urls(QPoint(20, 20), Qt::CopyAction, &urls, Qt::LeftButton,
                               Qt::NoModifier);
    deliver(w, &enter_urls);
    EXPECT_TRUE(enter_urls.isAccepted());
}

TEST(Shell_Drops, FilesReachTheIntakeAsSingleOrOnTheBatchListAsBatch)
{
    TempDir dir;
    const QString a = touch(dir.path() + QStringLiteral("/a.mp4"));
    const QString b = touch(dir.path() + QStringLiteral("/a.srt"));
    ShellWindow s;
    MainWindow &w = s.w();
    show_active(w);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});

    // A drop on the window itself, away from the registered targets.
    s.probe->clear();
    QDropEvent single(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    deliver(w, &single);
    ASSERT_EQ(s.probe->count(QStringLiteral("handle_dropped_files")), 1);
    const QVariantList single_values =
        s.probe->values[s.probe->operations.indexOf(QStringLiteral("handle_dropped_files"))];
    // Both files arrive in one call and in the order they were dropped.
    EXPECT_EQ(single_values[0].toStringList(), (QStringList{a, b}));
    EXPECT_EQ(single_values[1].toString(), QStringLiteral("single"));
    EXPECT_TRUE(single.isAccepted());

    // The same drop at a point over the visible batch list.
    QListWidget *list = w.ui().list_batches;
    // The list's centre is turned into window coordinates, because the event is given to the
    // window and not to the list.
    const QPointF at = QPointF(list->mapTo(&w, list->rect().center()));
    s.probe->clear();
    QDropEvent batch(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    deliver(w, &batch);
    ASSERT_EQ(s.probe->count(QStringLiteral("handle_dropped_files")), 1);
    // Names and values share an index in the probe, and the count of 1 makes sure the entry found
    // is this drop's.
    const QVariantList batch_values =
        s.probe->values[s.probe->operations.indexOf(QStringLiteral("handle_dropped_files"))];
    EXPECT_EQ(batch_values[1].toString(), QStringLiteral("batch"));
}
