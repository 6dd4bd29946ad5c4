// The HEVC splice's reading of packets: broken links that keep the pictures
// before them, decoder configurations told apart as FFmpeg tells them, and
// parameter sets followed by type and id.

#include "media/hevc_packets.h"
#include "media_fixtures.h"
#include "temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace purlo {
namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

TEST(Media_HevcBrokenLink, CraBecomesBlaThatShowsThePicturesBeforeIt)
{
    const struct
    {
        const char *name;
        QByteArray packet;
        int length_size;
        QByteArray marked;
        int units;
    } cases[] = {
        // CRA (type 21), first slice, no_output_of_prior_pics_flag set.
        {"length prefixed, flag set", bytes({0, 0, 0, 5, 0x2a, 0x01, 0xc0, 0x12, 0x34}), 4,
         bytes({0, 0, 0, 5, 0x22, 0x01, 0x80, 0x12, 0x34}), 1},
        {"flag clear already", bytes({0, 0, 0, 4, 0x2a, 0x01, 0xa0, 0x55}), 4,
         bytes({0, 0, 0, 4, 0x22, 0x01, 0xa0, 0x55}), 1},
        // Two slices of the CRA picture, the second not its first, then a
        // unit of another type left alone.
        {"every slice of it",
         bytes({0, 5, 0x2a, 0x01, 0xe0, 0x11, 0x22, 0, 4, 0x2a, 0x01, 0x60, 0x33, 0, 3, 0x4e, 0x01,
                0x40}),
         2,
         bytes({0, 5, 0x22, 0x01, 0xa0, 0x11, 0x22, 0, 4, 0x22, 0x01, 0x20, 0x33, 0, 3, 0x4e, 0x01,
                0x40}),
         2},
        {"annex b", bytes({0, 0, 0, 1, 0x2a, 0x01, 0xc4, 0x77, 0, 0, 1, 0x02, 0x01, 0xd0, 0x11}), 0,
         bytes({0, 0, 0, 1, 0x22, 0x01, 0x84, 0x77, 0, 0, 1, 0x02, 0x01, 0xd0, 0x11}), 1},
        {"no cra", bytes({0, 0, 0, 3, 0x26, 0x01, 0xc0}), 4, bytes({0, 0, 0, 3, 0x26, 0x01, 0xc0}),
         0},
    };
    for (const auto &c : cases) {
        QByteArray packet = c.packet;
        EXPECT_EQ(hevc_mark_broken_link(packet, c.length_size), c.units) << c.name;
        EXPECT_EQ(packet.toHex(' '), c.marked.toHex(' ')) << c.name;
    }
}

TEST(Media_HevcConfiguration, RecognisedAsFFmpegRecognisesIt)
{
    QByteArray hvcc(23, '\0');
    hvcc[0] = 1;
    hvcc[21] = char(0xf0 | 3);
    EXPECT_EQ(hevc_unit_length_size(hvcc), 4);
    // Version 0, as some writers still make it: hvcC all the same.
    hvcc[0] = 0;
    hvcc[1] = 1;
    hvcc[21] = char(0xf0 | 1);
    EXPECT_EQ(hevc_unit_length_size(hvcc), 2);
    EXPECT_EQ(hevc_unit_length_size(bytes({0, 0, 0, 1, 0x40, 0x01, 0x0c})), 0);
    EXPECT_EQ(hevc_unit_length_size(bytes({0, 0, 1, 0x40, 0x01, 0x0c})), 0);
    EXPECT_EQ(hevc_unit_length_size(QByteArray()), 0);
    EXPECT_THROW(hevc_unit_length_size(bytes({1, 2, 3, 4, 5})), std::runtime_error);
}

// x265 in Matroska, its hvcC record's version byte made 0: the same units.
TEST(Media_HevcConfiguration, VersionZeroRecordReadsAsTheStream)
{
    const QString src = test::media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "libx265",
          "-x265-params", "log-level=error:keyint=25", "-pix_fmt", "yuv420p"},
         ".mkv"});
    QFile in(src);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray file = in.readAll();
    // Matroska's CodecPrivate element (0x63A2), its size (a variable-length
    // number: as many bytes as its first set bit says), the record.
    const qsizetype at = file.indexOf(QByteArray("\x63\xa2", 2));
    ASSERT_GT(at, 0);
    int size_bytes = 1;
    while (size_bytes < 8 && !(uchar(file[at + 2]) & (0x80 >> (size_bytes - 1))))
        ++size_bytes;
    const qsizetype record = at + 2 + size_bytes;
    ASSERT_EQ(int(file[record]), 1);
    file[record] = 0;
    test::TempDir dir;
    const QString patched = dir.write("v0.mkv", file);

    const std::vector<HevcPacket> want = scan_hevc_packets(src);
    const std::vector<HevcPacket> got = scan_hevc_packets(patched);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(want.empty());
    EXPECT_GE(want[0].picture_type, hevc_nal::kBlaWLp);
    EXPECT_LE(want[0].picture_type, hevc_nal::kCra);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].picture_type, want[i].picture_type) << "packet " << i;
        EXPECT_EQ(got[i].first_parameter_sets, want[i].first_parameter_sets) << "packet " << i;
    }
    EXPECT_EQ(hevc_copy_points(got).size(), hevc_copy_points(want).size());
    EXPECT_EQ(hevc_parameter_set_units(patched), hevc_parameter_set_units(src));
}

// Three encodes joined in MPEG-TS, each sending its sets again at every key
// frame: "medium", "ultrafast", then "medium" again. The sets differ only
// while the second part's are in effect.
TEST(Media_HevcParameterSets, FollowedByTypeAndId)
{
    test::TempDir work;
    const auto part = [&](const char *preset, const char *offset, const QString &name) {
        ASSERT_EQ(test::run_program(
                      test::ffmpeg_path(),
                      {"-v",
                       "error",
                       "-y",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc2=size=160x120:rate=25:duration=2",
                       "-c:v",
                       "libx265",
                       "-preset",
                       preset,
                       "-x265-params",
                       "keyint=25:min-keyint=25:scenecut=0:open-gop=0:bframes=0:log-level=error",
                       "-pix_fmt",
                       "yuv420p",
                       "-output_ts_offset",
                       offset,
                       "-muxdelay",
                       "0",
                       "-muxpreload",
                       "0",
                       "-f",
                       "mpegts",
                       work.file(name)}),
                  0);
    };
    part("medium", "0", "a.ts");
    part("ultrafast", "2", "b.ts");
    part("medium", "4", "c.ts");
    QByteArray joined;
    for (const char *name : {"a.ts", "b.ts", "c.ts"}) {
        QFile f(work.file(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        joined += f.readAll();
    }
    const QString src = work.write("abc.ts", joined);
    const std::vector<HevcPacket> packets = scan_hevc_packets(src);
    ASSERT_EQ(packets.size(), 150u);
    for (const HevcPacket &p : packets) {
        ASSERT_TRUE(p.packet.pts_s);
        const double t = *p.packet.pts_s;
        const bool second_part = t > 2.0 - 0.01 && t < 4.0 - 0.01;
        EXPECT_EQ(p.first_parameter_sets, !second_part) << "packet at " << t;
    }
}

// MPEG-TS seeks on decoding times and lands on whatever packet it finds: a
// copy from a CRA well into the file still finds it, and writes every
// packet's units as the source holds them.
TEST(Media_HevcCopy, FromMpegTsCopiesTheSourcesUnits)
{
    const QString src = test::media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-c:v", "libx265",
          "-x265-params", "log-level=error:keyint=25:min-keyint=25:scenecut=0", "-pix_fmt",
          "yuv420p", "-f", "mpegts"},
         ".ts"});
    const std::vector<HevcPacket> packets = scan_hevc_packets(src);
    std::size_t key = 0;
    for (std::size_t i = 1; i < packets.size() && !key; ++i)
        if (packets[i].packet.key && *packets[i].packet.pts_s > *packets[0].packet.pts_s + 1.5)
            key = i;
    ASSERT_GT(key, 0u);
    std::size_t end = key + 1;
    while (end < packets.size() && !packets[end].packet.key)
        ++end;
    test::TempDir dir;
    HevcCopyRequest request;
    request.source = src;
    request.output = dir.file("piece.mkv");
    request.first_pts_s = *packets[key].packet.pts_s;
    std::vector<long long> want;
    for (std::size_t k = key; k < end; ++k) {
        request.offsets.push_back(k - key);
        request.pts_s.push_back(*packets[k].packet.pts_s);
        want.push_back(packets[k].unit_bytes);
    }
    const HevcCopyResult done = copy_hevc_packets(request);
    EXPECT_EQ(done.packets_written, end - key);
    std::vector<long long> got;
    for (const HevcPacket &p : scan_hevc_packets(request.output))
        got.push_back(p.unit_bytes);
    EXPECT_EQ(got, want);
}

} // namespace
} // namespace purlo
