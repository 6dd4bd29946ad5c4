// Each batch job is re-encoded with the encoder its own source gives,
// whichever row the user clicked last: the window's encoder choice follows
// the media loaded in it, and a job must not inherit it.

#include "batch_world.h"

#include "gui_hang_watchdog.h"
#include "media_fixtures.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

QStringList tone_and_picture(double seconds)
{
    const QString d = QString::number(seconds);
    return {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=" + d,
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d};
}

MediaRecipe hevc_mkv()
{
    return {tone_and_picture(1.6) + hevc_args(false) +
                QStringList{"-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "1.6"},
            ".mkv"};
}

MediaRecipe vp9_webm()
{
    return {tone_and_picture(1.6) + QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime",
                                                "-cpu-used", "8", "-b:v", "200k", "-pix_fmt",
                                                "yuv420p", "-c:a", "libopus", "-t", "1.6"},
            ".webm"};
}

// The first video stream's codec, or what ffprobe said instead.
QString video_codec_of(const QString &path)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(ffprobe_path(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name", "-of", "default=nw=1:nk=1", path});
    if (!p.waitForFinished(60000))
        return "ffprobe did not end: " + p.errorString();
    const QString codec = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || codec.isEmpty())
        return QStringLiteral("ffprobe exit %1 (%2 bytes): %3")
            .arg(p.exitCode())
            .arg(QFileInfo(path).size())
            .arg(QString::fromUtf8(p.readAllStandardError()).trimmed());
    return codec;
}

struct Source
{
    QString video;
    QString codec;
    QString encoder;
};

} // namespace

TEST(BatchJobEncoders, EachJobKeepsItsOwnSourcesCodecWhicheverRowWasClickedLast)
{
    GuiHangWatchdog watchdog(std::chrono::seconds(500), "three batch runs");
    BatchRoad t(true);
    {
        QSignalBlocker block(t.c().chk_censor);
        t.c().chk_censor->setChecked(false);
    }
    t.w().resize(1400, 900);
    t.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));

    const std::vector<Source> sources{
        {t.copy_in(media_fixture(video_audio_recipe(1.6, 160, 120)), "src/avc.mp4"), "h264",
         "libx264"},
        {t.copy_in(media_fixture(hevc_mkv()), "src/hevc.mkv"), "hevc", "libx265"},
        {t.copy_in(media_fixture(vp9_webm()), "src/vp9.webm"), "vp9", "libvpx-vp9"},
    };
    std::vector<QListWidgetItem *> rows;
    for (const Source &src : sources) {
        const QString srt = t.dir.write("src/" + QFileInfo(src.video).completeBaseName() + ".srt",
                                        "1\n00:00:00,200 --> 00:00:00,600\nhello\n");
        // As the batch intake adds rows: paths with the platform's separators.
        rows.push_back(t.add_job(native(src.video), native(srt)));
        // A cut with Smart Cut off: the job is re-encoded.
        t.cut(native(src.video), {Range(0.4, 0.8)});
    }

    for (size_t clicked = 0; clicked < sources.size(); ++clicked) {
        SCOPED_TRACE("clicked last: " + sources[clicked].codec.toStdString());
        QDir(t.dir.file("out")).removeRecursively();
        QDir().mkpath(t.dir.file("out"));
        for (const QString &old : QDir(t.dir.file("src")).entryList({"*_1.*"}, QDir::Files))
            QFile::remove(t.dir.file("src/" + old));
        QListWidget *list = t.list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(rows[clicked]).center());
        ASSERT_TRUE(pump_until(
            [&] {
                return t.s().video_path == native(sources[clicked].video) && t.s()._media_ready &&
                       !t.b()._is_load_in_progress() &&
                       t.s().source_vcodec == sources[clicked].codec;
            },
            30000))
            << t.status().toStdString();
        EXPECT_EQ(t.c().in_vcodec->currentData().toString(), sources[clicked].encoder);
        t.c().chk_keyframes->setChecked(false);

        ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
        EXPECT_EQ(t.count_shown("Batch export complete. (3/3 jobs)"), int(clicked) + 1)
            << t.prompt_texts().join("\n").toStdString();
        for (const Source &src : sources) {
            const QString stem = QFileInfo(src.video).completeBaseName();
            // The loaded row writes beside its source, the others into the folder.
            const QString name = stem + "_1." + QFileInfo(src.video).suffix();
            QString out = t.dir.file("out/" + name);
            if (!QFile::exists(out))
                out = t.dir.file("src/" + name);
            ASSERT_TRUE(QFile::exists(out)) << name.toStdString();
            EXPECT_EQ(video_codec_of(out), src.codec) << out.toStdString();
        }
    }
}
