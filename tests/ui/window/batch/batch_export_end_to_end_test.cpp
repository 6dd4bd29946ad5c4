// Whole batch runs through "Export Batch" with the real ExportWorker and ffmpeg.

#include "batch_world.h"

#include "media_fixtures.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// The file's text with LF line ends (written in the platform's).
QString read_text(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty text, so a missing output fails the contains
    // checks that expect a cue.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Video with two audio tracks, for the editor's own pair.
MediaRecipe two_track_recipe()
{
    // Both audio inputs are mapped by name, because ffmpeg by default takes only one audio stream
    // into an output. The tracks differ in pitch, 300 and 600 Hz.
    return {{"-f",      "lavfi",     "-i",       "testsrc2=size=160x120:rate=25:duration=2",
             "-f",      "lavfi",     "-i",       "sine=frequency=300:sample_rate=48000:duration=2",
             "-f",      "lavfi",     "-i",       "sine=frequency=600:sample_rate=48000:duration=2",
             "-map",    "0:v",       "-map",     "1:a",
             "-map",    "2:a",       "-c:v",     "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p",
             "-c:a",    "aac",       "-t",       "2"},
            ".mp4"};
}

// The first cue ends before the job's cut of 1.0 to 1.5 s and must keep its times. The second lies
// after the cut and holds the listed word, so it must be both moved and censored.
const QByteArray kOneSrt =
    "1\n00:00:00,200 --> 00:00:00,800\nhello\n\n2\n00:00:02,000 --> 00:00:02,600\ndamn it\n";
// WebVTT writes its times with a dot; the exported subtitle must have the comma of SRT.
const QByteArray kTwoVtt = "WEBVTT\n\n00:00:00.500 --> 00:00:01.000\nhello there\n";
// The cue lies after the job's cut of 0.5 to 1.0 s, so it moves, and its whole text is the listed
// word.
const QByteArray kThreeSrt = "1\n00:00:02,000 --> 00:00:02,400\ndamn\n";

struct Jobs
{
    QString one, one_srt, two, two_vtt, three, three_srt;
};

// H.264 with a cut and a listed word; H.264 with a WebVTT subtitle; HEVC with a cut.
Jobs add_three_jobs(BatchRoad &t, bool corrupt_second = false)
{
    Jobs j;
    j.one = t.copy_in(media_fixture(video_audio_recipe(3.0, 160, 120)), "src/one.mp4");
    j.one_srt = t.dir.write("src/one.srt", kOneSrt);
    // The bytes have a media file's name but no readable media in them, so the row can be added
    // and fails only in the run.
    if (corrupt_second)
        j.two = t.dir.write("src/two.mp4", QByteArray(4096, 'z'));
    else
        j.two = t.copy_in(media_fixture(video_audio_recipe(2.0, 160, 120)), "src/two.mp4");
    j.two_vtt = t.dir.write("src/two.vtt", kTwoVtt);
    j.three = t.copy_in(media_fixture(flash_burst_recipe(hevc_args(false), ".mp4", 3.0)),
                        "src/three.mp4");
    j.three_srt = t.dir.write("src/three.srt", kThreeSrt);
    t.add_job(j.one, j.one_srt);
    t.add_job(j.two, j.two_vtt);
    t.add_job(j.three, j.three_srt);
    // The second job gets no cut, so its length and cue times must come out unchanged.
    t.cut(j.one, {Range(1.0, 1.5)});
    t.cut(j.three, {Range(0.5, 1.0)});
    return j;
}

// The editor's own pair, as a load leaves it.
struct SinglePair
{
    // The label texts are read back from the widgets after they are set, so the later comparison
    // holds whatever form the widgets give them.
    QString video, srt, lbl_video, lbl_srt;
    // Stays -1 until load_single_pair has read the chosen track.
    int track = -1;
};

// Writes the pair straight into the state and the widgets, over whatever adding the rows left
// there, and returns what the editor must show again after the run.
SinglePair load_single_pair(BatchRoad &t)
{
    SinglePair p;
    p.video = t.copy_in(media_fixture(two_track_recipe()), "single/pair.mp4");
    p.srt = t.dir.write("single/pair.srt", "1\n00:00:00,100 --> 00:00:00,900\nfine\n");
    WindowState &s = t.s();
    s.video_path = p.video;
    s.srt_path = p.srt;
    s._srt_source_path = p.srt;
    s.cut_ranges = {Range(0.5, 1.0)};
    t.c().lbl_video->setText("Media: " + p.video);
    t.w().intake()._set_subtitle_label_text("Subs:  " + p.srt);
    p.lbl_video = t.c().lbl_video->text();
    p.lbl_srt = t.c().lbl_srt->text();
    t.c().in_out_video->setText("pair_clean.mp4");
    // Called once video_path is set, since the list must show this file's tracks.
    t.w().loading()._refresh_audio_track_options();
    EXPECT_EQ(t.c().in_audio_track->count(), 2);
    // The second track is chosen, so an editor that came back with the first entry selected would
    // be noticed.
    t.c().in_audio_track->setCurrentIndex(1);
    p.track = t.c().in_audio_track->currentData().toInt();
    return p;
}

int count_of(const QString &text, const QString &part)
{
    return int(text.count(part));
}

// Looks at any depth below the test's own data folder, where recycled originals land. Empty
// folders do not count, and a folder that does not exist gives true.
bool trash_is_empty(const BatchRoad &t)
{
    QDirIterator it(t.dir.file("xdg_data"), QDir::Files, QDirIterator::Subdirectories);
    return !it.hasNext();
}

// Three jobs of different kinds run in one batch while the editor holds a pair of its own. Checked
// are the notice, Smart Cut per job, the output files, the summary, and that the editor shows its
// pair again.
TEST(BatchExportEndToEnd, ThreeJobsThenTheEditorIsBack)
{
    BatchRoad t;
    const Jobs j = add_three_jobs(t);
    const SinglePair pair = load_single_pair(t);
    // Must be on for the HEVC notice to have something to say, and for the third job's "off" to
    // differ from the user's setting.
    t.c().chk_keyframes->setChecked(true);

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    EXPECT_TRUE(t.prompt_texts("error_report").isEmpty())
        << t.prompt_texts().join("\n").toStdString();
    EXPECT_EQ(t.count_shown("Batch export complete. (3/3 jobs)"), 1);
    EXPECT_EQ(t.shown_ms("Batch export complete. (3/3 jobs)"), 6000);

    // The HEVC source is named in the notice, and loses Smart Cut alone.
    const BatchRoad::Box notice = t.box("Batch export notice");
    EXPECT_EQ(notice.text,
              "Some batch files use x265/HEVC video, so Smart Cut cannot be used for those "
              "files.\n\nPurlo will re-encode those files and continue with batch export.\n\n"
              "Affected files:\n- " +
                  j.three);
    EXPECT_EQ(smart_cut_at_each_start(t), (QStringList{"on", "on", "off"}));

    // Outputs: durations after the cuts, subtitles censored and re-timed.
    const QString out = t.dir.file("out/");
    // 3.0 s less a cut of 0.5 s leaves 2.5 s for the first and third jobs; the second keeps its
    // 2.0 s. The tolerance leaves room for cuts that fall on whole frames of 40 ms.
    EXPECT_NEAR(probe_media(out + "one_1.mp4").duration_s, 2.5, 0.1);
    EXPECT_NEAR(probe_media(out + "two_1.mp4").duration_s, 2.0, 0.1);
    EXPECT_NEAR(probe_media(out + "three_1.mp4").duration_s, 2.5, 0.1);
    // A cut takes the frames whose times lie in it, and later cues move by
    // what those frames covered: at 25 fps, [1.0, 1.5) takes 1.00-1.52 and
    // [0.5, 1.0) takes 0.52-1.00.
    const QString one = read_text(out + "one_1.srt");
    EXPECT_TRUE(one.contains("00:00:00,200 --> 00:00:00,800\nhello")) << one.toStdString();
    // The cut takes the 13 frames from 1.00 to 1.48, which cover 0.52 s: 2.000 becomes 1.480 and
    // 2.600 becomes 2.080. Only the listed word is masked, and "it" stays.
    EXPECT_TRUE(one.contains("00:00:01,480 --> 00:00:02,080\n**** it")) << one.toStdString();
    const QString two = read_text(out + "two_1.srt");
    EXPECT_TRUE(two.contains("00:00:00,500 --> 00:00:01,000\nhello there")) << two.toStdString();
    const QString three = read_text(out + "three_1.srt");
    // The first frame at or after 0.5 s is at 0.52, so the cut takes the 12 frames from 0.52 to
    // 0.96, or 0.48 s: 2.000 becomes 1.520 and 2.400 becomes 1.920.
    EXPECT_TRUE(three.contains("00:00:01,520 --> 00:00:01,920\n****")) << three.toStdString();
    EXPECT_FALSE((one + three).contains("damn"));

    // The summary lists the three jobs.
    const BatchRoad::Box summary = t.box("Batch Export Summary");
    EXPECT_EQ(summary.text, "Batch export complete.");
    EXPECT_TRUE(summary.info.startsWith("<b>Completed:</b> 3/3<br><b>Pending:</b> 0<br>"))
        << summary.info.toStdString();
    // One media line and one subtitle line for each of the three jobs.
    EXPECT_EQ(count_of(summary.info, "Out:"), 3);
    EXPECT_EQ(count_of(summary.info, "SRT:"), 3);
    EXPECT_TRUE(summary.info.contains(QDir::toNativeSeparators(out + "three_1.mp4")))
        << summary.info.toStdString();
    EXPECT_TRUE(summary.info.contains("<b>Pending (0):</b><br>None"));

    // The editor is back on its own pair.
    EXPECT_EQ(t.s().video_path, std::optional<QString>(pair.video));
    EXPECT_EQ(t.s().srt_path, std::optional<QString>(pair.srt));
    EXPECT_EQ(t.c().lbl_video->text(), pair.lbl_video);
    EXPECT_EQ(t.c().lbl_srt->text(), pair.lbl_srt);
    EXPECT_EQ(t.c().in_out_video->text(), "pair_clean.mp4");
    // The last job's cut was also 0.5 to 1.0 s, so the paths and labels above are what tell the
    // pair from that job.
    ASSERT_EQ(t.s().cut_ranges.size(), 1u);
    EXPECT_NEAR(t.s().cut_ranges[0].start_s(), 0.5, 1e-9);
    EXPECT_NEAR(t.s().cut_ranges[0].end_s(), 1.0, 1e-9);
    EXPECT_TRUE(t.c().chk_keyframes->isChecked());
    EXPECT_EQ(t.c().in_audio_track->currentData().toInt(), pair.track);
    EXPECT_FALSE(t.s()._export_busy);
    EXPECT_TRUE(t.c().btn_export_batch->isEnabled());
    // Sources untouched.
    EXPECT_TRUE(QFile::exists(j.one) && QFile::exists(j.two) && QFile::exists(j.three));
}

// The second source is no media, so the run ends at that job: the first output is kept, the third
// job never starts, and the summary tells the failed job from the one not run.
TEST(BatchExportEndToEnd, CorruptSecondJobEndsTheRunWithTheFirstOutputKept)
{
    BatchRoad t;
    QVariantMap cfg = _load_config();
    // Switched on so that the last checks mean something: an incomplete run must leave even the
    // finished job's originals in place.
    cfg.insert("recycle_originals_after_success", true);
    _save_config(cfg);
    const Jobs j = add_three_jobs(t, true);

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    EXPECT_EQ(t.shown_ms("Batch export aborted (error). (1/3 jobs)"), 6000);
    // A file that is no media is the user's to mend: a plain box, not a fault report.
    EXPECT_TRUE(t.prompt_texts("error_report").isEmpty())
        << t.prompt_texts().join("\n").toStdString();
    ASSERT_EQ(t.prompt_texts("critical").size(), 1) << t.prompt_texts().join("\n").toStdString();
    for (const DialogPrompt &p : t.dialogs->prompts()) {
        if (p.kind == "critical") {
            EXPECT_EQ(p.title, "Batch export error");
            // The box must name the file at fault, in the platform's path form.
            EXPECT_TRUE(p.text.contains(QDir::toNativeSeparators(j.two))) << p.text.toStdString();
            EXPECT_TRUE(p.text.contains("not readable media")) << p.text.toStdString();
        }
    }
    EXPECT_EQ(t.count_shown("Batch export aborted (error). (1/3 jobs)"), 1);

    const QString out = t.dir.file("out/");
    EXPECT_NEAR(probe_media(out + "one_1.mp4").duration_s, 2.5, 0.1);
    EXPECT_FALSE(QFile::exists(out + "three_1.mp4"));

    const BatchRoad::Box summary = t.box("Batch Export Summary");
    EXPECT_EQ(summary.text, "Batch export aborted (error).");
    // Pending counts both the failed job and the one not run: 3 less 1 completed is 2. The
    // sections below split them into one each.
    EXPECT_TRUE(summary.info.startsWith("<b>Completed:</b> 1/3<br><b>Pending:</b> 2<br>"))
        << summary.info.toStdString();
    // The job that failed, with why, then the job that did not run.
    const int failed_at = int(summary.info.indexOf("<b>Failed (1):</b>"));
    const int not_run_at = int(summary.info.indexOf("<b>Not run (1):</b>"));
    // A missing heading gives -1, and mid(-1) returns the whole text, so the checks below could
    // then match in the wrong section.
    ASSERT_GE(failed_at, 0) << summary.info.toStdString();
    ASSERT_GT(not_run_at, failed_at) << summary.info.toStdString();
    // Runs from the failed heading to the end of the text, so it takes in the jobs not run as
    // well.
    const QString pending = summary.info.mid(failed_at);
    EXPECT_TRUE(pending.contains("1. Media: " + QDir::toNativeSeparators(j.two) +
                                 "<br>Out:   " + QDir::toNativeSeparators(out + "two_1.mp4")))
        << pending.toStdString();
    EXPECT_TRUE(pending.contains("<b>Why:</b> The source file is not readable media"))
        << pending.toStdString();
    // Numbering starts again at 1 under this heading, so the search begins there and not at the
    // failed job.
    EXPECT_TRUE(summary.info.mid(not_run_at)
                    .contains("1. Media: " + QDir::toNativeSeparators(j.three) +
                              "<br>Out:   " + QDir::toNativeSeparators(out + "three_1.mp4")))
        << pending.toStdString();
    // The completed job must not be listed again as failed or not run.
    EXPECT_FALSE(pending.contains("one_1.mp4"));

    // Clean-up of originals is on, but the run did not complete: nothing recycled.
    EXPECT_TRUE(QFile::exists(j.one) && QFile::exists(j.one_srt));
    EXPECT_TRUE(QFile::exists(j.two) && QFile::exists(j.three));
    EXPECT_TRUE(trash_is_empty(t));
    EXPECT_FALSE(t.s()._export_busy);
}

// Outputs refused before any worker starts: by the batch start, or by the job's own check.
TEST(BatchExportEndToEnd, RefusedOutputsShowTheirBoxAndStartNoWorker)
{
    struct Case
    {
        const char *name;
        // out media, out subtitle (relative to the world's folder; empty: none)
        QString out_video, out_srt;
        const char *title;
        // A refusal at the batch start ends without a job count; one by the job's own check comes
        // after the run began and reads 0/1.
        const char *status;
    };
    // 252 characters and the four of ".mp4" make 256, one over the limit of 255. The default
    // subtitle name has the same length with ".srt", so the warning lists both outputs.
    const QString n256 = QString(252, 'n');
    // In the first case no subtitle output is given, so it follows the media name: src/one.mkv
    // leads to src/one.srt, which is the input subtitle.
    const Case cases[] = {
        {"on the input subtitle", "src/one.mkv", "", "Invalid output path",
         "Batch export aborted. (0/1 jobs)"},
        {"on each other", "out/same.mp4", "out/same.mp4", "Batch export",
         "Batch export aborted (output paths)."},
        {"256-character name", n256 + ".mp4", "", "Output path too long",
         "Batch export aborted. (0/1 jobs)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatchRoad t;
        const QString video =
            t.copy_in(media_fixture(video_audio_recipe(1.0, 160, 120)), "src/one.mp4");
        const QString srt = t.dir.write("src/one.srt", "1\n00:00:00,100 --> 00:00:00,500\nhi\n");
        const QString out_video = t.dir.file(c.out_video);
        // An empty entry is passed on as no path at all, and not as a path in the world's folder.
        const QString out_srt = c.out_srt.isEmpty() ? QString() : t.dir.file(c.out_srt);
        t.add_job(video, srt, 0, out_video, out_srt);
        t.cut(video, {Range(0.2, 0.4)});
        ASSERT_TRUE(t.run_batch(60000));
        EXPECT_FALSE(t.worker_seen);
        EXPECT_EQ(t.count_shown(c.status), 1);
        EXPECT_EQ(t.shown_ms(c.status), 6000);
        const QStringList warnings = t.prompt_texts("warning");
        ASSERT_EQ(warnings.size(), 1) << t.prompt_texts().join("\n").toStdString();
        QString expected;
        // The title is different in each case, so it serves to choose the expected text.
        if (QString(c.title) == "Invalid output path")
            expected = "Export output paths would overwrite source files.\n\n"
                       "- Output subtitle path matches input subtitle path.";
        else if (QString(c.title) == "Batch export")
            expected = "Some batch jobs have invalid output paths:\n\none.mp4\n"
                       "Output media and subtitle are the same path:\n" +
                       out_video;
        else
            expected = "Windows may reject the output path because it is too long.\n\n"
                       "Output media: Filename is 256 characters; Windows commonly supports up "
                       "to 255.\n" +
                       out_video +
                       "\n\nOutput subtitle: Filename is 256 characters; Windows commonly "
                       "supports up to 255.\n" +
                       t.dir.file(n256 + ".srt") + "\n\nUse a shorter output folder or filename.";
        EXPECT_EQ(warnings.first(), expected);
        for (const DialogPrompt &p : t.dialogs->prompts()) {
            if (p.kind == "warning") {
                // The texts compared above do not carry the title, so it is checked on the prompt
                // itself.
                EXPECT_EQ(p.title, c.title);
            }
        }
        EXPECT_TRUE(read_text(srt).contains("hi")); // the input subtitle is untouched
        EXPECT_FALSE(t.s()._export_busy);
    }
}

// An explicit output on another row's source is refused when the batch starts.
TEST(BatchExportEndToEnd, OutputOnAnotherRowsInputIsRefused)
{
    struct Case
    {
        const char *name;
        bool on_subtitle;
    };
    // The same clash is tried once through the media output and once through the subtitle output.
    for (const Case &c : {Case{"media", false}, Case{"subtitle", true}}) {
        SCOPED_TRACE(c.name);
        BatchRoad t;
        const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
        const QString a = t.copy_in(fixture, "src/a.mp4");
        const QString a_srt = t.dir.write("src/a.srt", "1\n00:00:00,100 --> 00:00:00,500\nhi\n");
        const QString b = t.copy_in(fixture, "src/b.mp4");
        const QString b_srt = t.dir.write("src/b.srt", "1\n00:00:00,100 --> 00:00:00,500\nhi\n");
        // Row a writes its media onto row b's media, or its subtitle onto b's subtitle.
        if (c.on_subtitle)
            t.add_job(a, a_srt, 0, t.dir.file("out/a.mp4"), b_srt);
        else
            t.add_job(a, a_srt, 0, b, t.dir.file("out/a.srt"));
        // This row has default outputs and is there so that its files count as inputs of the
        // batch. The warning names row a alone.
        t.add_job(b, b_srt);
        t.cut(a, {Range(0.2, 0.4)});
        t.cut(b, {Range(0.2, 0.4)});
        // Taken before the run, to show afterwards that row b's subtitle was not written over.
        const QByteArray b_before = read_text(b_srt).toUtf8();
        ASSERT_TRUE(t.run_batch(60000));
        EXPECT_FALSE(t.worker_seen);
        ASSERT_EQ(t.prompt_texts("warning").size(), 1);
        const QString reason = c.on_subtitle
                                   ? "Output subtitle would overwrite a batch input:\n" + b_srt
                                   : "Output media would overwrite a batch input:\n" + b;
        EXPECT_EQ(t.prompt_texts("warning").first(),
                  "Some batch jobs have invalid output paths:\n\na.mp4\n" + reason);
        EXPECT_EQ(t.shown_ms("Batch export aborted (output paths)."), 6000);
        // Row b's media began as a copy of the fixture, so its size must still match.
        EXPECT_EQ(QFileInfo(b).size(), QFileInfo(fixture).size());
        EXPECT_EQ(read_text(b_srt).toUtf8(), b_before);
        EXPECT_FALSE(QFile::exists(t.dir.file("out/a.mp4")));
    }
}

// With every job complete and the setting on, all four sources leave their folder and each is
// found in the trash once.
TEST(BatchExportEndToEnd, CompleteRunRecyclesItsOriginalsOnce)
{
    BatchRoad t;
    QVariantMap cfg = _load_config();
    cfg.insert("recycle_originals_after_success", true);
    _save_config(cfg);
    const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
    QStringList sources;
    // The loop variable is a QString, not a char pointer, so that "src/" + name joins strings.
    for (const QString name : {"a", "b"}) {
        const QString video = t.copy_in(fixture, "src/" + name + ".mp4");
        const QString srt =
            t.dir.write("src/" + name + ".srt", "1\n00:00:00,100 --> 00:00:00,400\nhi\n");
        t.add_job(video, srt);
        t.cut(video, {Range(0.4, 0.6)});
        sources << video << srt;
    }
    ASSERT_TRUE(t.run_batch());
    // The files may go after the run has ended, hence the wait. Each row adds its video and then
    // its subtitle, so indexes 0 and 2 are the two videos.
    ASSERT_TRUE(
        pump_until([&] { return !QFile::exists(sources[0]) && !QFile::exists(sources[2]); }, 20000))
        << t.status().toStdString();
    // Gives the subtitles time to follow, and a second recycling time to show in the list below.
    pump_for(300);
    EXPECT_EQ(t.count_shown("Batch export complete. (2/2 jobs)"), 1);
    for (const QString &src : sources)
        EXPECT_FALSE(QFile::exists(src)) << src.toStdString();
    EXPECT_EQ(recycled_from(t.dir.file("xdg_data"), t.dir.file("src")),
              (QStringList{"a.mp4", "a.srt", "b.mp4", "b.srt"}));
    // 1.0 s less the cut of 0.2 s.
    EXPECT_NEAR(probe_media(t.dir.file("out/a_1.mp4")).duration_s, 0.8, 0.1);
    EXPECT_NEAR(probe_media(t.dir.file("out/b_1.mp4")).duration_s, 0.8, 0.1);
    EXPECT_TRUE(t.box("Batch Export Summary")
                    .info.startsWith("<b>Completed:</b> 2/2<br><b>Pending:</b> 0<br>"));
}

} // namespace
