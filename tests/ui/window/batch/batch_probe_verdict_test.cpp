// Media added to the batch whose first probe fails: only a probe that ran and rejected the file
// marks it "not readable media"; a time-out or an ffprobe that does not start is an ordinary
// failure (with no subtitle found the user is asked, with a sidecar the row is added unmarked),
// and a marked row loses its mark once the file probes as media.

#include "batch_world.h"

#include "fake_tool.h"
#include "media/tool_lookup.h"
#include "media_fixtures.h"

#include <QFile>
#include <QListWidget>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

enum class Failure { TimeOut, InvalidData, NoFfprobe };

struct Case
{
    const char *name;
    Failure failure;
    bool sidecar;
};

const Case kCases[] = {
    {"time_out_no_subtitle", Failure::TimeOut, false},
    {"time_out_sidecar", Failure::TimeOut, true},
    {"invalid_data_no_subtitle", Failure::InvalidData, false},
    {"invalid_data_sidecar", Failure::InvalidData, true},
    {"no_ffprobe_no_subtitle", Failure::NoFfprobe, false},
    {"no_ffprobe_sidecar", Failure::NoFfprobe, true},
};

class BatchIntake_ProbeVerdict : public testing::TestWithParam<Case>
{
};

const QByteArray kSrt = "1\n00:00:00,100 --> 00:00:00,800\nhello\n";

TEST_P(BatchIntake_ProbeVerdict, OnlyARejectingProbeMarksTheFile)
{
    const Case k = GetParam();
    BatchRoad t;
    const QString tools = t.dir.file("tools");
    QDir().mkpath(tools);
    const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
    QString media = t.copy_in(fixture, "src/film.mp4");
    switch (k.failure) {
    case Failure::TimeOut:
        // The first probe outlasts the time-out; later ones are the real ffprobe's.
        write_fake_tool(tools, "ffprobe",
                        FakeStep{.sleep_s = 60,
                                 .sleep_once_mark = t.dir.file("slow-once"),
                                 .exec = exec_real(*find_tool("ffprobe"))});
        break;
    case Failure::InvalidData:
        // The real ffprobe on a file that is no media.
        QFile::remove(media);
        media = t.dir.write("src/film.mp4", "not a film\n");
        break;
    case Failure::NoFfprobe: {
        // An ffprobe that cannot be started.
        const QString broken = t.dir.write("tools/ffprobe", "#!/no/such/interpreter\n");
        QFile::setPermissions(broken, QFile::permissions(broken) | QFile::ExeOwner);
        break;
    }
    }
    if (k.failure != Failure::InvalidData)
        t.env.set(kToolOverrideEnv, QFile::encodeName(tools));
    if (k.sidecar)
        t.dir.write("src/film.srt", kSrt);

    add_batch_items_and_wait(t.b(), {media});
    ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 90000));
    t.env.unset(kToolOverrideEnv);

    const bool rejected = k.failure == Failure::InvalidData;
    bool asked = false;
    for (const DialogPrompt &p : t.dialogs->prompts())
        asked |= p.title == "Batch - Subtitle Required";
    const bool told_skipped = t.count_shown("film.mp4 is not readable media; skipped.") > 0;
    if (!k.sidecar) {
        // No subtitle: a rejected file is skipped without a question; any other failure asks.
        EXPECT_EQ(asked, !rejected) << t.prompt_texts().join("\n").toStdString();
        EXPECT_EQ(told_skipped, rejected);
        EXPECT_EQ(t.list()->count(), 0);
        return;
    }
    EXPECT_FALSE(asked);
    EXPECT_FALSE(told_skipped);
    ASSERT_EQ(t.list()->count(), 1);
    QListWidgetItem *row = t.list()->item(0);
    EXPECT_EQ(row->text().endsWith("(not readable media)"), rejected) << row->text().toStdString();
    EXPECT_EQ(BatchList::_unreadable_media_reason(row).has_value(), rejected);
    // The plain sentence only: ffprobe's command line stays in the log.
    EXPECT_FALSE(row->toolTip().contains("ffprobe")) << row->toolTip().toStdString();
    EXPECT_FALSE(row->toolTip().contains("exit status")) << row->toolTip().toStdString();

    if (rejected) {
        // The file is mended; clicking its row probes it again and the mark goes.
        QFile::remove(media);
        ASSERT_TRUE(QFile::copy(fixture, media));
        t.b()._load_selected_batch_item(row);
        ASSERT_TRUE(pump_until(
            [&] { return !t.b()._is_load_in_progress() && t.s()._video_duration_s; }, 30000));
        EXPECT_EQ(row->text(), "film.mp4  +  film.srt");
        EXPECT_FALSE(BatchList::_unreadable_media_reason(row));
    }
    // The batch takes the row.
    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    EXPECT_EQ(t.count_shown("Batch export complete. (1/1 jobs)"), 1)
        << t.prompt_texts().join("\n").toStdString();
    EXPECT_FALSE(t.box("Batch Export Summary").info.contains("Left out"))
        << t.box("Batch Export Summary").info.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, BatchIntake_ProbeVerdict, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// A marked row whose file was mended without being clicked is taken by the batch all the same,
// and the left-out reason of a file that stays no media is the plain sentence.
TEST(BatchIntake_ProbeVerdict_Run, AMendedFileIsTakenAndAnUnmendedOneLeftOutPlainly)
{
    BatchRoad t;
    const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
    const QString mended = t.dir.write("src/mended.mp4", "x\n");
    const QString bad = t.dir.write("src/bad.mp4", "x\n");
    t.dir.write("src/mended.srt", kSrt);
    t.dir.write("src/bad.srt", kSrt);
    add_batch_items_and_wait(t.b(), {bad});
    add_batch_items_and_wait(t.b(), {mended});
    ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    ASSERT_EQ(t.list()->count(), 2);
    ASSERT_TRUE(BatchList::_unreadable_media_reason(t.list()->item(1)));
    QFile::remove(mended);
    ASSERT_TRUE(QFile::copy(fixture, mended));

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    EXPECT_EQ(t.count_shown("Batch export complete. (1/1 jobs)"), 1)
        << t.prompt_texts().join("\n").toStdString();
    EXPECT_EQ(t.list()->item(1)->text(), "mended.mp4  +  mended.srt");
    const QString info = t.box("Batch Export Summary").info;
    const qsizetype left_at = info.indexOf("<b>Left out (1):</b>");
    ASSERT_GE(left_at, 0) << info.toStdString();
    EXPECT_TRUE(info.mid(left_at).contains("<b>Why:</b> Not readable media."))
        << info.toStdString();
    EXPECT_FALSE(info.contains("exit status")) << info.toStdString();
}

} // namespace
