/*
 * Checks the scan that turns a list of frame image files into a list of flags, one per path and in
 * the same order. The scan runs the detector on the samples, sends a progress text after each
 * finished one and asks a cancel callback along the way. The tests separate two kinds of trouble:
 * an unreadable sample is left unflagged and the scan goes on, while a missing library, a broken
 * detector or a cancellation ends it with an exception. Counting the progress texts shows how far
 * a scan got before it ended.
 */
#include "detect/frame_scoring.h"

#include "detect_test_world.h"

#include <QDir>

#include <gtest/gtest.h>

namespace purlo {
namespace {

using test::EnvGuard;
using test::TempDir;

// Builds the expected text apart from the scanner's own function, so the scan tests do not check
// that function against itself.
QString progress(int k, int n)
{
    return QStringLiteral("Auto nudity censor: scanned %1/%2 sampled frame(s)...").arg(k).arg(n);
}

TEST(Detect_FrameScoring, ProgressText)
{
    EXPECT_EQ(_auto_nudity_scan_progress_text(3, 120),
              QStringLiteral("Auto nudity censor: scanned 3/120 sampled frame(s)..."));
}

TEST(Detect_FrameScoring, EmptyListLoadsNothing)
{
    TempDir dir;
    EnvGuard env;
    QDir().mkpath(dir.file("empty"));
    // With no pack under this folder, loading the image library throws, as
    // ImageLibraryMissingFails shows. An empty result therefore means that nothing was loaded.
    env.set("ProgramData", dir.file("empty").toUtf8());
    EXPECT_TRUE(_score_auto_nudity_frame_paths({}, QStringLiteral("cut")).isEmpty());
}

TEST(Detect_FrameScoring, ModeOffReadsNothingAndReportsNothing)
{
    TempDir dir;
    EnvGuard env;
    QDir().mkpath(dir.file("empty"));
    env.set("ProgramData", dir.file("empty").toUtf8());
    // Neither file is created, yet the result must still hold one false per path, so callers can
    // match flags to paths by index.
    const QStringList paths{dir.file("a.jpg"), dir.file("b.jpg")};
    for (const char *mode : {"off", "nonsense"}) {
        // Both callbacks report a failure if called. An unknown mode must behave just like "off".
        const QList<bool> flags = _score_auto_nudity_frame_paths(
            paths, QString::fromUtf8(mode), [](const QString &) { ADD_FAILURE() << "progress"; },
            [] {
                ADD_FAILURE() << "cancel test";
                return true;
            });
        EXPECT_EQ(flags, QList<bool>({false, false})) << mode;
    }
}

TEST(Detect_FrameScoring, FlagsBrightSamplesOfARealVideo)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("brightness_640"));
    QDir().mkpath(dir.file("frames"));
    // The bright frames come first. The arguments 1.0, 1.0, 4.0 give eight frames, four bright and
    // four dark, hence the four true flags followed by four false ones.
    const QStringList frames = test::sampled_bright_dark_frames(dir.file("frames"), 1.0, 1.0, 4.0);
    ASSERT_EQ(frames.size(), 8);
    QStringList texts;
    const QList<bool> flags = _score_auto_nudity_frame_paths(
        frames, QStringLiteral("normal"), [&](const QString &t) { texts << t; },
        [] { return false; });
    EXPECT_EQ(flags, QList<bool>({true, true, true, true, false, false, false, false}));
    // Progress counts finished samples from 1 up to the total, in order and without gaps, whether
    // or not a sample was flagged.
    QStringList expected;
    for (int k = 1; k <= 8; ++k)
        expected << progress(k, 8);
    EXPECT_EQ(texts, expected);
}

// The session's frames lie in the user's temporary folder, whose name Windows'
// ANSI code page may lack (a Western code page and a Cyrillic or CJK user).
TEST(Detect_FrameScoring, FlagsSamplesInATemporaryFolderOutsideTheCodePage)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("brightness_640"));
    // Both the parent folder and the frame folder have names outside Latin script, so the
    // extraction and the reading of the samples each have to cope with them.
    const QString temp = dir.file(QString::fromUtf8("Временные_日本"));
    const QString frames_dir = temp + QString::fromUtf8("/кадры");
    ASSERT_TRUE(QDir().mkpath(frames_dir));
    const QStringList frames = test::sampled_bright_dark_frames(frames_dir, 1.0, 1.0, 2.0);
    ASSERT_EQ(frames.size(), 4);
    // A sample that cannot be opened gives false and no error, so the two true flags are the proof
    // that the files were read.
    EXPECT_EQ(_score_auto_nudity_frame_paths(frames, QStringLiteral("normal")),
              QList<bool>({true, true, false, false}));
}

TEST(Detect_FrameScoring, MissingOrUndecodableSampleIsUnflagged)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("brightness_640"));
    // This file exists but holds no image, unlike missing.jpg, so opening and decoding fail
    // separately. The white picture comes last to show that the scan carries on after both.
    const QString garbage = dir.write("garbage.jpg", "not a picture");
    QStringList texts;
    const QList<bool> flags = _score_auto_nudity_frame_paths(
        {dir.file("missing.jpg"), garbage, test::flat_jpeg("white")}, QStringLiteral("cut"),
        [&](const QString &t) { texts << t; });
    EXPECT_EQ(flags, QList<bool>({false, false, true}));
    EXPECT_EQ(texts, QStringList({progress(1, 3), progress(2, 3), progress(3, 3)}));

    // The callback appends to the list, so the three texts of the first scan must go before the
    // second one is checked.
    texts.clear();
    EXPECT_EQ(_score_auto_nudity_frame_paths({dir.file("missing.jpg")}, QStringLiteral("normal"),
                                             [&](const QString &t) { texts << t; }),
              QList<bool>({false}));
    EXPECT_EQ(texts, QStringList({progress(1, 1)}));
}

TEST(Detect_FrameScoring, CancelledFromTheStart)
{
    TempDir dir;
    EnvGuard env;
    // The pack is usable, so the exception can be put down to the callback, which says yes from
    // its first call.
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("brightness_640"));
    int reports = 0;
    EXPECT_THROW(_score_auto_nudity_frame_paths(
                     {test::flat_jpeg("white")}, QStringLiteral("normal"),
                     [&](const QString &) { ++reports; }, [] { return true; }),
                 AutoNudityCancelled);
    EXPECT_EQ(reports, 0);
}

TEST(Detect_FrameScoring, CancelledBetweenSamples)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("brightness_640"));
    const QString white = test::flat_jpeg("white");
    int reports = 0;
    bool stop = false;
    // The second report sets stop, and the next question ends the scan before sample three. Had
    // the scan missed it, a third report would have reset stop to false and the count below would
    // be wrong.
    EXPECT_THROW(_score_auto_nudity_frame_paths(
                     {white, white, white, white, white}, QStringLiteral("normal"),
                     [&](const QString &) { stop = ++reports == 2; }, [&] { return stop; }),
                 AutoNudityCancelled);
    EXPECT_EQ(reports, 2);
}

TEST(Detect_FrameScoring, CancelInsideTheDetectorEndsTheScan)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("brightness_640"));
    const QString white = test::flat_jpeg("white");
    // The callback says yes at question 7 alone. If the scorer swallowed the detector's
    // cancellation and left the sample unflagged, later answers would be no and the scan would end
    // without throwing.
    int asked = 0;
    int reports = 0;
    // Per sample: the scorer asks once, the detector three times; the 7th
    // question is the detector's second on sample two.
    EXPECT_THROW(_score_auto_nudity_frame_paths(
                     {white, white, white}, QStringLiteral("normal"),
                     [&](const QString &) { ++reports; }, [&] { return ++asked == 7; }),
                 AutoNudityCancelled);
    // Sample one was finished and reported; sample two was cut short, so it sends no text.
    EXPECT_EQ(reports, 1);
}

TEST(Detect_FrameScoring, ImageLibraryMissingFails)
{
    TempDir dir;
    EnvGuard env;
    QDir().mkpath(dir.file("empty"));
    env.set("ProgramData", dir.file("empty").toUtf8());
    // The sample is a real picture, so this failure cannot be mistaken for an unreadable file,
    // which would merely be unflagged.
    EXPECT_THROW(_score_auto_nudity_frame_paths({test::flat_jpeg("white")}, QStringLiteral("cut")),
                 std::runtime_error);
}

// Names a model for the test pack that makes the detector fail at loading or at running; the
// string also labels the test instance.
struct BrokenDetectorCase
{
    const char *model;
};

class Detect_FrameScoringBrokenDetector : public ::testing::TestWithParam<BrokenDetectorCase>
{
};

// A detector that cannot load, or fails when run, ends the scan with its
// error instead of an unflagged result that would censor nothing.
TEST_P(Detect_FrameScoringBrokenDetector, EndsTheScanWithTheError)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QString::fromUtf8(GetParam().model));
    const QString white = test::flat_jpeg("white");
    int reports = 0;
    // Handlers are tried in order, so the cancellation type has to come before std::exception to
    // be told apart from a detector error.
    try {
        _score_auto_nudity_frame_paths({white, white, white, white, white},
                                       QStringLiteral("normal"),
                                       [&](const QString &) { ++reports; });
        ADD_FAILURE() << "the scan reported success";
    } catch (const AutoNudityCancelled &) {
        ADD_FAILURE() << "reported as a cancellation";
    } catch (const std::exception &e) {
        EXPECT_STRNE(e.what(), "");
    }
    // The error must surface on the first of the five samples, before that sample counts as done.
    EXPECT_EQ(reports, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, Detect_FrameScoringBrokenDetector,
                         ::testing::Values(BrokenDetectorCase{"corrupt"},
                                           BrokenDetectorCase{"fails_on_run"},
                                           BrokenDetectorCase{"missing"}),
                         [](const auto &info) { return std::string(info.param.model); });

} // namespace
} // namespace purlo
