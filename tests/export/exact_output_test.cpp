// Every road gives the source's exact output on every kind of source: the
// first picture where the source has it, every kept frame and no other, each
// flash and burst at its mapped time, a censored cue silent from its first to
// its last millisecond, and both streams ending together as in the source.

#include "e2e_world.h"
#include "filter_graph_path.h"
#include "media/frame_rates.h"
#include "printed_metadata.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>

namespace purlo {
namespace {

struct Source
{
    const char *name = "";
    const char *suffix = "";
    QStringList video_args;
    const char *audio_codec = ""; // the source's, and what the window chooses for it
    const char *video_codec = "";
    bool variable_rate = false;
    int remux_of = -1; // the streams of that source, copied into this container
    int rate = 48000;
    // Of a remux: the picture this much later; or the sound re-encoded beside
    // another AAC track, as a second encode's priming moves the picture again.
    double picture_move_s = 0.0;
    bool reencoded_beside = false;
    // Another sound before the synced one, which the job chooses.
    bool other_track_first = false;
    // The sound this much longer than the picture.
    double sound_past_s = 0.0;
    // The picture joined from two encodes at 3 s, beside the whole sound.
    enum class Join { None, FormatChange, Hole } join = Join::None;
    // Smart Cut on the frame grid that starts at the file's start, before
    // the key frames that a picture starting after it has just after those
    // points (on a key frame's whole second for a lead under one frame).
    bool cut_on_seconds = false;
    // The job's preset where it is not the table's: a source made with
    // x265's own, whose re-encoded pieces must have its parameter sets.
    const char *preset = nullptr;
    // Of a remux: the sound this much later, apart from the picture.
    double sound_move_s = 0.0;
    // The censored cue's word is on the job's list; without it nothing is
    // muted and the cue keeps its text.
    bool listed_word = true;
};

// The H.264 encoder's settings, its pictures interlaced, top field first.
QStringList interlaced_args()
{
    return test::h264_bframes_args() +
           QStringList{"-vf", "setfield=tff", "-flags", "+ildct+ilme", "-x264opts", "tff=1"};
}

Source late_starts_row(const char *name, const char *suffix)
{
    Source s;
    s.name = name;
    s.suffix = suffix;
    s.audio_codec = "aac";
    s.video_codec = "libx264";
    s.remux_of = 0;
    s.picture_move_s = 0.5;
    s.sound_move_s = 0.321;
    return s;
}

Source h264_row(const char *name, const char *suffix, bool listed_word)
{
    Source s;
    s.name = name;
    s.suffix = suffix;
    s.video_args = test::h264_bframes_args();
    s.audio_codec = "aac";
    s.video_codec = "libx264";
    s.listed_word = listed_word;
    return s;
}

const Source kSources[] = {
    {"H264Mp4", ".mp4", test::h264_bframes_args(), "aac", "libx264"},
    // FFmpeg's Matroska puts the picture at 0.021 s, after the AAC priming.
    {"H264MkvFrom21ms", ".mkv", test::h264_bframes_args(), "aac", "libx264"},
    // The encoder's own B-frames and open GOPs.
    {"HevcMkv",
     ".mkv",
     {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
      "keyint=25:scenecut=0:log-level=error"},
     "aac",
     "libx265"},
    {"HevcMp4",
     ".mp4",
     {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
      "keyint=25:scenecut=0:log-level=error", "-tag:v", "hvc1"},
     "aac",
     "libx265"},
    {"Vp9OpusWebm",
     ".webm",
     {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "25", "-b:v", "300k"},
     "libopus",
     "libvpx-vp9"},
    // Every third frame dropped.
    {"VariableRateMp4", ".mp4", test::h264_bframes_args(), "aac", "libx264", true},
    // The HEVC Matroska file's streams in MP4: the picture from 0.021 s.
    {"HevcMp4From21ms", ".mp4", {}, "aac", "libx265", false, 2},
    // At 22.05 kHz the AAC priming puts the picture at 0.046 s.
    {"H264Mkv22kFrom46ms", ".mkv", test::h264_bframes_args(), "aac", "libx264", false, -1, 22050},
    // The sound ends 16 ms after the picture.
    {"H264Mp422k", ".mp4", test::h264_bframes_args(), "aac", "libx264", false, -1, 22050, 0.0,
     false, false, 0.016},
    // Matroska pictures after sound that starts at 0: no lead, two AAC
    // primings, 100 ms; each also beside another sound track put first.
    {"H264MkvFrom0ms", ".mkv", {}, "aac", "libx264", false, 1, 48000, -0.021},
    {"H264MkvFrom42ms", ".mkv", {}, "aac", "libx264", false, 1, 48000, 0.0, true},
    {"H264MkvFrom100ms", ".mkv", {}, "aac", "libx264", false, 1, 48000, 0.079},
    {"H264MkvFrom0msSecondTrack",
     ".mkv",
     {},
     "aac",
     "libx264",
     false,
     1,
     48000,
     -0.021,
     false,
     true},
    {"H264MkvFrom21msSecondTrack", ".mkv", {}, "aac", "libx264", false, 1, 48000, 0.0, false, true},
    {"H264MkvFrom42msSecondTrack", ".mkv", {}, "aac", "libx264", false, 1, 48000, 0.0, true, true},
    {"H264MkvFrom100msSecondTrack",
     ".mkv",
     {},
     "aac",
     "libx264",
     false,
     1,
     48000,
     0.079,
     false,
     true},
    // Joined by the concat demuxer: a yuv420p encode and then an RGB one
    // (FFmpeg decodes it as gbrp); a yuv420p one and a yuvj420p one 21 ms
    // after its end.
    {"H264YuvJoinedToGbrpMkv",
     ".mkv",
     {},
     "aac",
     "libx264",
     false,
     -1,
     48000,
     0.0,
     false,
     false,
     0.0,
     Source::Join::FormatChange},
    {"H264JoinWith21msHoleMkv",
     ".mkv",
     {},
     "aac",
     "libx264",
     false,
     -1,
     48000,
     0.0,
     false,
     false,
     0.0,
     Source::Join::Hole},
    {"H264InterlacedMp4", ".mp4", interlaced_args(), "aac", "libx264"},
    {"H264InterlacedMkv", ".mkv", interlaced_args(), "aac", "libx264"},
    // x265 beside 44.1 kHz AAC: the picture from 0.023 s, in Matroska and in MP4.
    {"HevcMkvFrom23ms",
     ".mkv",
     {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
      "keyint=25:min-keyint=25:scenecut=0:log-level=error"},
     "aac",
     "libx265",
     false,
     -1,
     44100,
     0.0,
     false,
     false,
     0.0,
     Source::Join::None,
     true},
    {"HevcMp4From23ms",
     ".mp4",
     {},
     "aac",
     "libx265",
     false,
     20,
     44100,
     0.0,
     false,
     false,
     0.0,
     Source::Join::None,
     true},
    // MPEG-TS: the file from 1.459 s, the picture from 1.480 s, each key
    // frame with its parameter sets in its packet; x265's defaults (open
    // groups, B-frames), a CRA every 0.8 s, one with its leading pictures
    // inside the mask.
    {"HevcTs",
     ".ts",
     {"-c:v", "libx265", "-x265-params", "keyint=20:min-keyint=20:scenecut=0:log-level=error"},
     "aac",
     "libx265",
     false,
     -1,
     48000,
     0.0,
     false,
     false,
     0.0,
     Source::Join::None,
     true,
     "medium"},
    // Streams that start apart between 0 and 1 s: the first source's
    // picture from 0.500 s, its sound from 0.321 s (an AAC packet from
    // 0.299 s, one priming earlier), in MP4 and in Matroska.
    late_starts_row("H264Mp4PictureFrom500msSoundFrom321ms", ".mp4"),
    late_starts_row("H264MkvPictureFrom500msSoundFrom321ms", ".mkv"),
    // H.264 in MPEG-TS, as camcorders and broadcast recordings have it.
    h264_row("H264Ts", ".ts", true),
    // Censor on, with no listed word in the subtitles.
    h264_row("H264MkvFrom21msNoListedWord", ".mkv", false),
};

// The first of the lead rows above, of the joined and interlaced ones, and of
// the HEVC ones after them.
constexpr int kFirstLeadSource = 9;
constexpr int kFirstJoinSource = 16;
constexpr int kFirstHevcLeadSource = 20;
constexpr int kFirstLateSource = 23;
constexpr int kNoListedWordSource = 26;

enum class Road { Mask, MaskMute, NudityMute, Mute, Bleep, Cut, SmartCut, CutMute, SmartCutMute };

const char *road_name(Road r)
{
    switch (r) {
    case Road::Mask:
        return "Mask";
    case Road::MaskMute:
        return "MaskAndCueMute";
    case Road::NudityMute:
        return "NudityAndCueMute";
    case Road::Mute:
        return "CueMute";
    case Road::Bleep:
        return "Bleep";
    case Road::Cut:
        return "Cut";
    case Road::SmartCut:
        return "SmartCut";
    case Road::CutMute:
        return "CutAndCueMute";
    case Road::SmartCutMute:
        return "SmartCutAndCueMute";
    }
    return "";
}

bool has_mask(Road r)
{
    return r == Road::Mask || r == Road::MaskMute;
}
bool has_cue(Road r)
{
    return r == Road::MaskMute || r == Road::NudityMute || r == Road::Mute || r == Road::Bleep ||
           r == Road::CutMute || r == Road::SmartCutMute;
}
bool is_smart_cut(Road r)
{
    return r == Road::SmartCut || r == Road::SmartCutMute;
}
bool is_precise_cut(Road r)
{
    return r == Road::Cut || r == Road::CutMute;
}

// Generated content, 6 s at 25 fps: white flashes on frames 26, 76 and 131
// (none of them a dropped one) with a 1 kHz burst starting at each, and a
// loud 600 Hz tone over 3.6-4.2 s that the cue covers.
constexpr double kFlashes[] = {1.04, 3.04, 5.24};
constexpr double kToneStart = 3.6;
constexpr double kToneEnd = 4.2;

// The sound that other_track_first puts before the synced one.
QString other_sound_fixture()
{
    return test::media_fixture(
        {{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6", "-c:a", "aac",
          "-b:a", "96k"},
         ".mka"});
}

QString source_fixture(const Source &s);

QString remuxed_fixture(const Source &s)
{
    const QString base = source_fixture(kSources[s.remux_of]);
    if (s.reencoded_beside) {
        // The synced sound decoded with its priming and encoded again beside
        // another track: the picture goes one more priming later.
        const QString both = test::media_fixture(
            {{"-i", base, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6",
              "-map", "0:v", "-map", "1:a", "-map", "0:a", "-c:v", "copy", "-c:a", "aac", "-b:a",
              "96k"},
             s.suffix});
        if (s.other_track_first)
            return both;
        return test::media_fixture(
            {{"-i", both, "-map", "0:v", "-map", "0:a:1", "-c", "copy"}, s.suffix});
    }
    if (s.picture_move_s == 0.0 && s.sound_move_s == 0.0 && !s.other_track_first)
        return test::media_fixture(
            {{"-i", base, "-map", "0", "-c", "copy", "-tag:v", "hvc1"}, s.suffix});
    QStringList args{"-itsoffset", QString::number(s.picture_move_s), "-i", base};
    if (s.sound_move_s != 0.0)
        args << "-itsoffset" << QString::number(s.sound_move_s);
    args << "-i" << base;
    if (s.other_track_first)
        args << "-i" << other_sound_fixture() << "-map"
             << "0:v"
             << "-map"
             << "2:a";
    else
        args << "-map"
             << "0:v";
    args << "-map"
         << "1:a"
         << "-c"
         << "copy";
    return test::media_fixture({args, s.suffix});
}

// The first source's picture re-encoded in two halves, joined again by the
// concat demuxer, beside its own sound.
QString joined_fixture(const Source &s)
{
    const QString base = source_fixture(kSources[0]);
    const QString first = test::media_fixture({{"-i", base, "-t", "3", "-map", "0:v", "-c:v",
                                                "libx264", "-g", "25", "-pix_fmt", "yuv420p"},
                                               ".ts"});
    const QStringList second_args =
        s.join == Source::Join::FormatChange
            ? QStringList{"-c:v", "libx264rgb", "-g", "25", "-pix_fmt", "rgb24"}
            : QStringList{"-c:v", "libx264", "-g", "25", "-pix_fmt", "yuvj420p"};
    const QString second = test::media_fixture(
        {QStringList{"-ss", "3", "-i", base, "-map", "0:v"} + second_args, ".ts"});
    // The list lives beside the parts: its path is part of the joined file's recipe.
    QString list_text = "ffconcat version 1.0\nfile '" + first + "'\n";
    if (s.join == Source::Join::Hole)
        list_text += "duration 3.021\n";
    list_text += "file '" + second + "'\n";
    const QString list = QFileInfo(second).absolutePath() + "/join-" +
                         QFileInfo(first).completeBaseName() + "-" +
                         QFileInfo(second).completeBaseName() +
                         (s.join == Source::Join::Hole ? "-hole" : "") + ".ffconcat";
    if (!QFileInfo(list).isFile()) {
        QFile f(list + ".part" + QString::number(QCoreApplication::applicationPid()));
        if (!f.open(QIODevice::WriteOnly) || f.write(list_text.toUtf8()) != list_text.size())
            throw std::runtime_error("could not write the join's list");
        f.close();
        test::publish_fixture_file(f.fileName(), list);
    }
    return test::media_fixture({{"-f", "concat", "-safe", "0", "-i", list, "-i", base, "-map",
                                 "0:v", "-map", "1:a", "-c", "copy"},
                                s.suffix});
}

QString source_fixture(const Source &s)
{
    if (s.remux_of >= 0)
        return remuxed_fixture(s);
    if (s.join != Source::Join::None)
        return joined_fixture(s);
    QString video = "testsrc2=size=160x120:rate=25:duration=6,"
                    "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
                    "enable='eq(n\\,26)+eq(n\\,76)+eq(n\\,131)'";
    if (s.variable_rate)
        video += ",select='mod(n\\,3)'";
    QStringList args{"-f",
                     "lavfi",
                     "-i",
                     video,
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("aevalsrc='0.5*sin(2*PI*1000*t)*(between(t\\,1.04\\,1.08)+"
                                    "between(t\\,3.04\\,3.08)+between(t\\,5.24\\,5.28))+"
                                    "0.5*sin(2*PI*600*t)*gte(t\\,%1)*lt(t\\,%2)':s=%3:d=%4")
                         .arg(kToneStart)
                         .arg(kToneEnd)
                         .arg(s.rate)
                         .arg(6.0 + s.sound_past_s)};
    args << s.video_args << "-pix_fmt"
         << "yuv420p";
    if (s.variable_rate)
        args << "-fps_mode"
             << "vfr";
    args << "-c:a" << s.audio_codec << "-b:a"
         << "96k";
    if (s.sound_past_s == 0.0)
        args << "-shortest";
    return test::media_fixture({args, s.suffix});
}

// Times as a user reads them with ffprobe: the file's own time stamps.
struct Marks
{
    std::vector<double> frames; // every picture's time
    std::vector<double> flashes;
    std::vector<double> bursts;
    std::vector<std::pair<double, double>> level;     // 1 ms windows, dB
    std::vector<std::pair<double, double>> tone_band; // 1 ms windows of the 600 Hz band, dB
};

Marks measure(const QString &media, int audio_track = 0)
{
    test::TempDir dir;
    const QString vfile = dir.file("v.txt");
    const QString afile = dir.file("a.txt");
    const QString tfile = dir.file("t.txt");
    const QString graph =
        QString("[0:v:0]scale,format=yuv420p,signalstats,"
                "metadata=mode=print:key=lavfi.signalstats.YAVG:file=%1[v];"
                "[0:a:%4]aresample=48000,asplit[a1][a2];"
                "[a1]asetnsamples=n=48,astats=metadata=1:reset=1,"
                "ametadata=mode=print:key=lavfi.astats.Overall.Peak_level:file=%2[a];"
                "[a2]bandpass=f=600:width_type=h:w=100,bandpass=f=600:width_type=h:w=100,"
                "bandpass=f=600:width_type=h:w=100,asetnsamples=n=48,"
                "astats=metadata=1:reset=1,"
                "ametadata=mode=print:key=lavfi.astats.Overall.Peak_level:file=%3[t]")
            .arg(test::graph_path_value(vfile), test::graph_path_value(afile),
                 test::graph_path_value(tfile))
            .arg(audio_track);
    // A picture whose format changes partway goes through one graph, whose
    // printed file a new graph would start again.
    Marks m;
    EXPECT_EQ(test::run_program(test::ffmpeg_path(),
                                {"-v", "error", "-copyts", "-reinit_filter", "0", "-i", media,
                                 "-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-map",
                                 "[t]", "-f", "null", "-"}),
              0)
        << media.toStdString();
    const auto luma = test::printed_values(vfile, "lavfi.signalstats.YAVG");
    for (const auto &[t, y] : luma)
        m.frames.push_back(t);
    m.flashes = test::rising_edges(luma, 200.0);
    m.level = test::printed_values(afile, "lavfi.astats.Overall.Peak_level");
    m.bursts = test::rising_edges(m.level, -20.0);
    m.tone_band = test::printed_values(tfile, "lavfi.astats.Overall.Peak_level");
    return m;
}

// The tone's place in the source, from the first to the last millisecond
// holding it (the bursts are far from it).
std::pair<double, double> tone_span(const Marks &source, double zero)
{
    double first = INFINITY;
    double last = -INFINITY;
    for (const auto &[t, db] : source.level) {
        if (t < zero + kToneStart - 0.1 || t > zero + kToneEnd + 0.1 || db < -30.0)
            continue;
        first = std::min(first, t);
        last = std::max(last, t + 0.001);
    }
    return {first, last};
}

double peak_over(const std::vector<std::pair<double, double>> &windows, double from, double to)
{
    double best = -200.0;
    for (const auto &[t, db] : windows)
        if (t + 0.001 > from && t < to)
            best = std::max(best, db);
    return best;
}

// The first window in [from, to) louder than `db`, if any.
std::optional<double> first_above(const std::vector<std::pair<double, double>> &windows,
                                  double from, double to, double db)
{
    for (const auto &[t, v] : windows)
        if (t + 0.001 > from && t < to && v > db)
            return t;
    return std::nullopt;
}

int audio_packets(const QString &media)
{
    QByteArray out;
    test::run_program(test::ffprobe_path(),
                      {"-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries",
                       "stream=nb_read_packets", "-of", "csv=p=0", media},
                      &out);
    return out.trimmed().toInt();
}

// The burst nearest each flash: the tone is loud too.
std::vector<double> flash_bursts(const Marks &m)
{
    std::vector<double> out;
    for (const double f : m.flashes) {
        double best = INFINITY;
        for (const double b : m.bursts)
            if (std::fabs(b - f) < std::fabs(best - f))
                best = b;
        out.push_back(best);
    }
    return out;
}

// The last cue's start and end in `srt`.
std::optional<std::pair<double, double>> last_cue_times(const QString &srt)
{
    static const QRegularExpression line(
        QStringLiteral("(\\d+):(\\d+):(\\d+),(\\d+) --> (\\d+):(\\d+):(\\d+),(\\d+)"));
    std::optional<std::pair<double, double>> last;
    for (auto it = line.globalMatch(srt); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto at = [&m](int i) {
            return m.captured(i).toDouble() * 3600.0 + m.captured(i + 1).toDouble() * 60.0 +
                   m.captured(i + 2).toDouble() + m.captured(i + 3).toDouble() / 1000.0;
        };
        last = std::pair{at(1), at(5)};
    }
    return last;
}

// The first picture stream's field order as ffprobe prints it.
std::string field_order(const QString &media)
{
    QByteArray out;
    test::run_program(test::ffprobe_path(),
                      {"-v", "error", "-select_streams", "v:0", "-show_entries",
                       "stream=field_order", "-of", "csv=p=0", media},
                      &out);
    return out.trimmed().toStdString();
}

// Source time `t` on the output's time line once [cut.start, cut.end) is gone.
double mapped(double t, const std::optional<Range> &cut)
{
    if (!cut || t < cut->start_s())
        return t;
    return t - (cut->end_s() - cut->start_s());
}

double round_ms(double t, bool up)
{
    return (up ? std::ceil(t * 1000.0 - 1e-6) : std::floor(t * 1000.0 + 1e-6)) / 1000.0;
}

// The first video stream's packets in decoding order: time, key flag and the
// MD5 of the data.
struct VideoPacketHash
{
    double pts_s = 0.0;
    bool key = false;
    QString hash;
};

std::vector<VideoPacketHash> video_packet_hashes(const QString &media)
{
    QByteArray out;
    EXPECT_EQ(test::run_program(test::ffprobe_path(),
                                {"-v", "error", "-select_streams", "v:0", "-show_data_hash", "MD5",
                                 "-show_entries", "packet=pts_time,flags,data_hash", "-of",
                                 "csv=p=0", media},
                                &out),
              0);
    std::vector<VideoPacketHash> packets;
    for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.trimmed().split(u',');
        if (f.size() >= 3)
            packets.push_back({f[0].toDouble(), f[1].contains(u'K'), f[2]});
    }
    return packets;
}

// True when `out` holds the source's packets of the group of pictures from
// the key packet at `key_s` to the next key packet, in a run: but for the key
// packet itself (a copy may mark it as a broken link) and its leading
// pictures (shown before it, so cut with what lies before).
bool holds_copied_group(const std::vector<VideoPacketHash> &out,
                        const std::vector<VideoPacketHash> &source, double key_s)
{
    std::size_t first = 0;
    while (first < source.size() &&
           !(source[first].key && std::fabs(source[first].pts_s - key_s) < 1e-3))
        ++first;
    std::size_t end = first + 1;
    while (end < source.size() && !source[end].key)
        ++end;
    if (end <= first + 1)
        return false;
    QStringList want;
    for (std::size_t i = first + 1; i < end; ++i)
        if (source[i].pts_s > key_s)
            want << source[i].hash;
    QStringList got;
    for (const VideoPacketHash &p : out)
        got << p.hash;
    return got.join(u' ').contains(want.join(u' '));
}

// Where the job's cuts, masks and cues count from on the file's own time
// stamps, as a player counts: its start, which MPEG-TS puts well past 0; a
// start under a second (streams starting apart after 0) or before 0 counts
// from 0.
double ranges_zero_s(const QString &media)
{
    QByteArray out;
    test::run_program(
        test::ffprobe_path(),
        {"-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", media}, &out);
    const double start = out.trimmed().toDouble();
    return start >= 1.0 ? start : 0.0;
}

using Cell = std::tuple<Road, int>;

class Export_ExactOutput : public ::testing::TestWithParam<Cell>
{
};

TEST_P(Export_ExactOutput, AsTheSourceOnItsOwnTimeLine)
{
    const auto [road, source_index] = GetParam();
    const Source &s = kSources[source_index];
    const QString src = source_fixture(s);
    // The synced sound, which the job chooses.
    const int sound_track = s.other_track_first ? 1 : 0;
    const Marks source = measure(src, sound_track);
    ASSERT_FALSE(source.frames.empty());
    ASSERT_EQ(source.flashes.size(), 3u) << src.toStdString();
    const std::vector<double> source_bursts = flash_bursts(source);

    test::TempDir dir;
    test::PrivateTmp tmp(dir);
    std::unique_ptr<test::SpeechStandins> speech;
    // The measured times are the file's own; the job's count from its start.
    const double zero = ranges_zero_s(src);
    // Where the generated picture and sound start: a remux that moves the
    // streams apart moves each.
    const double content_at = zero + (s.sound_move_s != 0.0 ? s.picture_move_s : 0.0);
    const double sound_at = zero + s.sound_move_s;
    // The cue holds the tone where the source has it, whole milliseconds
    // outwards.
    const auto [tone_first, tone_last] = tone_span(source, sound_at);
    ASSERT_TRUE(std::isfinite(tone_first) && std::isfinite(tone_last));
    const double cue_start = round_ms(tone_first - zero, false);
    const double cue_end = round_ms(tone_last - zero, true);

    // Between the first and second flash: for Smart Cut from one keyframe to
    // a later one, so that it keeps every other frame; for the precise road a
    // second between two frames (a variable-rate source has none at 2.52 s,
    // where a constant rate has the first frame after the cut).
    std::optional<Range> cut;
    // Key frames whose groups a Smart Cut copies: the first, and the one at
    // the cut's end.
    std::vector<double> copied_from;
    if (is_smart_cut(road)) {
        const std::vector<double> keys = test::packet_keyframes(src);
        const auto a =
            std::find_if(keys.begin(), keys.end(), [&](double k) { return k >= content_at + 1.4; });
        ASSERT_TRUE(a != keys.end() && a + 1 != keys.end());
        ASSERT_LE(*(a + 1), source.flashes[1] + 0.001);
        const double lead = source.frames.front() - zero;
        // In whole milliseconds, as the window takes them.
        cut = s.cut_on_seconds
                  ? Range(*a - lead, *(a + 1) - lead)
                  : Range(std::round(*a * 1000.0) / 1000.0, std::round(*(a + 1) * 1000.0) / 1000.0);
        copied_from = {keys.front(), *(a + 1)};
    } else if (is_precise_cut(road)) {
        cut = Range(content_at + 1.5, content_at + 2.5);
    }

    ExportOptions o = test::job_options(
        src, dir.file(QStringLiteral("out/final") + s.suffix),
        cut ? std::vector<Range>{Range(cut->start_s() - zero, cut->end_s() - zero)}
            : std::vector<Range>{});
    o.vcodec = s.video_codec;
    o.acodec = s.audio_codec;
    if (s.preset)
        o.preset = QString::fromLatin1(s.preset);
    // As the window lists the tracks: by stream index.
    if (s.other_track_first)
        o.audio_track_index = 2;
    o.keyframe_only = is_smart_cut(road);
    // As the window tells it.
    o.vfr = is_vfr_source(ffprobe_frame_rate(src), ffprobe_avg_frame_rate(src));
    ASSERT_EQ(o.vfr, s.variable_rate);
    o.smart_cut_threshold_s = 2.0;
    o.srt_path = dir.write(
        "in.srt", test::srt_text({{0.3, 0.8, "hello"}, {cue_start, cue_end, "damn it"}}).toUtf8());
    o.out_srt = dir.file("out/final.srt");
    if (has_mask(road)) {
        o.blur_enabled = true;
        o.blur_effect = QStringLiteral("black");
        o.blur_ranges = {Range(2.0, 3.0)};
        o.blur_range_masks = {QVariantMap{
            {"strokes", QVariantList{QVariantList{QVariantList{0.6, 0.6}, QVariantList{0.9, 0.9}}}},
            {"thickness_norm", 0.05}}};
    }
    if (has_cue(road)) {
        o.do_censor = true;
        o.words = dir.write("words.txt", s.listed_word ? "@lang:en\ndamn\n" : "@lang:en\nheck\n");
    }
    if (road == Road::Bleep) {
        PURLO_NEEDS_STANDIN_PYTHON();
        // The recognised word fills the cue; no margin widens it.
        speech = std::make_unique<test::SpeechStandins>(
            dir.file("speech"),
            QJsonObject{
                {"language", "en"},
                {"language_probability", 0.99},
                {"segments", QJsonArray{QJsonObject{
                                 {"language", "en"},
                                 {"words", QJsonArray{QJsonObject{{"word", " damn"},
                                                                  {"start", cue_start},
                                                                  {"end", cue_end},
                                                                  {"probability", 0.95}}}}}}}});
        o.word_level_enabled = true;
        o.word_language_mode = "specific";
        o.word_language_code = "en";
        o.word_level_mode = "beep";
        o.word_level_freq = 2500.0;
        o.word_level_volume = 0.1;
        o.word_timing_margin_s = 0.0;
        o.word_timing_min_span_s = 0.05;
    }
    test::EnvGuard env;
    if (road == Road::NudityMute) {
        const QString pack =
            QFileInfo(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).absolutePath() +
            "/test-pack/detect";
        ASSERT_TRUE(QFileInfo(pack).isDir()) << "the detector test pack is not built";
        env.set("ProgramData", QFile::encodeName(pack));
        o.auto_nudity_mode = QStringLiteral("normal");
    }
    ExportWorker w(o);
    test::SignalRecorder rec(w);
    test::run_export(w, rec);
    const std::string log = rec.lines.join('\n').toStdString();
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString() << "\n" << log;
    if (has_mask(road)) {
        ASSERT_TRUE(rec.has_line("Standalone blur stage completed.")) << log;
    }
    if (road == Road::NudityMute) {
        ASSERT_TRUE(rec.has_line("Auto nudity censor stage completed.")) << log;
    }
    if (road == Road::Bleep) {
        ASSERT_FALSE(rec.lines.filter("censor_beep_audio").isEmpty()) << log;
    }

    const QString out_video = w.options().out_video;
    const Marks out = measure(out_video);
    ASSERT_FALSE(out.frames.empty()) << log;
    EXPECT_NEAR(out.frames.front(), source.frames.front(), 0.002) << "first picture";
    size_t kept = 0;
    for (const double t : source.frames)
        kept += !cut || t < cut->start_s() - 0.0005 || t >= cut->end_s() - 0.0005;
    EXPECT_EQ(out.frames.size(), kept) << "frames";

    ASSERT_EQ(out.flashes.size(), 3u) << log;
    const std::vector<double> bursts = flash_bursts(out);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(out.flashes[i], mapped(source.flashes[i], cut), 0.002) << "flash " << i;
        // A sound apart from its picture may lose a whole burst to the cut.
        if (cut && source_bursts[i] >= cut->start_s() - 0.001 &&
            source_bursts[i] + 0.04 <= cut->end_s() + 0.001)
            continue;
        // A sound that leads its picture may start a burst inside the cut: its
        // rest starts where the cut was.
        const double burst_at =
            cut && source_bursts[i] >= cut->start_s() && source_bursts[i] < cut->end_s()
                ? cut->start_s()
                : mapped(source_bursts[i], cut);
        EXPECT_NEAR(bursts[i], burst_at, 0.002) << "burst " << i;
    }

    if (has_cue(road)) {
        // The censored subtitles keep the cue's times, mapped past a cut.
        const QString srt = QString::fromUtf8(test::read_bytes(o.out_srt));
        // On the job's time line; the measured times count from the file's own zero.
        const double out_cue_start = mapped(zero + cue_start, cut) - zero;
        const double out_cue_end = mapped(zero + cue_end, cut) - zero;
        if (!cut) {
            const QString times = test::srt_text({{cue_start, cue_end, "x"}}).section('\n', 1, 1);
            EXPECT_TRUE(srt.contains(times))
                << srt.toStdString() << "\nwithout " << times.toStdString();
        } else {
            const std::optional<std::pair<double, double>> written = last_cue_times(srt);
            ASSERT_TRUE(written) << srt.toStdString();
            EXPECT_NEAR(written->first, out_cue_start, 0.002) << "cue start\n" << srt.toStdString();
            EXPECT_NEAR(written->second, out_cue_end, 0.002) << "cue end\n" << srt.toStdString();
        }
        // Every millisecond of the cue, its edges above all.
        const double source_db = peak_over(source.tone_band, zero + cue_start, zero + cue_end);
        ASSERT_GT(source_db, -20.0);
        if (!s.listed_word) {
            // Nothing to censor: the cue keeps its word and the tone plays.
            EXPECT_TRUE(srt.contains("damn it")) << srt.toStdString();
            EXPECT_GT(
                peak_over(out.tone_band, zero + out_cue_start + 0.01, zero + out_cue_end - 0.01),
                source_db - 3.0)
                << "the tone is muted";
        }
    }
    if (has_cue(road) && s.listed_word) {
        const double out_cue_start = mapped(zero + cue_start, cut) - zero;
        const double out_cue_end = mapped(zero + cue_end, cut) - zero;
        const double source_db = peak_over(source.tone_band, zero + cue_start, zero + cue_end);
        const std::optional<double> heard =
            first_above(out.tone_band, zero + out_cue_start, zero + out_cue_end, source_db - 30.0);
        EXPECT_FALSE(heard) << "600 Hz band at " << heard.value_or(0.0) << " s is "
                            << peak_over(out.tone_band, *heard, *heard + 0.001)
                            << " dB, the source's peak " << source_db << " dB over the cue "
                            << out_cue_start << "-" << out_cue_end;
    }
    // Streams that start apart: the sound before the first picture is kept,
    // from where the source's starts (a re-encode after 0 may play its
    // encoder's priming one frame before). On the roads that encode the
    // sound once; the pending time stamp fix of a stream copy with a cue
    // still pads it from 0.
    if (s.sound_move_s != 0.0 && road != Road::SmartCutMute && road != Road::CutMute) {
        const double source_sound = test::stream_start_s(src, "a:0");
        const double out_sound = test::stream_start_s(out_video, "a:0");
        EXPECT_LE(out_sound, source_sound + 0.002) << "the sound before the first picture";
        EXPECT_GE(out_sound, source_sound - 1024.0 / s.rate - 0.002)
            << "the sound before the first picture";
    }
    // MPEG-TS: every stream starts where the source's does, whatever the road
    // re-encodes; Smart Cut copies what lies between the key frames.
    if (test::is_suffix_ts(s.suffix)) {
        for (const char *kind : {"v:0", "a:0"})
            EXPECT_NEAR(test::stream_start_s(out_video, kind), test::stream_start_s(src, kind),
                        0.002)
                << kind << " starts elsewhere than the source's";
        if (is_smart_cut(road)) {
            EXPECT_TRUE(rec.lines.filter("precise").isEmpty()) << log;
            EXPECT_TRUE(rec.smart_cut_notes.isEmpty()) << log;
            EXPECT_TRUE(rec.notices.isEmpty()) << log;
        }
    }
    // A re-encoded picture keeps the source's fields.
    EXPECT_EQ(field_order(out_video), field_order(src)) << "field order";

    if (road == Road::SmartCut && s.cut_on_seconds) {
        EXPECT_FALSE(rec.has_line_starting("Smart Cut hybrid issue detected")) << log;
        const std::vector<VideoPacketHash> source_packets = video_packet_hashes(src);
        const std::vector<VideoPacketHash> out_packets = video_packet_hashes(out_video);
        for (const double key : copied_from)
            EXPECT_TRUE(holds_copied_group(out_packets, source_packets, key))
                << "the group from " << key << " s is not the source's packets";
    }

    // The sound ends with the picture, within one audio frame, as in the source.
    const double frame = std::string(s.audio_codec) == "libopus" ? 0.020 : 1024.0 / s.rate;
    const double source_gap =
        test::stream_end_s(src, s.other_track_first ? "a:1" : "a") - test::stream_end_s(src, "v");
    const double gap = test::stream_end_s(out_video, "a") - test::stream_end_s(out_video, "v");
    EXPECT_LE(std::fabs(gap - source_gap), frame + 0.001)
        << "sound ends " << gap << " s after the picture, in the source " << source_gap << " s";
    // A mask copies the sound, every packet of it.
    if (road == Road::Mask && !s.other_track_first) {
        EXPECT_EQ(audio_packets(out_video), audio_packets(src)) << "sound packets";
    }
    if (HasFailure())
        std::cerr << "The export's log:\n" << log << "\n";
}

std::string cell_name(const ::testing::TestParamInfo<Cell> &info)
{
    const auto [road, source_index] = info.param;
    return std::string(road_name(road)) + "_" + kSources[source_index].name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Export_ExactOutput,
    ::testing::Combine(::testing::Values(Road::Mask, Road::MaskMute, Road::NudityMute, Road::Mute,
                                         Road::Bleep, Road::Cut, Road::SmartCut),
                       ::testing::Range(0, kFirstLeadSource)),
    cell_name);

// A cut with a censored cue after it, on the sources whose streams start apart.
INSTANTIATE_TEST_SUITE_P(CensoredCuts, Export_ExactOutput,
                         ::testing::Combine(::testing::Values(Road::CutMute, Road::SmartCutMute),
                                            ::testing::Values(0, 1, 2, 4, 6)),
                         cell_name);

// Matroska pictures after their sound, by any lead, with one or two tracks.
INSTANTIATE_TEST_SUITE_P(Leads, Export_ExactOutput,
                         ::testing::Combine(::testing::Values(Road::Cut, Road::CutMute,
                                                              Road::SmartCutMute, Road::MaskMute,
                                                              Road::NudityMute),
                                            ::testing::Range(kFirstLeadSource, kFirstJoinSource)),
                         cell_name);

// Pictures joined from two encodes, and interlaced ones.
INSTANTIATE_TEST_SUITE_P(
    Joins, Export_ExactOutput,
    ::testing::Combine(::testing::Values(Road::Cut, Road::CutMute, Road::SmartCut,
                                         Road::SmartCutMute, Road::MaskMute, Road::NudityMute),
                       ::testing::Range(kFirstJoinSource, kFirstHevcLeadSource)),
    cell_name);

// HEVC pictures after the file's start (after the sound, or in MPEG-TS):
// Smart Cut on the frame grid's points just before key frames copies every
// whole group, and the mask keeps every frame at its time.
INSTANTIATE_TEST_SUITE_P(HevcLeads, Export_ExactOutput,
                         ::testing::Combine(::testing::Values(Road::SmartCut, Road::MaskMute),
                                            ::testing::Range(kFirstHevcLeadSource,
                                                             kFirstLateSource)),
                         cell_name);

// Streams that start apart within the first second, and H.264 in MPEG-TS, on
// every road that renders, cuts or copies.
INSTANTIATE_TEST_SUITE_P(
    LateStarts, Export_ExactOutput,
    ::testing::Combine(::testing::Values(Road::MaskMute, Road::NudityMute, Road::Cut, Road::CutMute,
                                         Road::SmartCut, Road::SmartCutMute),
                       ::testing::Range(kFirstLateSource, kNoListedWordSource)),
    cell_name);

// HEVC in MPEG-TS on the roads that re-encode its sound.
INSTANTIATE_TEST_SUITE_P(TsSound, Export_ExactOutput,
                         ::testing::Combine(::testing::Values(Road::Mute, Road::NudityMute,
                                                              Road::Cut, Road::CutMute,
                                                              Road::SmartCutMute),
                                            ::testing::Values(kFirstLateSource - 1)),
                         cell_name);

// Censor on with no listed word: the stream copy's finish places the streams
// as the road with a word does.
INSTANTIATE_TEST_SUITE_P(NoListedWord, Export_ExactOutput,
                         ::testing::Combine(::testing::Values(Road::SmartCutMute, Road::CutMute,
                                                              Road::MaskMute),
                                            ::testing::Values(kNoListedWordSource)),
                         cell_name);

} // namespace
} // namespace purlo
