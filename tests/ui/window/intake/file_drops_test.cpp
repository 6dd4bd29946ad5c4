// Drop routing through the window's event filter, URL conversion and the
// single side of a drop.

#include "intake_world.h"

#include "ui/widgets/video_graphics_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Builds the payload of a file drag. The drag and drop events keep only a plain pointer to it, so
// the caller must hold the returned object until the last event has been sent. The paths are not
// checked, and missing files can be passed too.
std::unique_ptr<QMimeData> file_mime(const QStringList &paths)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    mime->setUrls(urls);
    return mime;
}

// Returns whether the drag was accepted. sendEvent() delivers at once and passes through installed
// event filters, which is how the window's routing gets to see it. Acceptance is cleared
// beforehand, so a true result can only come from a handler.
bool send_drag_enter(QWidget *target, const QMimeData *mime, QPoint pos = {5, 5})
{
    QDragEnterEvent event(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Qt hands a drop to the widget that took the drag's enter event, as a real drag does.
void send_drop(QWidget *target, const QMimeData *mime, QPoint pos = {5, 5})
{
    send_drag_enter(target, mime, pos);
    QDropEvent event(QPointF(pos), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// A false result leaves the event to the widget's own handling. The first two checks call the
// handler directly; the last sends a real event to the other list, which shows that the filter is
// at work there as well.
TEST(Intake_DropRouting, PlainTextIsNotHandledAndFilesOverAListAre)
{
    IntakeWorld world;
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent plain({5, 5}, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(world.intake()._handle_file_drop_event(world.c().list_videos->viewport(), &plain));

    const auto mime = file_mime({world.touch("a.mp4")});
    QDragEnterEvent files({5, 5}, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(world.intake()._handle_file_drop_event(world.c().list_videos->viewport(), &files));
    EXPECT_TRUE(send_drag_enter(world.c().list_srts->viewport(), mime.get()));
}

// Checks which side a widget belongs to. Children count with the box or list around them, and
// std::nullopt means that the widget has no side of its own.
TEST(Intake_DropRouting, TargetsOfWidgets)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    // A plain label the routing cannot know by itself: it gets "batch" only through its parent,
    // which also owns and deletes it.
    auto *inside_box = new QLabel(world.c().batch_file_drop_area);
    const struct
    {
        QWidget *widget;
        std::optional<QString> target;
    } cases[] = {
        {world.c().batch_file_drop_area, QString("batch")},
        {inside_box, QString("batch")},
        {world.c().list_batches->viewport(), QString("batch")},
        {world.c().list_videos->viewport(), QString("single")},
        {world.s().video_view, QString("single")},
        {world.c().lbl_srt, QString("single")},
        {world.c().btn_export, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(in._file_drop_target_for_widget(c.widget), c.target);
}

// Sends the drops to the window itself, so that only the position can decide the side. The file is
// unsupported on purpose: the title "Unsupported dropped files" belongs to the single side and so
// tells which side took the drop.
TEST(Intake_DropRouting, DropOnTheWindowGoesByPosition)
{
    IntakeWorld world;
    world.w().resize(1400, 900);
    world.w().show();
    QListWidget *batch = world.c().list_batches;
    // The positions below are worked out from the laid-out widgets, so the window must really be
    // shown before any of them is taken.
    ASSERT_TRUE(pump_until([&] { return batch->isVisible(); }, 5000));
    const QString unsupported = world.touch("notes.txt");
    const auto mime = file_mime({unsupported});

    // Over the visible batch list: batch side, which reports its own skips.
    const QPoint over_list = batch->mapTo(&world.w(), batch->rect().center());
    send_drop(&world.w(), mime.get(), over_list);
    for (const DialogPrompt &p : world.dialogs->prompts())
        EXPECT_NE(p.title, "Unsupported dropped files");

    // Elsewhere: single side, which warns.
    world.dialogs->clear();
    // A point just inside the export button, which has no side of its own, so the drop falls back
    // to the single side.
    const QPoint over_header = world.c().btn_export->mapTo(&world.w(), QPoint(2, 2));
    send_drop(&world.w(), mime.get(), over_header);
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).title, "Unsupported dropped files");

    // A hidden batch list always gives single.
    batch->hide();
    world.dialogs->clear();
    // The point is the same as in the first drop; only the list's visibility has changed, and with
    // it the side.
    send_drop(&world.w(), mime.get(), over_list);
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).title, "Unsupported dropped files");
}

TEST(Intake_PathsFromUrls, SecondPassOnlyWhenTheFirstFindsNothing)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString a = world.touch("a.mp4");
    const QString b = world.touch("b b.srt");
    const QString missing = world.dir.file("gone.mp4");
    // Of the four URLs the web address and the missing file fall out. The existing file and the
    // folder stay, in the order given, so folders are not filtered at this stage.
    EXPECT_EQ(
        in.paths_from_urls({QUrl::fromLocalFile(a), QUrl("https://example.com/x.mp4"),
                            QUrl::fromLocalFile(missing), QUrl::fromLocalFile(world.dir.path())}),
        (QStringList{a, world.dir.path()}));
    // The text form is read as it comes: a percent-encoded name is not decoded.
    const QUrl raw(QStringLiteral("file://") + (b.startsWith(u'/') ? "" : "/") + b);
    // The URL is put together by hand with three slashes, whether or not the path brings its own,
    // and the blank in "b b.srt" has to survive.
    EXPECT_EQ(in.paths_from_urls({QUrl("https://example.com"), raw}), (QStringList{b}));
    EXPECT_EQ(in.paths_from_urls({QUrl::fromLocalFile(a), raw}), (QStringList{a, b}));
    // An address ending in ".mp4" is still no local file: the extension alone does not let it
    // through.
    EXPECT_TRUE(in.paths_from_urls({QUrl("https://example.com/a.mp4")}).isEmpty());
}

// Takes the ways a drop can end without adding anything, from a busy window to an empty drop and a
// folder. Each busy flag is set by hand in place of real work and cleared again, or the next drop
// would be refused for the wrong reason.
TEST(Intake_Drops, RefusalsAndTexts)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString media = world.touch("a.mp4");

    world.s()._export_busy = true;
    in.handle_dropped_files({media});
    EXPECT_EQ(world.status(), "Export in progress. Stop or wait.");
    world.s()._export_busy = false;

    world.s()._loading_srt = true;
    in.handle_dropped_files({media});
    EXPECT_EQ(world.status(), "Please wait for the current load to finish.");
    world.s()._loading_srt = false;
    // Both refused drops held a supported file, so an empty list shows that they were turned away
    // and not kept for later.
    EXPECT_TRUE(world.rows(world.c().list_videos).isEmpty());

    in.handle_dropped_files({});
    EXPECT_EQ(world.status(), "Drop failed: no local files detected.");
    EXPECT_TRUE(world.c().log->toPlainText().endsWith("Drop failed: no local files detected."));

    // A folder alone: the warning and the status.
    QDir().mkpath(world.dir.file("<b>folder</b>"));
    const QString folder = world.dir.file("<b>folder</b>");
    in.handle_dropped_files({folder});
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).kind, "warning");
    EXPECT_EQ(world.dialogs->prompts().at(0).text,
              "Unsupported dropped file(s) were ignored:\n\n" + folder);
    // Shown as plain text: the fixed first line keeps the markup-like name literal.
    EXPECT_FALSE(Qt::mightBeRichText(world.dialogs->prompts().at(0).text));
    EXPECT_EQ(world.status(), "No supported media/subtitle files found in drop.");
    // The dropped paths are logged as plain text.
    EXPECT_TRUE(world.c().log->toPlainText().endsWith("Dropped files:\n  " + folder));

    // " Batch " counts as batch: no warning from the single side (the batch list
    // answers with its own box).
    world.dialogs->clear();
    // The side is compared without regard to case or outer blanks. The same folder has just
    // brought up the single side's warning, so the missing title here is due to the side alone.
    in.handle_dropped_files({folder}, " Batch ");
    for (const DialogPrompt &p : world.dialogs->prompts())
        EXPECT_NE(p.title, "Unsupported dropped files");
}

// One row in the batch list is enough to make a drop ask where the files should go. No answer is
// queued, which counts as a cancel, and neither list may have been touched before the question was
// answered.
TEST(Intake_Drops, BatchRowsAskAndDropCancelled)
{
    IntakeWorld world;
    world.c().list_batches->addItem("job");
    const QString media = world.touch("a.mp4");
    const QString srt = world.touch("a.srt");
    world.intake().handle_dropped_files({media, srt});
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).kind, "question");
    EXPECT_EQ(world.status(), "Drop cancelled.");
    EXPECT_TRUE(world.rows(world.c().list_videos).isEmpty());
    EXPECT_TRUE(world.rows(world.c().list_srts).isEmpty());
}

// Sorts a mixed selection into the two lists and checks what gets loaded, first with media in the
// selection and then with a subtitle alone.
TEST(Intake_Lists, MixedSelectionListsAllAndLoadsTheFirstOfEach)
{
    IntakeWorld world;
    const QString v1 = world.touch("v1.mp4"), v2 = world.touch("v2.mkv");
    const QString s1 = world.touch("s1.srt", "1\n00:00:00,000 --> 00:00:01,000\nA\n");
    const QString s2 = world.touch("s2.srt"), s3 = world.touch("s3.vtt");
    const QString bad = world.touch("x.txt");
    // The kinds are interleaved on purpose: each list must keep the order of the selection, and
    // the unsupported file must neither stop the rest nor bring up more than one box.
    world.intake()._add_mixed_files({v1, s1, bad, v2, s2, s3});
    EXPECT_EQ(world.rows(world.c().list_videos), (QStringList{v1, v2}));
    EXPECT_EQ(world.rows(world.c().list_srts), (QStringList{s1, s2, s3}));
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).title, "Unsupported files");
    // The first media is scheduled; its subtitle is recorded for it, not loaded now.
    EXPECT_EQ(world.s()._pending_load_path, v1);
    EXPECT_FALSE(world.s()._loading_srt);
    // The first subtitle is paired with the first media: v1 gets s1, although v2, s2 and s3 were
    // listed in the same call.
    EXPECT_EQ(world.s()._explicit_srt_by_video.value(v1), s1);

    // Subtitles alone load at once for the current media.
    IntakeWorld other;
    const QString current = other.touch("cur.mp4");
    // Set by hand as if this media were already open, which gives the lone subtitle something to
    // belong to.
    other.s().video_path = current;
    const QString sub = other.touch("cur.srt", "1\n00:00:00,000 --> 00:00:01,000\nA\n");
    other.intake()._add_mixed_files({sub});
    EXPECT_TRUE(other.s()._loading_srt);
    EXPECT_EQ(other.s()._explicit_srt_by_video.value(current), sub);
    // The load is still running when the call returns. Waiting for its end keeps the world from
    // being torn down in the middle of it.
    pump_until([&] { return !other.s()._loading_srt; });
}

// Shows how the two lists differ: a ".txt" file is refused as media but taken by add_srt_file(),
// while a missing media file is refused in silence.
TEST(Intake_Lists, AddRulesAndDuplicates)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString clip = world.touch("clip.txt");
    in.add_video_file(clip);
    in.add_video_file(world.dir.file("missing.mp4"));
    EXPECT_TRUE(world.rows(world.c().list_videos).isEmpty());
    in.add_srt_file(clip);
    EXPECT_EQ(world.rows(world.c().list_srts), (QStringList{clip}));

    const QString media = world.touch("Clip.MP4");
    in.add_video_file(media);
    // The "/./" makes this another spelling of the listed file. It is recognised as a duplicate
    // and adds no row, yet the load asked for by the second argument is still scheduled, under the
    // path as it was passed.
    in.add_video_file(world.dir.path() + "/./Clip.MP4", true);
    EXPECT_EQ(world.rows(world.c().list_videos), (QStringList{media}));
    EXPECT_EQ(world.s()._pending_load_path, world.dir.path() + "/./Clip.MP4");
    // A selection of unsupported files only warns, even with batch jobs.
    world.c().list_batches->addItem("job");
    // The same ".txt" that add_srt_file() took counts as unsupported in a mixed selection. As
    // nothing is left to add, the question that a batch row would otherwise bring up is not asked.
    in._add_mixed_files({clip});
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).kind, "warning");
}

TEST(Intake_PathsFromUrls, SecondPassDropsTheSlashBeforeADriveLetter)
{
    IntakeWorld world;
#ifdef Q_OS_WIN
    // A real drive path whose name holds "%25": the URL's local file decodes
    // it and misses, the text form keeps it and finds the file.
    const QString file = world.touch("clip%25.mp4");
    ASSERT_EQ(file.at(1), u':');
    const QUrl url("file:///" + file);
    // Guards the premise: toLocalFile() turns "clip%25.mp4" into "clip%.mp4". If a file of that
    // name existed, the second pass would not be needed and the test would prove nothing.
    ASSERT_FALSE(QFileInfo::exists(url.toLocalFile())) << "the first pass would find it";
    const QStringList found = world.intake().paths_from_urls({url});
    EXPECT_EQ(found, (QStringList{file}));
#else
    // "C:" is an ordinary folder name here, found relative to the working folder.
    QDir().mkpath(world.dir.file("C:"));
    world.touch("C:/clip.mp4");
    // The working folder belongs to the whole process, so it is saved here and put back straight
    // after the call, before the temp folder goes away and other cases run.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(world.dir.path());
    // The URL's local file is "/C:/clip.mp4", an absolute path that does not exist here, so only
    // the form without the leading slash can match the file just made.
    const QStringList found = world.intake().paths_from_urls({QUrl("file:///C:/clip.mp4")});
    QDir::setCurrent(cwd);
    EXPECT_EQ(found, (QStringList{"C:/clip.mp4"}));
#endif
}
