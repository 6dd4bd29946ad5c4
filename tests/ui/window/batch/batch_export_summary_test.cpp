// The Smart Cut fallbacks of a starting batch and the summary box.

#include "batch_world.h"
#include "env_guard.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "temp_dir.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace purlo::test {
namespace {

struct SummaryWorld : BatchWorld
{
    BatchExport &b() { return window->batchExport(); }
};

BatchExportEntry entry(const QString &out_video, const QString &out_srt)
{
    BatchExportEntry e;
    e.job.video = "/src/in.mp4";
    e.out_video = out_video;
    e.out_srt = out_srt;
    return e;
}

QString block_of(const QString &details)
{
    return details.section("<br><br>", 0, 0);
}

TEST(BatchSummary, TimeTexts)
{
    const QList<BatchExportEntry> three{entry("/o/a.mp4", "/o/a.srt"),
                                        entry("/o/b.mp4", "/o/b.srt"),
                                        entry("/o/c.mp4", "/o/c.srt")};
    const QString all = BatchExport::_batch_summary_details(three, {}, 3, 3, 3725.4, {});
    EXPECT_EQ(block_of(all), "<b>Completed:</b> 3/3<br><b>Pending:</b> 0<br><b>Time taken:</b> "
                             "01:02:05 for 3 files with an average duration of 00:20:42");
    EXPECT_TRUE(all.endsWith("<b>Pending (0):</b><br>None"));
#ifdef Q_OS_WIN
    EXPECT_TRUE(all.contains("1. Out:   \\o\\a.mp4<br>SRT:   \\o\\a.srt"));
#else
    EXPECT_TRUE(all.contains("1. Out:   /o/a.mp4<br>SRT:   /o/a.srt"));
#endif

    const QString one = BatchExport::_batch_summary_details({three[0]}, {}, 1, 1, 65.0, {});
    EXPECT_TRUE(one.contains("00:01:05 for 1 file with a duration of 00:01:05"));
    const QString none = BatchExport::_batch_summary_details({}, three, 0, 3, 12.0, {});
    EXPECT_TRUE(none.contains("00:00:12 for 0 files with an average duration of 00:00:00"));
    EXPECT_TRUE(none.contains("<b>Completed (0):</b><br>None"));
    const QString no_time = BatchExport::_batch_summary_details({}, {}, 2, 2, std::nullopt, {});
    EXPECT_TRUE(no_time.contains("00:00:00 for 2 files with an average duration of 00:00:00"));
}

TEST(BatchSummary, FallbackTextsAndEscaping)
{
    const QList<QVariantMap> fallbacks{
        {{"media", "/s/a&b.mp4"},
         {"direction", " EXTRA "},
         {"difference_s", 0.4},
         {"threshold_s", 0.25}},
        {{"direction", "lost"}, {"difference_s", 1.5}},
    };
    const QString d = BatchExport::_batch_summary_details({entry("/o/x&y.mp4", "/o/x<y>.srt")}, {},
                                                          1, 1, 1.0, fallbacks);
    EXPECT_TRUE(d.contains(QDir::toNativeSeparators("/o/x&amp;y.mp4") +
                           "<br>SRT:   " + QDir::toNativeSeparators("/o/x&lt;y&gt;.srt")));
    EXPECT_TRUE(d.contains("<b>Smart Cut safety fallbacks (2):</b>"));
    EXPECT_TRUE(d.contains("1. <b>Media:</b> " + QDir::toNativeSeparators("/s/") +
                           "a&amp;b.mp4<br>&nbsp;&nbsp;&nbsp;<b>Why:</b> The "
                           "provisional keyframe-copy output would have kept 0.400 seconds more "
                           "than requested, exceeding the 0.250-second safety threshold."));
    EXPECT_TRUE(d.contains("2. <b>Media:</b> Unknown media<br>&nbsp;&nbsp;&nbsp;<b>Why:</b> The "
                           "provisional keyframe-copy output would have lost 1.500 seconds of "
                           "requested kept content, exceeding the 0.100-second safety threshold."));
}

// Each fallback that re-encoded more than asked says what was done instead,
// whether measured or worded by the export.
TEST(BatchSummary, EveryFallbackHasItsActionLine)
{
    const QList<QVariantMap> fallbacks{
        {{"media", "/s/a.mp4"}, {"direction", "lost"}, {"difference_s", 1.0}, {"threshold_s", 0.5}},
        {{"media", "/s/b.mkv"},
         {"note", "Smart Cut re-encoded the whole file because it could not copy the kept "
                  "ranges exactly on this source."}},
        {{"media", "/s/c.mp4"},
         {"note", "Smart Cut re-encoded the whole file because no whole group of pictures lies "
                  "between the cuts."}},
    };
    const QString d = BatchExport::_batch_summary_details({entry("/o/x.mp4", "/o/x.srt")}, {}, 1, 1,
                                                          1.0, fallbacks);
    EXPECT_TRUE(d.contains("<b>Smart Cut safety fallbacks (3):</b>")) << d.toStdString();
    for (const char *media : {"a.mp4", "b.mkv", "c.mp4"}) {
        const qsizetype at = d.indexOf(QDir::toNativeSeparators(QStringLiteral("/s/") + media));
        ASSERT_GE(at, 0) << media;
        const qsizetype next = d.indexOf("<b>Media:</b>", at);
        const QString entry_text = d.mid(at, next < 0 ? -1 : next - at);
        EXPECT_TRUE(entry_text.contains("<b>Why:</b>")) << entry_text.toStdString();
        EXPECT_TRUE(entry_text.contains("<b>Action:</b> Smart Cut was abandoned for this file."))
            << entry_text.toStdString();
    }
}

TEST(BatchSummary, PopupShowsEveryPendingJob)
{
    SummaryWorld t;
    QList<BatchExportEntry> pending;
    for (int i = 0; i < 50; ++i)
        pending << entry(QStringLiteral("/o/p%1.mp4").arg(i), QStringLiteral("/o/p%1.srt").arg(i));
    QString title, text, info;
    t.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        if (box) {
            title = box->windowTitle();
            text = box->text();
            info = box->informativeText();
        }
        return QVariant(int(QMessageBox::Ok));
    });
    t.b()._show_batch_summary_popup("Batch export cancelled. <1/51>", {}, pending, 0, 51, 3.0,
                                    std::nullopt);
    EXPECT_EQ(title, "Batch Export Summary");
    EXPECT_EQ(text, "Batch export cancelled. &lt;1/51&gt;");
    EXPECT_TRUE(info.contains("50. Out:   " + QDir::toNativeSeparators("/o/p49.mp4")));
    EXPECT_TRUE(info.endsWith("SRT:   " + QDir::toNativeSeparators("/o/p49.srt")));
}

// The framed list of jobs lies wholly inside the box, its right border drawn,
// with short paths and with paths wider than the box may grow.
TEST(BatchSummary, TheFramedListFitsInsideTheBox)
{
    for (const int length : {8, 40, 160}) {
        SummaryWorld t;
        QList<BatchExportEntry> completed;
        for (int i = 0; i < 3; ++i)
            completed << entry(
                QStringLiteral("/exports/%1/clip_%2.mp4").arg(QString(length, QChar(u'f'))).arg(i),
                QStringLiteral("/exports/clip_%1.srt").arg(i));
        QRect frame, inside;
        QImage picture;
        t.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
            d->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            QTest::qWait(100);
            if (auto *label = d->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
                frame = QRect(label->mapTo(d, QPoint(0, 0)), label->size());
            inside = d->rect();
            picture = d->grab().toImage();
            return QVariant(int(QMessageBox::Ok));
        });
        t.b()._show_batch_summary_popup("Batch export complete. (3/3 jobs)", completed, {}, 3, 3,
                                        30.0, std::nullopt);
        ASSERT_FALSE(frame.isEmpty()) << length;
        // Room on the right for the frame's border and the box's own margin.
        EXPECT_LE(frame.right() + 6, inside.right())
            << length << ": frame " << frame.right() << ", box " << inside.right();
        EXPECT_GE(frame.left(), 0) << length;
        const QString dir = QString::fromLocal8Bit(qgetenv("PURLO_TEST_BUILD_BIN")) +
                            QStringLiteral("/../screenshots");
        if (QDir().mkpath(dir))
            picture.save(QDir(dir).filePath(QStringLiteral("batch_summary_%1.png").arg(length)));
    }
}

TEST(BatchSmartCutFallbacks, HevcSourcesThatWillBeCut)
{
    SummaryWorld t;
    const QString hevc = media_fixture(flash_burst_recipe(hevc_args(false), ".mp4", 2.0));
    const QString h264 = media_fixture(video_audio_recipe(1.0));
    const QString audio = media_fixture(audio_only_recipe(1.0));
    WindowState &s = t.window->state();
    s._batch_force_precise_for = {"/stale.mp4"};
    for (const QString &p : {hevc, h264, audio})
        s._ranges_by_video[p] = {Range(0.2, 0.5)};
    QList<BatchExportEntry> queue;
    for (const QString &p : {hevc, h264, hevc, audio}) {
        BatchExportEntry e;
        e.job.video = p;
        queue << e;
    }
    s._auto_nudity_mode_value = "normal";
    EXPECT_EQ(t.b()._prepare_batch_smart_cut_fallbacks(queue), QStringList{hevc});
    EXPECT_EQ(s._batch_force_precise_for, QSet<QString>{hevc});
    // No cuts: listed only when the nudity mode cuts.
    s._ranges_by_video.clear();
    EXPECT_TRUE(t.b()._prepare_batch_smart_cut_fallbacks(queue).isEmpty());
    EXPECT_TRUE(s._batch_force_precise_for.isEmpty());
    s._auto_nudity_mode_value = "cut";
    EXPECT_EQ(t.b()._prepare_batch_smart_cut_fallbacks(queue), QStringList{hevc});
}

} // namespace
} // namespace purlo::test
