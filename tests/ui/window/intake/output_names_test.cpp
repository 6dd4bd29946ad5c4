// Media keys, suffix tests, codec maps, the hybrid test and default output names.

#include "intake_world.h"

#include "media_fixtures.h"
#include "services/settings.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace purlo;
using namespace purlo::test;

// Pins the path, codec and naming rules of MediaIntake, mostly by calling its functions with
// literal values and comparing exact results. Tests that depend on state build an IntakeWorld, set
// fields in its window state, make one intake call and read back the combo boxes, list or line
// edits. The normalized path tested first is also the key that later decides whether a media's
// output stays in its source folder. Paths such as /in/clip.mov are plain text here and need not
// exist.
TEST(Intake_MediaKey, WindowsRuleFoldsCaseAndSeparators)
{
    EXPECT_EQ(MediaIntake::_normalized_path_for_compare("C:/Videos/A.mp4", PathRule::Windows),
              MediaIntake::_normalized_path_for_compare("c:\\videos\\a.MP4", PathRule::Windows));
    // Spells out the folded form; the comparison above would also hold if both sides came out
    // equally wrong.
    EXPECT_EQ(MediaIntake::_normalized_path_for_compare("C:/Videos/A.mp4", PathRule::Windows),
              "c:\\videos\\a.mp4");
}

#ifndef Q_OS_WIN // the platform's own rule is the POSIX one only here
// Covers three properties of the key: case is kept, a symbolic link in the path is resolved, and a
// relative path is taken from the current folder.
TEST(Intake_MediaKey, PosixKeepsCaseButFollowsLinksAndRelativePaths)
{
    TempDir dir;
    const QString upper = dir.write("Clip.mp4", "a");
    const QString lower = dir.write("clip.mp4", "b");
    EXPECT_NE(MediaIntake::_normalized_path_for_compare(upper),
              MediaIntake::_normalized_path_for_compare(lower));

    QDir().mkpath(dir.file("real"));
    const QString target = dir.write("real/v.mp4", "c");
    // The link stands for the folder, not the file, so the key of link/v.mp4 is right only if
    // links in the middle of a path are followed.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("real")).constData(),
                        QFile::encodeName(dir.file("link")).constData()),
              0);
    EXPECT_EQ(MediaIntake::_normalized_path_for_compare(dir.file("link/v.mp4")),
              MediaIntake::_normalized_path_for_compare(target));

    // The current folder belongs to the whole process, so it is put back as soon as the relative
    // key has been made. The "./" in the middle must vanish from the key as well.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QString relative = MediaIntake::_normalized_path_for_compare("real/./v.mp4");
    QDir::setCurrent(cwd);
    EXPECT_EQ(relative, MediaIntake::_normalized_path_for_compare(target));
}
#endif

// Names that differ only in case: two files on Linux, two rows; on Windows
// one file, listed once.
#ifdef Q_OS_WIN
TEST(Intake_MediaKey, CaseVariantsAreOneListRow)
#else
TEST(Intake_MediaKey, CaseVariantsStayTwoListRows)
#endif
{
    // The first name is added again at the end, so a repeated path must add no row under either
    // rule. Where both names mean one file, the row keeps the spelling that came first.
    IntakeWorld world;
    const QString upper = world.touch("Clip.mp4");
    const QString lower = world.touch("clip.mp4");
    world.intake().add_video_file(upper);
    world.intake().add_video_file(lower);
    world.intake().add_video_file(upper);
#ifdef Q_OS_WIN
    EXPECT_EQ(world.rows(world.c().list_videos), (QStringList{upper}));
#else
    EXPECT_EQ(world.rows(world.c().list_videos), (QStringList{upper, lower}));
#endif
}

TEST(Intake_Suffix, MediaAndSubtitleTests)
{
    struct Case
    {
        const char *path;
        bool media;
        bool subtitle;
    };
    // Only the text after the last dot of the file name counts, in any case: "clip.en.SRT" is a
    // subtitle. A name that is nothing but ".mp4" has no suffix, "clip.mp4." has an empty one, and
    // a dot in a folder name, as in "/in.mp4/clip", is ignored.
    const Case cases[] = {
        {"/in/clip.MKV", true, false},    {"/in/clip.mp4", true, false},
        {"/in/.mp4", false, false},       {"/in/clip.mp4.", false, false},
        {"/in/clip.en.SRT", false, true}, {"/in/notes.txt", false, false},
        {"/in.mp4/clip", false, false},   {"/in/movie.webm", true, false},
        {"/in/a.vtt", false, true},
    };
    // Both tests run on each path, so a media file must also be denied as a subtitle and the other
    // way round.
    for (const Case &c : cases) {
        EXPECT_EQ(MediaIntake::_is_media(c.path), c.media) << c.path;
        EXPECT_EQ(MediaIntake::_is_subtitle(c.path), c.subtitle) << c.path;
    }
}

TEST(Intake_Codecs, MapsAndHybridTest)
{
    EXPECT_EQ(MediaIntake::_map_video_codec(QString("AVC1")), QString("libx264"));
    EXPECT_EQ(MediaIntake::_map_video_codec(QString("h265")), QString("libx265"));
    EXPECT_EQ(MediaIntake::_map_video_codec(QString("vp9")), QString("libvpx-vp9"));
    // The codec maps ignore case but do not trim: the leading space makes "h264" unknown.
    EXPECT_EQ(MediaIntake::_map_video_codec(QString(" h264")), std::nullopt);
    EXPECT_EQ(MediaIntake::_map_video_codec(std::nullopt), std::nullopt);
    EXPECT_EQ(MediaIntake::_map_audio_codec(QString("MP3Float")), QString("libmp3lame"));
    EXPECT_EQ(MediaIntake::_map_audio_codec(QString("opus")), QString("libopus"));
    EXPECT_EQ(MediaIntake::_map_audio_codec(QString("")), std::nullopt);
    // The hybrid test does trim, so the padded "  HEVC " still matches.
    EXPECT_TRUE(MediaIntake::_smart_cut_uses_hybrid_mode_for_codec(QString("  HEVC ")));
    EXPECT_TRUE(MediaIntake::_smart_cut_uses_hybrid_mode_for_codec(QString("vp9")));
    EXPECT_FALSE(MediaIntake::_smart_cut_uses_hybrid_mode_for_codec(QString("h264")));
    EXPECT_FALSE(MediaIntake::_smart_cut_uses_hybrid_mode_for_codec(std::nullopt));
}

TEST(Intake_Codecs, SourceDefaultsPreselectAndResolve)
{
    IntakeWorld world;
    // The codec names are put straight into the state, so no probe is needed. They go through the
    // maps above, hevc to libx265, and the result selects the combo entry that carries it as data.
    world.s().source_vcodec = "hevc";
    world.s().source_acodec = "opus";
    world.intake()._apply_source_codec_defaults();
    EXPECT_EQ(world.c().in_vcodec->currentData().toString(), "libx265");
    EXPECT_EQ(world.c().in_acodec->currentData().toString(), "libopus");
    EXPECT_EQ(world.intake()._resolve_video_codec(), "libx265");
    // A codec without an entry leaves the previous choice.
    world.s().source_vcodec = "prores";
    world.s().source_acodec = "flac";
    world.intake()._apply_source_codec_defaults();
    EXPECT_EQ(world.c().in_vcodec->currentData().toString(), "libx265");
    EXPECT_EQ(world.intake()._resolve_audio_codec(), "libopus");
}

// The recorded codec is asked first and the file only when there is none. With neither a codec nor
// a media path the answer is empty.
TEST(Intake_Codecs, SourceVideoCodecFallsBackToFfprobe)
{
    IntakeWorld world;
    EXPECT_EQ(world.intake()._source_video_codec_lower(), "");
    const QString vp9 =
        media_fixture({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-c:v",
                        "libvpx-vp9", "-deadline", "realtime"},
                       ".webm"});
    world.s().video_path = vp9;
    world.s().source_vcodec.reset();
    EXPECT_EQ(world.intake()._source_video_codec_lower(), "vp9");
    // The file is still VP9, so "h264" shows that the recorded name wins, trimmed and in lower
    // case.
    world.s().source_vcodec = " H264 ";
    EXPECT_EQ(world.intake()._source_video_codec_lower(), "h264");
    // Without ffprobe the fallback gives nothing.
    world.s().source_vcodec.reset();
    // The recorded codec has been cleared again, so only the file could answer. The empty result
    // also shows that the "vp9" found earlier was not kept.
    world.w().seams().find_tool = [](const QString &) { return std::optional<QString>(); };
    EXPECT_EQ(world.intake()._source_video_codec_lower(), "");
}

TEST(Intake_Outputs, DefaultNames)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    // The media output keeps the source's suffix and gets "_1" before it; the subtitle output has
    // the same base name.
    EXPECT_EQ(in._default_output_names("/in/clip.mov"),
              (std::pair<QString, QString>{"/in/clip_1.mov", "/in/clip_1.srt"}));
    // A source written as the batch list holds it (backslashes on Windows)
    // keeps its folder, in its own form.
    const QString native_clip = QDir::toNativeSeparators("/in/clip.mov");
    EXPECT_EQ(in._default_output_names(native_clip),
              (std::pair<QString, QString>{QDir::toNativeSeparators("/in/clip_1.mov"),
                                           QDir::toNativeSeparators("/in/clip_1.srt")}));
    // A source without a suffix gets one from the audio-only flag: .m4a when it is set, .mp4 when
    // not.
    world.s()._audio_only_source = true;
    EXPECT_EQ(in._default_output_names("/in/voice").first, "/in/voice_1.m4a");
    world.s()._audio_only_source = false;
    EXPECT_EQ(in._default_output_names("/in/voice").first, "/in/voice_1.mp4");

    // A folder preference wins, unless the media was opened from the shell.
    QVariantMap cfg;
    cfg.insert("single_output_dir", world.dir.file("out"));
    cfg.insert("single_output_dir_user_set", true);
    _save_config(cfg);
    EXPECT_EQ(in._default_output_names("/in/clip.mov").first, world.dir.file("out/clip_1.mov"));
    // The exception holds for one media, matched by its normalized path, so other.mov below still
    // goes to the preferred folder.
    world.s()._source_folder_output_video_key =
        MediaIntake::_normalized_path_for_compare("/in/clip.mov");
    EXPECT_EQ(in._default_output_names("/in/clip.mov").first, "/in/clip_1.mov");
    EXPECT_EQ(in._default_output_names("/in/other.mov").first, world.dir.file("out/other_1.mov"));
}

TEST(Intake_Outputs, DerivedSubtitleOutput)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    // Only the last suffix is replaced, so "a.b.mkv" gives "a.b.srt", and a name without one gets
    // .srt appended. Empty input gives a fixed name. A trailing slash is dropped first, so "/o/"
    // becomes "/o.srt".
    const Case cases[] = {{"/o/a.b.mkv", "/o/a.b.srt"},
                          {"/o/final", "/o/final.srt"},
                          {"", "output_cut.srt"},
                          {"/o/", "/o.srt"},
                          {"/", "/.srt"}};
    for (const Case &c : cases)
        EXPECT_EQ(MediaIntake::_derived_srt_output_from_media_output(c.in), c.out) << c.in;
}

TEST(Intake_Outputs, ApplyReplacesPlaceholdersAndKeepsTypedPaths)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    QLineEdit *out_video = world.c().in_out_video;
    QLineEdit *out_srt = world.c().in_out_srt;

    // The fields show the paths in the system's own form.
    const auto shown = [](const char *path) { return QDir::toNativeSeparators(path); };
    // The steps build on each other: the text one step leaves in the field is what the next call
    // judges as automatic, placeholder or typed.
    in._apply_default_output_names("/in/clip.mov");
    EXPECT_EQ(out_video->text(), shown("/in/clip_1.mov"));
    EXPECT_EQ(out_srt->text(), shown("/in/clip_1.srt"));

    // The previous automatic name is replaced.
    in._apply_default_output_names("/in/next.mp4");
    EXPECT_EQ(out_video->text(), shown("/in/next_1.mp4"));

    // The placeholder is known by its file name in any case, whatever folder stands before it.
    out_video->setText(shown("X/old/OUTPUT_CUT.MP4"));
    in._apply_default_output_names("/in/clip.mov");
    EXPECT_EQ(out_video->text(), shown("/in/clip_1.mov"));

    // A typed path survives, and the subtitle output follows it.
    out_video->setText("/keep/final.mp4");
    // No intake call comes in between, so the change of text in the media field alone must update
    // this one.
    EXPECT_EQ(out_srt->text(), "/keep/final.srt");
    in._apply_default_output_names("/in/other.mov");
    EXPECT_EQ(out_video->text(), "/keep/final.mp4");
    EXPECT_EQ(out_srt->text(), "/keep/final.srt");

    // Clearing the media output leaves the subtitle output.
    out_video->clear();
    // The derived name for an empty path would be output_cut.srt, as the table above shows;
    // clearing the field must not write it here.
    EXPECT_EQ(out_srt->text(), "/keep/final.srt");
}
