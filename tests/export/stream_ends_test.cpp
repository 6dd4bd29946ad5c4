// What a re-encoding export keeps of the source's frames and ends: a mask
// lies on exactly the frames of its range, and the sound ends with the
// picture, as in the source.

#include "e2e_world.h"
#include "filter_graph_path.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace purlo {
namespace {

// Presentation times and mean luma of every picture, on the file's own time
// stamps.
std::vector<std::pair<double, double>> picture_lumas(const QString &media)
{
    // Values travel through a text file: the filter graph writes one record per picture, and the
    // loop below pairs each time with its luma. The checks are EXPECT because an ASSERT cannot be
    // used in a function that returns a value; callers check the result's size instead.
    test::TempDir dir;
    const QString file = dir.file("v.txt");
    // Without -copyts FFmpeg would shift the input to start at zero, and an offset between source
    // and output would go unseen.
    EXPECT_EQ(test::run_program(
                  test::ffmpeg_path(),
                  {"-v", "error", "-copyts", "-i", media, "-map", "0:v:0", "-vf",
                   QString("signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=%1")
                       .arg(test::graph_path_value(file)),
                   "-f", "null", "-"}),
              0);
    std::vector<std::pair<double, double>> out;
    // The class takes a minus sign and an exponent, so pictures before zero are read too.
    static const QRegularExpression time_re("pts_time:([-0-9.e]+)");
    // The time of the latest frame line, held until its value line comes. A line with pts_time:1
    // followed by lavfi.signalstats.YAVG=126 gives (1.0, 126.0); a value before any time is
    // dropped.
    std::optional<double> t;
    for (const QByteArray &raw : test::read_bytes(file).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto m = time_re.match(line); m.hasMatch())
            t = m.captured(1).toDouble();
        else if (t && line.startsWith("lavfi.signalstats.YAVG="))
            out.emplace_back(*t, line.section('=', 1).toDouble());
    }
    return out;
}

// One straight stroke through the centre from edge to edge, in normalised coordinates. The nesting
// is strokes, then points, then the two coordinates of a point.
QVariantMap full_frame_stroke()
{
    return QVariantMap{
        {"strokes", QVariantList{QVariantList{QVariantList{0.0, 0.5}, QVariantList{1.0, 0.5}}}},
        {"thickness_norm", 1.0}};
}

struct MaskCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *suffix;
    int audio_tracks;
};

class Export_MaskFrames : public ::testing::TestWithParam<MaskCase>
{
};

// A grey picture blacked out by a full-frame mask over 1.00-3.00 s.
TEST_P(Export_MaskFrames, MaskCoversExactlyTheFramesOfItsRange)
{
    const MaskCase &c = GetParam();
    QStringList args{"-f", "lavfi", "-i", "color=c=gray:s=160x120:r=25:d=4"};
    // Each track is an input of its own with its own pitch: 440 Hz, then 880 Hz. All inputs must
    // precede the output options that follow.
    for (int i = 0; i < c.audio_tracks; ++i)
        args << "-f"
             << "lavfi"
             << "-i"
             << QString("sine=frequency=%1:sample_rate=48000:duration=4").arg(440 * (i + 1));
    args << "-map"
         << "0:v";
    // Input 0 is the picture, so track i comes from input i + 1. Without explicit maps FFmpeg
    // would take only one audio stream.
    for (int i = 0; i < c.audio_tracks; ++i)
        args << "-map" << QString("%1:a").arg(i + 1);
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-g"
         << "25"
         << "-pix_fmt"
         << "yuv420p"
         << "-c:a"
         << "aac"
         << "-shortest";
    const QString src = test::media_fixture({args, c.suffix});
    const auto source = picture_lumas(src);
    // 4 s at 25 fps.
    ASSERT_EQ(source.size(), 100u);

    test::TempDir dir;
    test::PrivateTmp tmp(dir);
    ExportOptions o = test::job_options(src, dir.file(QStringLiteral("out/final") + c.suffix));
    o.srt_path = dir.write("in.srt", test::srt_text({{0.3, 0.8, "hello"}}).toUtf8());
    o.out_srt = dir.file("out/final.srt");
    o.blur_enabled = true;
    o.blur_effect = QStringLiteral("black");
    o.blur_ranges = {Range(1.0, 3.0)};
    // One mask for each entry of blur_ranges.
    o.blur_range_masks = {full_frame_stroke()};
    ExportWorker w(o);
    test::SignalRecorder rec(w);
    test::run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();

    const auto out = picture_lumas(w.options().out_video);
    // The loop below indexes both lists with the same i, so a dropped or doubled frame must stop
    // the test here.
    ASSERT_EQ(out.size(), source.size());
    // The source's frames whose times lie in [1, 3) on FFmpeg's time line of
    // the file, which starts at its earliest stream.
    QByteArray start;
    test::run_program(test::ffprobe_path(),
                      {"-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", src},
                      &start);
    const double origin = start.trimmed().toDouble();
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = source[i].first - origin;
        // The tolerance absorbs rounding in the subtraction and moves both bounds the same way, so
        // the range stays half-open. With pictures from 0 and origin 0, frame 25 (1.00 s) is the
        // first inside, frame 74 (2.96 s) the last, and frame 75 (3.00 s) is outside. The equality
        // below fails on a dark frame outside as well as on a bright one inside.
        const bool in_range = t >= 1.0 - 1e-6 && t < 3.0 - 1e-6;
        // Frames lie 40 ms apart, so a shift by even one frame fails.
        EXPECT_NEAR(out[i].first, source[i].first, 0.001) << "frame " << i;
        // The mask darkens the grey by far more than the re-encode moves it.
        EXPECT_EQ(out[i].second < source[i].second - 10.0, in_range)
            << "frame " << i << " at " << source[i].first << ": luma " << out[i].second;
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, Export_MaskFrames,
                         ::testing::Values(MaskCase{"TwoTrackMkv", ".mkv", 2},
                                           MaskCase{"Mkv", ".mkv", 1}, MaskCase{"Mp4", ".mp4", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

struct EndCase
{
    const char *name;
    const char *suffix;
    // Passed on as keyframe_only.
    bool smart_cut;
};

class Export_StreamEnds : public ::testing::TestWithParam<EndCase>
{
};

// Cuts and masks over a few seconds, as a long job has them by the dozen.
TEST_P(Export_StreamEnds, SoundEndsWithThePicture)
{
    const EndCase &c = GetParam();
    const QString src = test::media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=8", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "libx264", "-preset",
          "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
         c.suffix});
    // One AAC frame of 1024 samples, about 21.3 ms: the step in which an AAC track grows.
    const double frame = 1024.0 / 48000.0;
    // The source must meet the bound itself, or the same check on the output would say nothing
    // about the export.
    ASSERT_LE(std::fabs(test::stream_end_s(src, "a") - test::stream_end_s(src, "v")), frame);

    test::TempDir dir;
    test::PrivateTmp tmp(dir);
    // Apart from 4.0, these bounds fall between the 40 ms frame steps counted from the first
    // picture, so errors at the joins can add up: 10 ms at each of four cuts would make 40 ms and
    // exceed the bound.
    ExportOptions o =
        test::job_options(src, dir.file(QStringLiteral("out/final") + c.suffix),
                          {Range(0.5, 0.9), Range(2.13, 2.61), Range(4.0, 4.37), Range(6.22, 6.5)});
    o.srt_path = dir.write("in.srt", test::srt_text({{0.3, 0.8, "hello"}}).toUtf8());
    o.out_srt = dir.file("out/final.srt");
    o.keyframe_only = c.smart_cut;
    o.blur_enabled = true;
    // The masks lie clear of the cuts, so each covers only picture that is kept.
    o.blur_ranges = {Range(1.0, 1.8), Range(3.0, 3.5), Range(5.0, 6.0)};
    o.blur_range_masks = {full_frame_stroke(), full_frame_stroke(), full_frame_stroke()};
    ExportWorker w(o);
    test::SignalRecorder rec(w);
    test::run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();

    const QString out = w.options().out_video;
    const double v_end = test::stream_end_s(out, "v");
    const double a_end = test::stream_end_s(out, "a");
    EXPECT_LE(std::fabs(a_end - v_end), frame)
        << "sound ends at " << a_end << " s, picture at " << v_end << " s\n"
        << rec.lines.join('\n').toStdString();
    const auto pictures = picture_lumas(out);
    // front() below needs at least one picture.
    ASSERT_FALSE(pictures.empty());
    // The first cut begins at 0.5 s, so the source's first picture survives and must keep its
    // time. The video stream's own start is asked for, since the container's may be that of the
    // sound.
    QByteArray start;
    test::run_program(test::ffprobe_path(),
                      {"-v", "error", "-select_streams", "v:0", "-show_entries",
                       "stream=start_time", "-of", "csv=p=0", src},
                      &start);
    EXPECT_NEAR(pictures.front().first, start.trimmed().toDouble(), 0.002) << "first picture";
}

// Smart Cut runs on MP4 only; the precise road runs on both containers.
INSTANTIATE_TEST_SUITE_P(Roads, Export_StreamEnds,
                         ::testing::Values(EndCase{"Mp4Precise", ".mp4", false},
                                           EndCase{"Mp4SmartCut", ".mp4", true},
                                           EndCase{"MkvPrecise", ".mkv", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace purlo
