// Default output names within one batch: rows whose sources share a default name get their own
// numbers; names the user typed stay as typed. Through the shown window, its rows clicked and
// its output field typed into, and the real export.

#include "batch_world.h"

#include "media_fixtures.h"

#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

struct Case
{
    const char *name;
    // The rows' sources, under "src/" with ".mp4".
    const char *stems[2];
    // What the user types as each row's output media (relative to the world's folder; empty:
    // the default name stays).
    const char *typed[2];
    // A file that already exists beside the sources (empty: none).
    const char *on_disk;
    // The outputs each row gets (empty: the batch is refused with `refusal`).
    const char *outputs[2];
    const char *refusal;
};

const Case kCases[] = {
    {"both default",
     {"日本", "中国"},
     {"", ""},
     "",
     {"src/output_cut_1.mp4", "src/output_cut_2.mp4"},
     ""},
    {"the next number skips a file on disk",
     {"日本", "中国"},
     {"", ""},
     "src/output_cut_2.srt",
     {"src/output_cut_1.mp4", "src/output_cut_3.mp4"},
     ""},
    {"a typed name keeps its number",
     {"clip", "日本"},
     {"", "src/clip_1.mp4"},
     "",
     {"src/clip_2.mp4", "src/clip_1.mp4"},
     ""},
    {"one name typed twice",
     {"日本", "中国"},
     {"out/mine.mp4", "out/mine.mp4"},
     "",
     {"", ""},
     "Output media already used in this batch:\n"},
};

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
    const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
    const QString stems[] = {QString::fromUtf8(c.stems[0]), QString::fromUtf8(c.stems[1])};
    QString sources[2];
    for (int i = 0; i < 2; ++i) {
        sources[i] = t.copy_in(fixture, "src/" + stems[i] + ".mp4");
        t.add_job(sources[i], t.dir.write("src/" + stems[i] + ".srt",
                                          "1\n00:00:00,100 --> 00:00:00,500\nhi\n"));
    }
    if (*c.on_disk)
        t.dir.write(c.on_disk, "a file of the user's");

    // The user looks at each row, typing its name where the case says.
    for (int i = 0; i < 2; ++i) {
        const QString ascii = QString(stems[i]).remove(QRegularExpression("[^A-Za-z0-9._-]"));
        const QString shown_default =
            t.dir.file("src/" + (ascii.isEmpty() ? QString("output_cut") : ascii) + "_1.mp4");
        const QRect rect = t.list()->visualItemRect(t.list()->item(i));
        QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(pump_until(
            [&] {
                return t.s().video_path == sources[i] && !t.b()._is_load_in_progress() &&
                       t.c().in_out_video->text() == shown_default;
            },
            30000))
            << t.c().in_out_video->text().toStdString();
        if (*c.typed[i]) {
            QLineEdit *field = t.c().in_out_video;
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, t.dir.file(c.typed[i]));
            QTest::keyClick(field, Qt::Key_Tab);
        }
    }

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
