// The hybrid Smart Cut copies wherever an HEVC or VP9 source allows a clean
// copy, on sources made with the encoders' defaults: the copied groups of
// pictures are the source's packets byte for byte, they decode to the
// source's pictures, and no frame is lost at any join.

#include "export_test_support.h"

#include "export/export_stages.h"
#include "media/video_packets.h"
#include "media_fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace purlo {
namespace {

// 14 s at 25 fps: testsrc2 for 2 s, then testsrc. x265 with its defaults
// (open groups of pictures, B-frames) makes an IDR at the start, a CRA with
// no leading pictures at the change of picture and, at its key frame
// interval, a CRA at 12 s whose leading pictures refer to the group before.
QString hevc_defaults_fixture()
{
    return test::media_fixture({{"-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc2=size=320x240:rate=25:duration=2",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=size=320x240:rate=25:duration=12",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=1000:sample_rate=48000:duration=14",
                                 "-filter_complex",
                                 "[0:v][1:v]concat=n=2:v=1,format=yuv420p[v]",
                                 "-map",
                                 "[v]",
                                 "-map",
                                 "2:a",
                                 "-c:v",
                                 "libx265",
                                 "-x265-params",
                                 "log-level=error",
                                 "-c:a",
                                 "aac",
                                 "-b:a",
                                 "96k"},
                                ".mkv"});
}

// x265's defaults but closed groups of pictures, an IDR every second.
QString hevc_closed_fixture()
{
    return test::media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10", "-f", "lavfi", "-i",
          "sine=frequency=1000:sample_rate=48000:duration=10", "-c:v", "libx265", "-x265-params",
          "log-level=error:keyint=25:open-gop=0", "-c:a", "aac", "-b:a", "96k", "-shortest"},
         ".mp4"});
}

// x265 exactly as it writes by default (open groups of pictures, B-frames),
// with a key frame every second so the fixture stays short: an IDR at 0,
// then CRAs whose leading pictures refer to the group before.
QString hevc_open_fixture(const char *suffix)
{
    return test::media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
          "sine=frequency=1000:sample_rate=48000:duration=6", "-c:v", "libx265", "-x265-params",
          "log-level=error:keyint=25:min-keyint=25:scenecut=0", "-c:a", "aac", "-b:a", "96k",
          "-shortest"},
         suffix});
}
QString hevc_open_mkv_fixture()
{
    return hevc_open_fixture(".mkv");
}
QString hevc_open_mp4_fixture()
{
    return hevc_open_fixture(".mp4");
}

// x265's defaults, a key frame every two seconds, beside 44.1 kHz AAC: the
// picture starts at 0.023 s, so a cut on the window's whole seconds is a cut
// on key frames.
QString hevc_lead_fixture(const char *suffix)
{
    return test::media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=8", "-f", "lavfi", "-i",
          "sine=frequency=1000:sample_rate=44100:duration=8", "-c:v", "libx265", "-x265-params",
          "log-level=error:keyint=50:min-keyint=50:scenecut=0", "-c:a", "aac", "-b:a", "64k",
          "-shortest"},
         suffix});
}
QString hevc_lead_mkv_fixture()
{
    return hevc_lead_fixture(".mkv");
}
// The Matroska file's streams in MP4: the same lead.
QString hevc_lead_mp4_fixture()
{
    return test::media_fixture(
        {{"-i", hevc_lead_mkv_fixture(), "-map", "0", "-c", "copy", "-tag:v", "hvc1"}, ".mp4"});
}

// libvpx-vp9 with its defaults: key frames at 0 and 5.12 s.
QString vp9_defaults_fixture()
{
    return test::media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10", "-f", "lavfi", "-i",
          "sine=frequency=1000:sample_rate=48000:duration=10", "-c:v", "libvpx-vp9", "-c:a",
          "libopus", "-shortest"},
         ".webm"});
}

struct Packet
{
    double pts_s = 0.0;
    bool key = false;
    QByteArray data;
    friend bool operator==(const Packet &a, const Packet &b) { return a.data == b.data; }
};

// The first video stream's packets in decoding order, each with its data as
// ffprobe dumps it.
std::vector<Packet> source_packets(const QString &media)
{
    QByteArray out;
    EXPECT_EQ(test::run_program(
                  test::ffprobe_path(),
                  {"-v", "error", "-select_streams", "v:0", "-show_packets", "-show_data", media},
                  &out),
              0);
    std::vector<Packet> packets;
    bool in_data = false;
    for (const QString &raw : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (line == u"[PACKET]") {
            packets.emplace_back();
            in_data = false;
        } else if (line == u"[/PACKET]" || packets.empty()) {
            in_data = false;
        } else if (line.startsWith(u"pts_time=")) {
            packets.back().pts_s = line.mid(9).toDouble();
        } else if (line.startsWith(u"flags=")) {
            packets.back().key = line.contains(u'K');
        } else if (line == u"data=") {
            in_data = true;
        } else if (in_data) {
            // "00000010: 25cc 3d0d ...  %.=.": the hex between the offset and the text.
            const QString hex = raw.section(u':', 1).section(QStringLiteral("  "), 0, 0);
            packets.back().data += QByteArray::fromHex(hex.toLatin1());
        }
    }
    return packets;
}

// True when `got` is `source` with its CRA picture units marked as broken
// links (BLA_W_RADL): one header byte of each changed, and the slice's
// no_output_of_prior_pics_flag cleared, nothing else.
bool is_broken_link_of(const QByteArray &got, const QByteArray &source)
{
    if (got.size() != source.size() || got == source)
        return false;
    const auto cra_header = [&](qsizetype i) {
        return ((source[i] >> 1) & 0x3f) == 21 && ((got[i] >> 1) & 0x3f) == 17 &&
               (got[i] & 0x81) == (source[i] & 0x81);
    };
    for (qsizetype i = 0; i < got.size(); ++i)
        if (got[i] != source[i] && !cra_header(i) &&
            !(i >= 2 && cra_header(i - 2) && got[i] == char(source[i] & ~0x40)))
            return false;
    return true;
}

// The decoded frames' times, in the order shown.
std::vector<double> frame_times(const QString &media)
{
    QByteArray out;
    EXPECT_EQ(test::run_program(test::ffprobe_path(),
                                {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "frame=best_effort_timestamp_time", "-of", "csv=p=0", media},
                                &out),
              0);
    std::vector<double> times;
    // Windows' ffprobe ends its lines with CR LF.
    for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts))
        if (const QString field = line.section(u',', 0, 0).trimmed(); !field.isEmpty())
            times.push_back(field.toDouble());
    return times;
}

// The MD5 of each decoded frame, in the order shown; a decoding error fails.
QStringList frame_hashes(const QString &media)
{
    QByteArray out;
    EXPECT_EQ(test::run_program(
                  test::ffmpeg_path(),
                  {"-v", "error", "-xerror", "-i", media, "-map", "0:v:0", "-f", "framemd5", "-"},
                  &out),
              0);
    QStringList hashes;
    for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(u'#'))
            hashes << line.section(u',', 5).trimmed();
    return hashes;
}

template <typename T> bool holds_run(const std::vector<T> &all, const std::vector<T> &run)
{
    return !run.empty() && std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

struct HybridCase
{
    const char *name;
    QString (*fixture)();
    std::vector<Range> cuts;
    // Source spans [from the key packet at start, to the one at end or the
    // stream's end) that the cut copies.
    std::vector<Range> copied;
    // Key packets the copy must not start from.
    std::vector<double> no_copy_from;
};

void PrintTo(const HybridCase &c, std::ostream *os)
{
    *os << c.name;
}

class Export_HybridCopy : public ::testing::TestWithParam<HybridCase>
{
};

TEST_P(Export_HybridCopy, CopiesTheSourcesPacketsAndKeepsEveryFrame)
{
    const HybridCase &c = GetParam();
    const QString src = c.fixture();
    test::TempDir out;
    ExportOptions o = test::job_options(src, out.file("out.mkv"), c.cuts);
    o.keyframe_only = true;
    // The window's default, x265's own: the re-encoded pieces' parameter sets
    // are the source's.
    o.preset = QStringLiteral("medium");
    auto p = test::prepare_cut(o);
    ASSERT_TRUE(p->ctx.smart_cut_hybrid_mode);
    _run_cut_stage(*p->worker, p->ctx);
    const QString log = p->rec->lines.join('\n');
    ASSERT_FALSE(p->rec->has_line_starting("Smart Cut hybrid issue detected")) << log.toStdString();
    ASSERT_TRUE(p->rec->has_line("Smart Cut hybrid: muxing final output...")) << log.toStdString();
    const QRegularExpression plan(QStringLiteral("^Smart Cut hybrid plan: (\\d+) copy segment"));
    int copies = 0;
    for (const QString &line : p->rec->lines)
        if (const auto m = plan.match(line); m.hasMatch())
            copies = m.captured(1).toInt();
    EXPECT_EQ(copies, int(c.copied.size())) << log.toStdString();

    const std::vector<Packet> source = source_packets(src);
    const std::vector<Packet> cut = source_packets(p->ctx.cut_video);
    const QStringList source_frames = frame_hashes(src);
    const QStringList cut_frames = frame_hashes(p->ctx.cut_video);
    std::vector<double> shown;
    for (const Packet &k : source)
        shown.push_back(k.pts_s);
    std::sort(shown.begin(), shown.end());
    ASSERT_EQ(qsizetype(shown.size()), source_frames.size());

    const auto key_index = [&](double t) {
        for (size_t i = 0; i < source.size(); ++i)
            if (source[i].key && std::fabs(source[i].pts_s - t) < 0.03)
                return i;
        return source.size();
    };
    int copied_packets = 0;
    for (const Range &span : c.copied) {
        const size_t first = key_index(span.start_s());
        ASSERT_LT(first, source.size()) << "no key packet at " << span.start_s();
        const size_t end = key_index(span.end_s());
        // The key packet's leading pictures (shown before it) are not copied.
        size_t trailing = first + 1;
        while (trailing < end && source[trailing].pts_s < source[first].pts_s)
            ++trailing;
        std::vector<Packet> run(source.begin() + trailing, source.begin() + end);
        copied_packets += int(run.size()) + 1;
        const auto at = std::search(cut.begin(), cut.end(), run.begin(), run.end());
        ASSERT_TRUE(!run.empty() && at != cut.end() && at != cut.begin())
            << c.name << ": the packets from " << span.start_s() << " s are not the source's";
        const Packet &opening = *(at - 1);
        const bool leading = trailing > first + 1;
        if (leading)
            EXPECT_TRUE(is_broken_link_of(opening.data, source[first].data))
                << c.name << ": the copy from " << span.start_s() << " s opens otherwise";
        else
            EXPECT_TRUE(opening == source[first] ||
                        is_broken_link_of(opening.data, source[first].data))
                << c.name << ": the copy from " << span.start_s() << " s opens otherwise";
        // They show the source's pictures: nothing before them is missing.
        double shown_to = INFINITY;
        for (size_t i = end; i < source.size(); ++i)
            shown_to = std::min(shown_to, source[i].pts_s);
        const auto lo = std::lower_bound(shown.begin(), shown.end(), source[first].pts_s - 1e-6);
        const auto hi = std::lower_bound(shown.begin(), shown.end(), shown_to - 1e-6);
        const std::vector<QString> all(cut_frames.begin(), cut_frames.end());
        const std::vector<QString> pictures(source_frames.begin() + (lo - shown.begin()),
                                            source_frames.begin() + (hi - shown.begin()));
        EXPECT_TRUE(holds_run(all, pictures))
            << c.name << ": the pictures from " << span.start_s() << " s are not the source's";
    }
    for (double t : c.no_copy_from) {
        const size_t at = key_index(t);
        ASSERT_LT(at, source.size());
        const std::vector<Packet> opening{source[at]};
        EXPECT_FALSE(holds_run(cut, opening)) << c.name << ": copied from " << t << " s";
    }
    if (!c.copied.empty()) {
        EXPECT_TRUE(log.contains(QStringLiteral("Smart Cut hybrid: copied ")) ||
                    c.fixture == vp9_defaults_fixture)
            << log.toStdString();
    }

    // Every kept frame, once.
    int kept = 0;
    for (double t : shown) {
        bool removed = false;
        for (const Range &r : c.cuts)
            removed = removed || (t >= r.start_s() - 1e-6 && t < r.end_s() - 1e-6);
        kept += removed ? 0 : 1;
    }
    EXPECT_EQ(cut_frames.size(), kept) << c.name << log.toStdString();
    EXPECT_EQ(qsizetype(cut.size()), kept) << c.name;
    EXPECT_GE(qsizetype(cut.size()), copied_packets) << c.name;

    // Each kept frame at its source time less what the cuts before it
    // removed (the frames' spans), the first one included.
    std::vector<double> expected;
    for (double t : shown) {
        double removed = 0.0;
        bool gone = false;
        for (const Range &r : c.cuts) {
            const auto from = std::lower_bound(shown.begin(), shown.end(), r.start_s() - 1e-6);
            const auto to = std::lower_bound(shown.begin(), shown.end(), r.end_s() - 1e-6);
            if (from == to)
                continue;
            const double a = *from;
            const double b = to == shown.end() ? INFINITY : *to;
            gone = gone || (t >= a - 1e-6 && t < b - 1e-6);
            if (b <= t + 1e-6)
                removed += b - a;
        }
        if (!gone)
            expected.push_back(t - removed);
    }
    const std::vector<double> got = frame_times(p->ctx.cut_video);
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 0.002) << c.name << ": frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Export_HybridCopy,
    ::testing::Values(
        // From the CRA without leading pictures, on through the one with them.
        HybridCase{
            "HevcDefaults", hevc_defaults_fixture, {Range(1.0, 1.5)}, {Range(2.0, 14.0)}, {}},
        // The open group's CRA cannot start a copy: the piece after the cut
        // is re-encoded up to the stream's end.
        // The open group's CRA starts a copy as a broken link: its leading
        // pictures are re-encoded into the piece before.
        HybridCase{"HevcDefaultsOpenGroupStart",
                   hevc_defaults_fixture,
                   {Range(11.6, 11.9)},
                   {Range(0.0, 2.0), Range(12.0, 14.0)},
                   {}},
        // Every whole group between the pieces at the cuts is copied; a copy
        // ends before the next CRA, whose leading pictures are re-encoded
        // into the piece after.
        HybridCase{"HevcOpenMkvOneCut",
                   hevc_open_mkv_fixture,
                   {Range(2.3, 2.6)},
                   {Range(0.0, 2.0), Range(3.0, 6.0)},
                   {}},
        HybridCase{"HevcOpenMp4OneCut",
                   hevc_open_mp4_fixture,
                   {Range(2.3, 2.6)},
                   {Range(0.0, 2.0), Range(3.0, 6.0)},
                   {}},
        HybridCase{"HevcOpenMkvThreeCuts",
                   hevc_open_mkv_fixture,
                   {Range(1.3, 1.5), Range(2.3, 2.5), Range(4.2, 4.4)},
                   {Range(0.0, 1.0), Range(3.0, 4.0), Range(5.0, 6.0)},
                   {}},
        HybridCase{"HevcOpenMp4ThreeCuts",
                   hevc_open_mp4_fixture,
                   {Range(1.3, 1.5), Range(2.3, 2.5), Range(4.2, 4.4)},
                   {Range(0.0, 1.0), Range(3.0, 4.0), Range(5.0, 6.0)},
                   {}},
        // Each piece after a re-encoded one opens on an IDR.
        HybridCase{"HevcClosedGroups",
                   hevc_closed_fixture,
                   {Range(3.3, 5.7)},
                   {Range(0.0, 3.0), Range(6.0, 10.0)},
                   {}},
        // Cuts on the key frames of a picture that starts after 0: every
        // whole group is copied, and no piece holds nothing.
        HybridCase{"HevcLeadMkvCut2To4",
                   hevc_lead_mkv_fixture,
                   {Range(2.0, 4.0)},
                   {Range(0.023, 2.023), Range(4.023, 8.0)},
                   {}},
        HybridCase{"HevcLeadMkvCut4To6",
                   hevc_lead_mkv_fixture,
                   {Range(4.0, 6.0)},
                   {Range(0.023, 4.023), Range(6.023, 8.0)},
                   {}},
        HybridCase{"HevcLeadMp4Cut2To4",
                   hevc_lead_mp4_fixture,
                   {Range(2.0, 4.0)},
                   {Range(0.023, 2.023), Range(4.023, 8.0)},
                   {}},
        HybridCase{"HevcLeadMp4Cut4To6",
                   hevc_lead_mp4_fixture,
                   {Range(4.0, 6.0)},
                   {Range(0.023, 4.023), Range(6.023, 8.0)},
                   {}},
        HybridCase{
            "Vp9Defaults", vp9_defaults_fixture, {Range(1.0, 1.5)}, {Range(5.12, 10.0)}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Pieces re-encoded with other parameter sets than the source's would decode
// the copied pictures with the wrong ones: the cut is made precisely instead.
TEST(Export_HybridCopyGuard, OtherParameterSetsFallBackToThePreciseCut)
{
    test::TempDir out;
    // x265's "ultrafast" source, re-encoded with "medium".
    ExportOptions o =
        test::job_options(test::hevc_mkv_fixture(10.0), out.file("out.mkv"), {Range(3.4, 5.6)});
    o.keyframe_only = true;
    o.preset = QStringLiteral("medium");
    auto p = test::prepare_cut(o);
    _run_cut_stage(*p->worker, p->ctx);
    const QString log = p->rec->lines.join('\n');
    EXPECT_TRUE(p->rec->has_line(
        "Smart Cut hybrid issue detected: Smart Cut hybrid segment compatibility risk detected: "
        "its parameter sets differ from the source's."))
        << log.toStdString();
    EXPECT_TRUE(p->rec->has_line(
        "Smart Cut hybrid mode failed; switching to precise mode (video re-encode)."))
        << log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(p->ctx.cut_video));
    EXPECT_TRUE(p->rec->has_line(
        "Smart Cut re-encoded the whole file because its re-encoded pieces would carry other "
        "HEVC parameter sets than the source, which would spoil the copied pictures."))
        << log.toStdString();
}

// Two encodes joined in one stream: x265's "medium" sets (the re-encoder's)
// for 3 s, then "ultrafast" ones, in-band at its first picture as joined
// recordings carry them. A copy from the second part would decode under the
// first part's sets; the cut is made precisely instead, every kept frame the
// source's.
TEST(Export_HybridCopyGuard, SetsThatChangeMidStreamFallBackToThePreciseCut)
{
    test::TempDir work;
    const QString params =
        QStringLiteral("keyint=25:min-keyint=25:scenecut=0:open-gop=0:bframes=0:log-level=error");
    const auto part = [&](const char *source, const char *preset, const char *offset,
                          const QString &name) {
        ASSERT_EQ(test::run_program(test::ffmpeg_path(), {"-v",      "error",
                                                          "-y",      "-f",
                                                          "lavfi",   "-i",
                                                          source,    "-c:v",
                                                          "libx265", "-preset",
                                                          preset,    "-x265-params",
                                                          params,    "-output_ts_offset",
                                                          offset,    "-muxdelay",
                                                          "0",       "-muxpreload",
                                                          "0",       "-f",
                                                          "mpegts",  work.file(name)}),
                  0);
    };
    part("testsrc2=size=320x240:rate=25:duration=3", "medium", "0", "a.ts");
    part("testsrc=size=320x240:rate=25:duration=3,format=yuv420p", "ultrafast", "3", "b.ts");
    QFile joined_ts(work.file("ab.ts"));
    ASSERT_TRUE(joined_ts.open(QIODevice::WriteOnly));
    for (const char *name : {"a.ts", "b.ts"}) {
        QFile f(work.file(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        joined_ts.write(f.readAll());
    }
    joined_ts.close();
    const QString src = work.file("joined.mkv");
    ASSERT_EQ(test::run_program(test::ffmpeg_path(),
                                {"-v", "error", "-y", "-i", work.file("ab.ts"), "-f", "lavfi", "-i",
                                 "sine=frequency=1000:sample_rate=48000:duration=6", "-map", "0:v",
                                 "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-shortest", src}),
              0);

    test::TempDir out;
    ExportOptions o = test::job_options(src, out.file("out.mkv"), {Range(3.3, 3.6)});
    o.keyframe_only = true;
    o.preset = QStringLiteral("medium");
    auto p = test::prepare_cut(o);
    ASSERT_TRUE(p->ctx.smart_cut_hybrid_mode);
    _run_cut_stage(*p->worker, p->ctx);
    const QString log = p->rec->lines.join('\n');
    EXPECT_TRUE(p->rec->has_line_starting("Smart Cut hybrid issue detected: Smart Cut hybrid "
                                          "mode: the source's parameter sets change at 3.0"))
        << log.toStdString();
    EXPECT_TRUE(p->rec->has_line(
        "Smart Cut re-encoded the whole file because the source's HEVC parameter sets change "
        "partway through, so its pictures cannot be copied safely."))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Smart Cut hybrid: copied "))) << log.toStdString();
    // Every kept frame, decoded without error, none copied from the second part.
    const std::vector<Packet> source = source_packets(src);
    const std::vector<Packet> cut = source_packets(p->ctx.cut_video);
    int kept = 0;
    for (const Packet &k : source)
        kept += k.pts_s >= 3.3 - 1e-6 && k.pts_s < 3.6 - 1e-6 ? 0 : 1;
    EXPECT_EQ(int(cut.size()), kept);
    for (const Packet &k : source)
        if (k.key && k.pts_s > 3.5) {
            EXPECT_FALSE(holds_run(cut, std::vector<Packet>{k})) << "copied from " << k.pts_s;
        }
    EXPECT_EQ(test::run_program(test::ffmpeg_path(), {"-v", "error", "-xerror", "-i",
                                                      p->ctx.cut_video, "-f", "null", "-"}),
              0);
}

} // namespace
} // namespace purlo
