// Default output names within one batch: every row without a typed name follows the run's
// output folder, clicked or not, rows whose sources share a default name get their own
// numbers, and a clicked row's Output media field shows the name the row then gets; names the
// user typed stay as typed and change no folder setting. Through the shown window, its rows
// clicked and its output field typed into, and the real export.

#include "batch_world.h"

#include "media_fixtures.h"

#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

struct Case
{
    const char *name;
    // The rows' sources, relative to the world's folder, without ".mp4".
    const char *sources[2];
    // The rows the user clicks, in list order.
    bool clicked[2];
    // What the user types as each clicked row's output media (relative to the world's folder;
    // empty: the default name stays).
    const char *typed[2];
    // A file that already exists (empty: none).
    const char *on_disk;
    // The output media field of each clicked row, as it shows the row on its click.
    const char *shown[2];
    // The outputs each row gets (empty: the batch is refused with `refusal`).
    const char *outputs[2];
    const char *refusal;
};

// The run's output folder is "out": every row's default follows it, clicked or not.
const Case kCases[] = {
    {"both default",
     {"src/日本", "src/中国"},
     {true, true},
     {"", ""},
     "",
     {"out/output_cut_1.mp4", "out/output_cut_2.mp4"},
     {"out/output_cut_1.mp4", "out/output_cut_2.mp4"},
     ""},
    {"no row clicked",
     {"src/日本", "src/中国"},
     {false, false},
     {"", ""},
     "",
     {"", ""},
     {"out/output_cut_1.mp4", "out/output_cut_2.mp4"},
     ""},
    {"only the second row clicked",
     {"src/日本", "src/中国"},
     {false, true},
     {"", ""},
     "",
     {"", "out/output_cut_2.mp4"},
     {"out/output_cut_1.mp4", "out/output_cut_2.mp4"},
     ""},
    {"one file name in two folders",
     {"src/a", "src2/a"},
     {false, true},
     {"", ""},
     "",
     {"", "out/a_2.mp4"},
     {"out/a_1.mp4", "out/a_2.mp4"},
     ""},
    {"the next number skips a file on disk",
     {"src/日本", "src/中国"},
     {true, true},
     {"", ""},
     "out/output_cut_2.srt",
     {"out/output_cut_1.mp4", "out/output_cut_3.mp4"},
     {"out/output_cut_1.mp4", "out/output_cut_3.mp4"},
     ""},
    {"a typed name keeps its number",
     {"src/clip", "src/日本"},
     {true, true},
     {"", "out/clip_1.mp4"},
     "",
     {"out/clip_1.mp4", "out/output_cut_1.mp4"},
     {"out/clip_2.mp4", "out/clip_1.mp4"},
     ""},
    {"a typed folder stays that row's",
     {"src/a", "src/b"},
     {true, true},
     {"mine/a_own.mp4", ""},
     "",
     {"out/a_1.mp4", "out/b_1.mp4"},
     {"mine/a_own.mp4", "out/b_1.mp4"},
     ""},
    // Once the first row has a name of its own, output_cut_1 is the second row's.
    {"one name typed twice",
     {"src/日本", "src/中国"},
     {true, true},
     {"out/mine.mp4", "out/mine.mp4"},
     "",
     {"out/output_cut_1.mp4", "out/output_cut_1.mp4"},
     {"", ""},
     "Output media already used in this batch:\n"},
};

QByteArray settings_bytes()
{
    QFile f(CONFIG_FILE());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BatchExport_DefaultNames : public testing::TestWithParam<Case>
{
};

TEST_P(BatchExport_DefaultNames, WithinOneBatch)
{
    const Case c = GetParam();
    BatchRoad t;
    t.w().resize(1280, 800);
    t.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));
    const QByteArray settings_before = settings_bytes();
    const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
    QString sources[2], stems[2];
    for (int i = 0; i < 2; ++i) {
        const QString base = QString::fromUtf8(c.sources[i]);
        stems[i] = QFileInfo(base).fileName();
        sources[i] = t.copy_in(fixture, base + ".mp4");
        t.add_job(sources[i], t.dir.write(base + ".srt", "1\n00:00:00,100 --> 00:00:00,500\nhi\n"));
    }
    if (*c.on_disk)
        t.dir.write(c.on_disk, "a file of the user's");

    // The user looks at the rows the case clicks, typing a name where it says.
    for (int i = 0; i < 2; ++i) {
        if (!c.clicked[i])
            continue;
        const QString shown = native(t.dir.file(c.shown[i]));
        const QRect rect = t.list()->visualItemRect(t.list()->item(i));
        QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(pump_until(
            [&] {
                return t.s().video_path == sources[i] && !t.b()._is_load_in_progress() &&
                       t.c().in_out_video->text() == shown;
            },
            30000))
            << c.shown[i] << " shown as " << t.c().in_out_video->text().toStdString();
        if (*c.typed[i]) {
            QLineEdit *field = t.c().in_out_video;
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, t.dir.file(c.typed[i]));
            QTest::keyClick(field, Qt::Key_Tab);
        }
    }
    // A typed path is the row's own: no folder setting changed.
    EXPECT_EQ(settings_bytes(), settings_before);

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    const QStringList warnings = t.prompt_texts("warning");
    if (*c.refusal) {
        EXPECT_FALSE(t.worker_seen);
        ASSERT_EQ(warnings.size(), 1) << t.prompt_texts().join("\n").toStdString();
        const QString refused = "Some batch jobs have invalid output paths:\n\n" + stems[1] +
                                ".mp4\n" + c.refusal + t.dir.file(c.typed[1]) + "\n";
        EXPECT_TRUE(warnings.first().startsWith(refused)) << warnings.first().toStdString();
        EXPECT_EQ(t.shown_ms("Batch export aborted (output paths)."), 6000);
        return;
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    EXPECT_EQ(t.count_shown("Batch export complete. (2/2 jobs)"), 1)
        << t.prompt_texts().join("\n").toStdString();
    for (int i = 0; i < 2; ++i) {
        const QString media = t.dir.file(c.outputs[i]);
        EXPECT_NEAR(probe_media(media).duration_s, 1.0, 0.1) << media.toStdString();
        EXPECT_TRUE(QFile::exists(media.chopped(4) + ".srt")) << media.toStdString();
    }
    if (*c.on_disk) {
        QFile kept(t.dir.file(c.on_disk));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "a file of the user's");
    }
    // The summary names each row's own output.
    const QString summary = t.box("Batch Export Summary").info;
    for (const char *output : c.outputs)
        EXPECT_TRUE(summary.contains(QDir::toNativeSeparators(t.dir.file(output))))
            << summary.toStdString();
}

std::string case_name(const testing::TestParamInfo<Case> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, BatchExport_DefaultNames, testing::ValuesIn(kCases), case_name);

} // namespace
