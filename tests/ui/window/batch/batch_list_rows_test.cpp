// Rows, the index and the finder, and the mode question, on a real window.

#include "batch_world.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Two rows may share one key, and the index then holds the later one. Removing the first row from
// the index must check that the entry names that very row; erasing by key alone would lose the
// second.
TEST(BatchListRows, IndexLastWinsAndDeindexKeepsTheOther)
{
    BatchWorld t;
    QListWidgetItem *first = t.add_row("/m/a.mkv", "/m/a.srt");
    QListWidgetItem *second = t.add_row("/m/a.mkv", "/m/a.srt");
    const auto key = BatchList::_batch_item_key("/m/a.mkv", "/m/a.srt", 0);
    EXPECT_EQ(t.s()._batch_item_index.at(key), second);
    t.b()._deindex_batch_item(first);
    ASSERT_EQ(t.s()._batch_item_index.count(key), 1u);
    EXPECT_EQ(t.s()._batch_item_index.at(key), second);
}

TEST(BatchListRows, FinderDropsStaleEntriesAndReindexes)
{
    BatchWorld t;
    QListWidgetItem *row = t.add_row("/m/a.mkv", "/m/a.srt", 2);
    const auto key = BatchList::_batch_item_key("/m/a.mkv", "/m/a.srt", 2);
    // An entry naming a row that has left the list.
    auto *gone = new QListWidgetItem("gone");
    // The finder may not trust what the index returns: it checks that the row is in the list,
    // falls back to searching the rows and writes the row it found into the index.
    t.s()._batch_item_index[key] = gone;
    EXPECT_EQ(t.b()._find_batch_item("/m/a.mkv", "/m/a.srt", 2), row);
    EXPECT_EQ(t.s()._batch_item_index.at(key), row);
    // Deleted after the lookup has replaced the entry, so the index does not keep a pointer to
    // freed memory.
    delete gone;
    EXPECT_EQ(t.b()._find_batch_item("/m/a.mkv", "/m/b.srt", 2), nullptr);
    EXPECT_EQ(t.b()._find_batch_item("/m/a.mkv", "/m/b.srt"), nullptr);
    // A given track must match exactly: the row has track 2, so asking for track 1 finds nothing.
    EXPECT_EQ(t.b()._find_batch_item("/m/a.mkv", "/m/a.srt", 1), nullptr);
}

// Without a track, any track matches and the topmost row wins, here track 3 above track 1. The
// index stays empty, since such a search does not name one full key.
TEST(BatchListRows, FindWithoutTrackReturnsTopmostAndLeavesIndex)
{
    BatchWorld t;
    QListWidgetItem *top = t.add_row("/m/a.mkv", "/m/a.srt", 3);
    t.add_row("/m/a.mkv", "/m/a.srt", 1);
    t.s()._batch_item_index.clear();
    EXPECT_EQ(t.b()._find_batch_item("/m/x/../a.mkv", "/m//a.srt"), top);
    EXPECT_TRUE(t.s()._batch_item_index.empty());
}

TEST(BatchListRows, RemovedRowsReadAsGone)
{
    BatchWorld t;
    t.touch("a.mkv");
    QListWidgetItem *row = t.add_row("/m/a.mkv", "/m/a.srt");
    t.list()->setCurrentItem(row);
    // Makes the row the one whose outputs the fields show, so the capture below has a reference to
    // a removed row to deal with.
    t.s()._batch_output_item = row;
    t.b().remove_selected_batch();
    EXPECT_FALSE(t.b()._is_live_batch_item(row));
    EXPECT_EQ(t.status(), "Batch list is empty.");
    // The held reference is still safe to use: capture ignores a gone row.
    t.c().in_out_video->setText("/o/x.mkv");
    t.b()._capture_current_batch_output_fields();
    // Three entries mean that capture did not append the output slots, although the media field
    // held a path.
    EXPECT_EQ(row->data(Qt::UserRole).toList().size(), 3);
}

TEST(BatchListRows, OutputsCaptureAndApply)
{
    BatchWorld t;
    QListWidgetItem *row = t.add_row("/m/a.mkv", "/m/a.srt", 1);
    // Setting outputs, even blank ones, lengthens the payload from three entries to five. The
    // tooltip still leaves blank outputs out.
    t.b()._set_batch_item_outputs(row, "", "");
    EXPECT_EQ(row->data(Qt::UserRole).toList(),
              (QVariantList{native("/m/a.mkv"), native("/m/a.srt"), 1, "", ""}));
    EXPECT_FALSE(row->toolTip().contains("Output"));

    t.list()->setCurrentItem(row);
    // With the media field blank, capture leaves the row's subtitle slot empty even though the
    // subtitle field holds "/o/a.srt".
    t.c().in_out_video->clear();
    t.c().in_out_srt->setText("/o/a.srt");
    t.b()._capture_current_batch_output_fields();
    EXPECT_EQ(row->data(Qt::UserRole).toList().value(4).toString(), "");

    // The media output is trimmed when stored. The subtitle output is blank, so applying the row
    // fills that field from the media's name: "/o/b.mkv" gives "/o/b.srt".
    t.b()._set_batch_item_outputs(row, " /o/b.mkv ", "");
    QSignalSpy changed(t.c().in_out_video, &QLineEdit::textChanged);
    t.b()._apply_batch_item_output_fields(row);
    EXPECT_EQ(t.c().in_out_video->text(), native("/o/b.mkv"));
    EXPECT_EQ(t.c().in_out_srt->text(), native("/o/b.srt"));
    // The fields are filled without textChanged, so handlers of that signal do not take the
    // program's own filling for typing by the user.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(t.s()._batch_output_item, row);

    // Not the current row, no batch export: nothing changes.
    QListWidgetItem *other = t.add_row("/m/c.mkv", "/m/c.srt");
    t.b()._set_batch_item_outputs(other, "/o/c.mkv", "/o/c.srt");
    t.b()._apply_batch_item_output_fields(other);
    EXPECT_EQ(t.c().in_out_video->text(), native("/o/b.mkv"));
    EXPECT_EQ(t.s()._batch_output_item, row);
    // During a batch export the row being worked on need not be the current one, so the flag lets
    // any given row fill the fields.
    t.s()._batch_export_active = true;
    t.b()._apply_batch_item_output_fields(other);
    EXPECT_EQ(t.c().in_out_video->text(), native("/o/c.mkv"));
    EXPECT_EQ(t.s()._batch_output_item, other);
    // Text put into the field while the export runs is not captured: the row keeps "/o/c.mkv".
    t.c().in_out_video->setText("/o/zzz.mkv");
    t.b()._capture_current_batch_output_fields();
    EXPECT_EQ(other->data(Qt::UserRole).toList().value(3).toString(), "/o/c.mkv");
    t.s()._batch_export_active = false;
}

TEST(BatchListRows, SubtitleChangeFollowsTheLoadedRow)
{
    BatchWorld t;
    QListWidgetItem *row = t.add_row(native("/m/a.mkv"), native("/m/a.srt"), 0);
    t.list()->setCurrentItem(row);
    t.s().video_path = QString("/m/a.mkv");
    // The same subtitle again leaves the payload at three entries, yet the choice of subtitle and
    // track is still recorded for the video.
    t.b()._update_current_batch_item_subtitle("/m/a.srt");
    EXPECT_EQ(row->data(Qt::UserRole).toList().size(), 3);
    EXPECT_EQ(t.s()._explicit_srt_by_video.value("/m/a.mkv"), native("/m/a.srt"));
    // The fallback of -1 tells a recorded track 0 from no record at all.
    EXPECT_EQ(t.s()._explicit_audio_track_by_video.value("/m/a.mkv", -1), 0);

    // A new subtitle changes the row's key, so text, payload and index must move together. The old
    // key has to go, or a search for the old pair would still lead to this row.
    t.b()._update_current_batch_item_subtitle("/m/b.en.srt");
    EXPECT_EQ(row->text(), "a.mkv  +  b.en.srt");
    EXPECT_EQ(row->data(Qt::UserRole).toList().value(1).toString(), native("/m/b.en.srt"));
    EXPECT_EQ(t.b()._find_batch_item("/m/a.mkv", "/m/b.en.srt", 0), row);
    EXPECT_EQ(t.s()._batch_item_index.count(BatchList::_batch_item_key("/m/a.mkv", "/m/a.srt")),
              0u);

    // Another media loaded: nothing changes.
    t.s().video_path = QString("/m/other.mkv");
    // Emptied first, so that any entry written by the next call would show.
    t.s()._explicit_srt_by_video.clear();
    t.b()._update_current_batch_item_subtitle("/m/z.srt");
    EXPECT_EQ(row->text(), "a.mkv  +  b.en.srt");
    EXPECT_TRUE(t.s()._explicit_srt_by_video.isEmpty());
}

TEST(BatchListMode, QuestionTexts)
{
    // The target is trimmed and compared without case. Whatever is not "batch", the empty string
    // included, asks the single-mode question.
    const QList<std::pair<QString, bool>> cases{{"batch", true},    {"BATCH", true},
                                                {"  batch ", true}, {"single", false},
                                                {"", false},        {"other", false}};
    for (const auto &[target, batch] : cases) {
        // A fresh world for each case, so that the count of one prompt starts from zero.
        BatchWorld t;
        t.dialogs->queue(int(QMessageBox::Yes));
        EXPECT_TRUE(t.b()._confirm_mode_switch_reset(target));
        ASSERT_EQ(t.dialogs->prompts().size(), 1);
        const DialogPrompt &p = t.dialogs->prompts().first();
        EXPECT_EQ(p.kind, "question");
        EXPECT_EQ(p.title, batch ? "Batch" : "Media + Subtitle");
        EXPECT_TRUE(p.text.startsWith(
            batch ? "Adding batch files will reset the current loaded media and subtitle."
                  : "Adding a single media + subtitle will reset the current batch-loaded media "
                    "and subtitle."))
            << p.text.toStdString();
        EXPECT_TRUE(p.text.endsWith("Do you want to continue?"));
        // Unanswered (closed) gives No.
        EXPECT_FALSE(t.b()._confirm_mode_switch_reset(target));
    }
}

TEST(BatchListMode, SingleModeContentAndLoadTest)
{
    BatchWorld t;
    EXPECT_FALSE(t.b()._has_single_mode_content());
    t.s().srt_path = QString("/m/a.srt");
    EXPECT_TRUE(t.b()._has_single_mode_content());
    // Cleared so that the subtitle list is tested alone: either a subtitle path or one listed
    // entry counts as content.
    t.s().srt_path.reset();
    t.c().list_srts->addItem("a.srt");
    EXPECT_TRUE(t.b()._has_single_mode_content());
    // A running or waiting export is not a load, so neither flag may make the load test true.
    t.s()._export_busy = true;
    t.s()._pending_export_after_keyframes = true;
    EXPECT_FALSE(t.b()._is_load_in_progress());
    t.s()._export_busy = false;
    t.s()._pending_export_after_keyframes = false;
}

} // namespace

namespace {

// The scripted dialogs cannot show which button Enter presses, so this test puts up the real
// message box.
TEST(BatchListMode, EnterInTheRealBoxAnswersNo)
{
    purlo::test::TempDir dir;
    purlo::test::EnvGuard env;
    QDir().mkpath(dir.file("appdata"));
    // Set before the window is made, so that its settings are looked up under the temporary folder
    // where the platform uses this variable.
    env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
    QFile::remove(purlo::CONFIG_FILE());
    purlo::WindowSeams seams = purlo::WindowSeams::scripted();
    seams.dialogs = std::make_shared<purlo::RealWindowDialogs>();
    seams.tray_available = [] { return false; };
    purlo::MainWindow w(false, seams);
    QString title;
    // The question blocks its caller in its own event loop, so the key press has to come from a
    // timer started beforehand. It repeats because the box may not be up at the first tick; until
    // then the cast gives null and the tick does nothing.
    QTimer poke;
    poke.setInterval(20);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    poke.start();
    EXPECT_FALSE(w.batchList()._confirm_mode_switch_reset("batch"));
    // Shows that the box really appeared; a plain false could also come from a question that was
    // not shown.
    EXPECT_EQ(title, "Batch");
}

} // namespace
