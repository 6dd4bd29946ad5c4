/*
 * Checks how an export picks its video encoder: which arguments come first, which software
 * fallback goes with them, and what notice the user sees. Most tests put a scripted ffmpeg in a
 * temporary folder that prints a chosen encoder list and logs how it was called, so the results do
 * not depend on the machine. What a worker learns about a program is kept for the whole process,
 * so the probe tests empty that cache before they count calls. One test runs a real cut with the
 * installed FFmpeg, and the last ones check the plain name and profile tables.
 */
#include "export_test_support.h"

#include "export/encoder_choice.h"
#include "export/export_stages.h"
#include "fake_tool.h"

#include <QFile>

#include <gtest/gtest.h>

namespace purlo {
namespace {

using test::SignalRecorder;

// A fake ffmpeg that lists `encoders` for "-encoders" and counts the probes.
struct FakeListing
{
    // Holds the fake program and its log, so this object has to live as long as anything may still
    // call `tool`.
    test::TempDir dir;
    QString tool;
    QString count_file;

    // `first` cases come before the listing.
    explicit FakeListing(const QStringList &encoders,
                         std::vector<std::pair<test::FakeWhen, test::FakeStep>> first = {})
    {
        count_file = dir.file("probes");
        // The legend row is part of the imitation: its second word is "=", which the parser takes
        // for an encoder name, and a test below expects it in the set.
        QString listing = "Encoders:\n V..... = Video\n ------\n";
        for (const QString &e : encoders)
            listing += (e.startsWith("pcm") || e == "aac" ? " A....D " : " V....D ") + e +
                       "    some description\n";
        // Only a call with -encoders writes to the count file. Being added last, this case is
        // reached only when none of the caller's cases matched, so a caller can make the listing
        // itself fail.
        first.push_back(
            {test::FakeWhen{.args = {"-encoders"}},
             test::FakeStep{.log = {{count_file, "probe"}}, .stdout_text = listing.toUtf8()}});
        // The default step answers every other call, such as the one-frame trial encode, without
        // adding to the probe count.
        tool = test::write_fake_tool(
            dir.path(), "ffmpeg",
            test::FakeTool{.run = {.stdout_text = listing.toUtf8()}, .cases = first});
    }
    // Each logged call is one line, so the newlines are the count; a file that does not exist yet
    // means no probe was made.
    int probes() const
    {
        QFile f(count_file);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
};

// One request against one encoder list. With `v_bps` set, the bitrate takes the place of the
// quality arguments; `fallback` is empty when `primary` is already a software encoder and there is
// nothing to fall back to.
struct ChoiceCase
{
    const char *name;
    QStringList listing;
    QString request;
    int crf;
    std::optional<long long> v_bps;
    QStringList primary;
    std::optional<QStringList> fallback;
    QString selected;
    QString notice; // empty: none
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChoiceCase; a failure then prints the case name instead of a dump of the bytes.
void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

class Export_EncoderChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(Export_EncoderChoice, ChoosesArgumentsAndAnnounces)
{
    const ChoiceCase &c = GetParam();
    FakeListing fake(c.listing);
    ExportWorker w(test::job_options("/media/in.mp4", "/media/out.mp4"));
    SignalRecorder rec(w);
    const VideoEncoderChoice got =
        w._preferred_video_encoder_args(fake.tool, c.request, "slow", c.crf, c.v_bps);
    EXPECT_EQ(got.primary, c.primary);
    EXPECT_EQ(got.fallback, c.fallback);
    EXPECT_EQ(got.selected, c.selected);
    // The notice depends on the request as well as the result: it appears when the selected name
    // differs from the requested one. Asking for libx265 and getting it stays silent, while "h264"
    // resolved to libx264 is announced.
    w._emit_encoder_choice_notice("Precise cut", c.request, got.selected);
    EXPECT_EQ(rec.lines, c.notice.isEmpty() ? QStringList() : QStringList{c.notice});
}

// Must stay above the case table, which copies it: globals of one source file are initialised from
// top to bottom, and a later definition would be copied before it was built.
const QStringList kNvQsvX264{"h264_nvenc", "h264_qsv", "libx264"};

// The hardware quality value follows the CRF within limits: 23 stays 23 for NVENC, 10 is raised to
// 16, and 51 is lowered to 40 for QSV, while the fallback keeps the CRF as requested. The preset
// "slow" likewise goes to the software encoder and NVENC gets p4. AMF is passed over when no
// bitrate is given. Hardware is tried only for a request that names a software encoder: a family
// name or " H264_NVENC " ends at libx264 even though NVENC is listed.
const ChoiceCase kChoiceCases[] = {
    {"nvenc_quality",
     kNvQsvX264,
     "libx264",
     23,
     std::nullopt,
     {"-c:v", "h264_nvenc", "-preset", "p4", "-rc:v", "vbr", "-cq:v", "23"},
     QStringList{"-c:v", "libx264", "-preset", "slow", "-crf", "23"},
     "h264_nvenc",
     "Precise cut: using available hardware encoder (h264_nvenc)."},
    {"nvenc_bitrate",
     kNvQsvX264,
     "libx264",
     23,
     4520000,
     {"-c:v", "h264_nvenc", "-preset", "p4", "-b:v", "4520000"},
     QStringList{"-c:v", "libx264", "-preset", "slow", "-b:v", "4520000"},
     "h264_nvenc",
     "Precise cut: using available hardware encoder (h264_nvenc)."},
    {"nvenc_quality_floor",
     kNvQsvX264,
     "libx264",
     10,
     std::nullopt,
     {"-c:v", "h264_nvenc", "-preset", "p4", "-rc:v", "vbr", "-cq:v", "16"},
     QStringList{"-c:v", "libx264", "-preset", "slow", "-crf", "10"},
     "h264_nvenc",
     "Precise cut: using available hardware encoder (h264_nvenc)."},
    {"qsv_quality_ceiling",
     {"hevc_qsv", "libx265"},
     "libx265",
     51,
     std::nullopt,
     {"-c:v", "hevc_qsv", "-global_quality", "40"},
     QStringList{"-c:v", "libx265", "-preset", "slow", "-crf", "51"},
     "hevc_qsv",
     "Precise cut: using available hardware encoder (hevc_qsv)."},
    {"amf_needs_bitrate",
     {"hevc_amf", "libx265"},
     "libx265",
     20,
     std::nullopt,
     {"-c:v", "libx265", "-preset", "slow", "-crf", "20"},
     std::nullopt,
     "libx265",
     ""},
    {"family_name_no_hardware",
     kNvQsvX264,
     "h264",
     20,
     std::nullopt,
     {"-c:v", "libx264", "-preset", "slow", "-crf", "20"},
     std::nullopt,
     "libx264",
     "Precise cut: using available software encoder (libx264)."},
    {"hardware_name_requested",
     kNvQsvX264,
     " H264_NVENC ",
     20,
     std::nullopt,
     {"-c:v", "libx264", "-preset", "slow", "-crf", "20"},
     std::nullopt,
     "libx264",
     "Precise cut: using available software encoder (libx264)."},
    {"vp9_never_hardware",
     {"vp9_qsv", "libvpx-vp9"},
     "libvpx-vp9",
     20,
     std::nullopt,
     {"-c:v", "libvpx-vp9", "-preset", "slow", "-crf", "20"},
     std::nullopt,
     "libvpx-vp9",
     ""},
    {"unknown_encoder_kept",
     {"mpeg4"},
     "mpeg4",
     20,
     std::nullopt,
     {"-c:v", "mpeg4", "-preset", "slow", "-crf", "20"},
     std::nullopt,
     "mpeg4",
     ""},
};

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Listings, Export_EncoderChoice, ::testing::ValuesIn(kChoiceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The second worker asks for a different encoder, which shows that the cache holds the listing of
// the program and not the answer to one request.
TEST(Export_EncoderProbe, OneProbePerProgramForEveryWorker)
{
    ExportWorker::_clear_encoder_probe_cache_for_tests();
    FakeListing fake({"libx264", "h264_nvenc"});
    ExportWorker first(test::job_options("/a.mp4", "/b.mp4"));
    first._preferred_video_encoder_args(fake.tool, "libx264", "slow", 20, std::nullopt);
    ExportWorker second(test::job_options("/a.mp4", "/b.mp4"));
    second._preferred_video_encoder_args(fake.tool, "libx265", "slow", 20, std::nullopt);
    EXPECT_EQ(fake.probes(), 1);
    // "=" comes from the legend row of the fake listing.
    EXPECT_EQ(ExportWorker::_available_video_encoders(fake.tool),
              (QSet<QString>{"libx264", "h264_nvenc", "="}));
}

// A probe that fails must be remembered as an empty list; otherwise each lookup would start the
// broken program again.
TEST(Export_EncoderProbe, FailedProbeIsCachedEmpty)
{
    ExportWorker::_clear_encoder_probe_cache_for_tests();
    // The empty condition matches every call and stands before the listing case, so the listing is
    // never printed and probes() has nothing to count. The log path uses the {dir} placeholder
    // because the folder is created by the very object being constructed.
    FakeListing fake({"libx264", "h264_nvenc"},
                     {{test::FakeWhen{},
                       test::FakeStep{.log = {{"{dir}/ffmpeg.count", "probe"}}, .exit_code = 1}}});
    ExportWorker w(test::job_options("/a.mp4", "/b.mp4"));
    SignalRecorder rec(w);
    const VideoEncoderChoice got =
        w._preferred_video_encoder_args(fake.tool, "libx264", "slow", 20, std::nullopt);
    // With nothing known to be available, the requested encoder is used as it stands, and since
    // the selection equals the request there is no notice.
    EXPECT_EQ(got.primary, (QStringList{"-c:v", "libx264", "-preset", "slow", "-crf", "20"}));
    EXPECT_FALSE(got.fallback.has_value());
    w._emit_encoder_choice_notice("Precise cut", "libx264", got.selected);
    EXPECT_TRUE(rec.lines.isEmpty());
    EXPECT_TRUE(ExportWorker::_available_video_encoders(fake.tool).isEmpty());
    QFile count(fake.dir.file("ffmpeg.count"));
    ASSERT_TRUE(count.open(QIODevice::ReadOnly));
    // This file logs every call to the tool, so a count of 1 covers two things: the second lookup
    // came from the cache, and no trial encode was started.
    EXPECT_EQ(count.readAll().count('\n'), 1);
}

// This machine's FFmpeg lists NVENC without the hardware behind it: the
// hardware encoder is tried once, in a one-frame encode, and after that
// failure every run of this process takes the software encoder at once.
TEST(Export_EncoderProbe, HardwareThatCannotOpenIsTriedOncePerProcess)
{
    ExportWorker::_clear_encoder_probe_cache_for_tests();
    test::TempDir dir;
    // The log lies in a folder made beforehand, so its path can be written into the failing case
    // while the fake is being built.
    const QString opens = dir.file("opens");
    // Only the trial encode, recognised by -frames:v, fails; the listing still succeeds and offers
    // NVENC, so the choice must come from the failed attempt.
    FakeListing fake({"libx264", "libx265", "h264_nvenc", "hevc_nvenc"},
                     {{test::FakeWhen{.args = {"-frames:v"}},
                       test::FakeStep{.log = {{opens, "{args}"}}, .exit_code = 1}}});
    // A new worker in each round shows that the failure is remembered outside the worker. From the
    // first round on, the result is software with no fallback and no notice.
    for (int i = 0; i < 3; ++i) {
        ExportWorker w(test::job_options("/a.mp4", "/b.mp4"));
        SignalRecorder rec(w);
        const VideoEncoderChoice got =
            w._preferred_video_encoder_args(fake.tool, "libx264", "slow", 20, std::nullopt);
        EXPECT_EQ(got.primary, (QStringList{"-c:v", "libx264", "-preset", "slow", "-crf", "20"}));
        EXPECT_FALSE(got.fallback.has_value());
        EXPECT_EQ(got.selected, "libx264");
        w._emit_encoder_choice_notice("Precise cut", "libx264", got.selected);
        EXPECT_TRUE(rec.lines.isEmpty());
    }
    QFile f(opens);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Without trimmed() the newline at the end of the log would add an empty entry and one attempt
    // would count as two.
    const QList<QByteArray> tries = f.readAll().trimmed().split('\n');
    ASSERT_EQ(tries.size(), 1);
    // The listing offers hevc_nvenc too, but the request is for H.264, so only the encoder of that
    // family is tried.
    EXPECT_TRUE(tries[0].contains("-c:v h264_nvenc"));
    EXPECT_EQ(fake.probes(), 1);
}

// The real FFmpeg of this machine: every re-encoding run of a whole export
// is served, and no hardware attempt is made once the test encode failed.
TEST(Export_EncoderProbe, SoftwareServesEveryRunOfAnExport)
{
    // Emptied once, before the loop, so that the second export runs on what the first one learned.
    ExportWorker::_clear_encoder_probe_cache_for_tests();
    test::TempDir out;
    const QString src = test::h264_fixture(10.0, ".mp4");
    for (int i = 0; i < 2; ++i) {
        auto p = test::prepare_cut(test::job_options(
            src, out.file(QStringLiteral("out%1.mp4").arg(i)), {Range(2.3, 4.1)}));
        _run_cut_stage(*p->worker, p->ctx);
        const QStringList cmds = p->rec->commands();
        // Has to stop the test here, because the checks below read the first command.
        ASSERT_FALSE(cmds.isEmpty());
        // Whether hardware works depends on the machine, so the first command decides which checks
        // apply. If it names a hardware encoder, only the duration is checked; if not, it must use
        // libx264 and the retry message must not appear.
        const bool hardware_opens = cmds.first().contains("_nvenc") ||
                                    cmds.first().contains("_qsv") || cmds.first().contains("_amf");
        if (!hardware_opens) {
            EXPECT_FALSE(
                p->rec->has_line("Hardware encoding failed; retrying with software encoder..."));
            EXPECT_TRUE(cmds.first().contains("-c:v libx264")) << cmds.first().toStdString();
        }
        // Removing 2.3 to 4.1 takes 1.8 s out of the 10 s source, which leaves 8.2 s.
        EXPECT_NEAR(test::media_duration_s(p->ctx.cut_video), 8.2, 0.1);
    }
}

// Names are trimmed and compared without regard to case. An alias or an encoder name is reduced to
// its family, as " AVC1 " is to "h264", while a name with no known family comes back in lower case
// and an empty one stays empty.
TEST(Export_EncoderFamilies, Tables)
{
    EXPECT_EQ(ExportWorker::_video_codec_family(" AVC1 "), "h264");
    EXPECT_EQ(ExportWorker::_video_codec_family("hevc_amf"), "hevc");
    EXPECT_EQ(ExportWorker::_video_codec_family("vp9_auto"), "vp9");
    EXPECT_EQ(ExportWorker::_video_codec_family("MPEG4"), "mpeg4");
    EXPECT_EQ(ExportWorker::_video_codec_family(""), "");
    EXPECT_TRUE(ExportWorker::_is_hardware_video_encoder("HEVC_QSV"));
    EXPECT_FALSE(ExportWorker::_is_hardware_video_encoder("libx264"));
    EXPECT_TRUE(ExportWorker::_is_safe_software_video_encoder(" libvpx-vp9"));
    // A software name has no hardware arguments, and the empty result tells the caller so.
    EXPECT_EQ(ExportWorker::_hardware_video_args("libx264", 20, std::nullopt), std::nullopt);
}

// Unlike the family lookup, which passes "mpeg4" through, these maps return nothing for a name
// they do not know, so a caller can tell a match from a guess.
TEST(Export_SourceEncoders, CodecAndProfileMaps)
{
    using Opt = std::optional<QString>;
    EXPECT_EQ(_source_encoder_for_codec(Opt(" AVC1 ")), Opt("libx264"));
    EXPECT_EQ(_source_encoder_for_codec(Opt("h265")), Opt("libx265"));
    EXPECT_EQ(_source_encoder_for_codec(Opt("vp9")), Opt("libvpx-vp9"));
    EXPECT_EQ(_source_encoder_for_codec(Opt("mpeg4")), std::nullopt);
    EXPECT_EQ(_source_encoder_for_codec(std::nullopt), std::nullopt);
    // The hybrid map is narrower than the one above: H.264 has no entry here although it maps to
    // libx264 there.
    EXPECT_EQ(_hybrid_source_encoder_for(Opt("h264")), std::nullopt);
    EXPECT_EQ(_hybrid_source_encoder_for(Opt("hevc")), Opt("libx265"));
    EXPECT_EQ(_hybrid_source_encoder_for(Opt("vp9")), Opt("libvpx-vp9"));

    // The number is read as a value, so "profile 02" gives "2". Only 0 to 3 exist in VP9, so 4 is
    // refused, as is a text without a number.
    const std::pair<const char *, Opt> vp9[] = {
        {"Profile 0", "0"},        {"Profile 3", "3"},     {"Profile 4", std::nullopt},
        {"profile", std::nullopt}, {"main", std::nullopt}, {"", std::nullopt},
        {"profile 02", "2"}};
    for (const auto &[in, out] : vp9)
        EXPECT_EQ(_vp9_profile_from_source(Opt(in)), out) << in;
    EXPECT_EQ(_vp9_profile_from_source(std::nullopt), std::nullopt);

    // Case and spaces do not matter, so "MAIN 10" and "main10" meet in the same x265 name; a
    // profile outside the table gives nothing.
    const std::pair<const char *, Opt> x265[] = {{"Main", "main"},
                                                 {"MAIN 10", "main10"},
                                                 {"main10", "main10"},
                                                 {"Main Still Picture", "mainstillpicture"},
                                                 {"Rext", std::nullopt}};
    for (const auto &[in, out] : x265)
        EXPECT_EQ(_x265_profile_from_source(Opt(in)), out) << in;

    // "High 10" must not be taken for "High": the whole name has to match, since a prefix match
    // would pick an 8-bit profile for 10-bit video.
    const std::pair<const char *, Opt> h264[] = {{"Constrained Baseline", "baseline"},
                                                 {"Baseline", "baseline"},
                                                 {"Main", "main"},
                                                 {"High", "high"},
                                                 {"High 10", std::nullopt},
                                                 {"", std::nullopt}};
    for (const auto &[in, out] : h264)
        EXPECT_EQ(_h264_profile_from_source(Opt(in)), out) << in;
}

} // namespace
} // namespace purlo
