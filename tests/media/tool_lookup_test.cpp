/*
 * Exercises the tool lookup against small files laid out in temporary folders. The first group
 * steers find_tool() and its callers through environment variables, so its folders and variables
 * are prepared before each lookup. The Windows group hands root, search path and PATHEXT to the
 * functions as arguments, which lets those rules run on other systems too. Names are given with
 * stray spaces and mixed case in several places to pin down how they are normalised.
 */
#include "media/tool_bindings.h"
#include "media/tool_lookup.h"
#include "runtime/managed_runtime.h"

#include "env_guard.h"
#include "fake_tool.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::EnvGuard;
using purlo::test::TempDir;
using purlo::test::write_fake_tool;

namespace {

QString make_exe(const QString &dir, const QString &name)
{
    return write_fake_tool(dir, name, purlo::test::FakeStep{});
}

// The form the lookup hands out: backslashes on Windows.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The function returns void because ASSERT_TRUE needs that; a failure ends this helper but not the
// calling test. The file is created without execute permission, which the search on Linux depends
// on.
void make_plain_file(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Keeps the working folder of the process for one scope.
struct CwdGuard
{
    // Read at construction, so the guard has to exist before the folder is changed.
    QString saved = QDir::currentPath();
    ~CwdGuard() { QDir::setCurrent(saved); }
};

} // namespace

TEST(Media_ToolLookup, OverrideFolderComesFirstAndNamesAreNormalised)
{
    TempDir tmp;
    const QString fake = make_exe(tmp.file("tools"), "ffprobe");
    EnvGuard env;
    env.set(purlo::test::kToolOverrideEnv, tmp.file("tools").toUtf8());
    // value_or("") turns a miss into an empty path, so it shows up as an ordinary mismatch instead
    // of an access to an empty optional.
    EXPECT_EQ(find_tool("ffprobe").value_or(""), native(fake));
    EXPECT_EQ(find_tool("  FFprobe ").value_or(""), native(fake));
    EXPECT_EQ(require_tool("ffprobe"), native(fake));
}

#ifndef Q_OS_WIN
// The Linux search: executable bits, ':'-separated PATH, the system folders.

TEST(Media_ToolLookup, OnlyRegularExecutableFilesCount)
{
    // ffprobe is blocked twice by a folder of that name, in the override folder and in the first
    // PATH entry, and ffmpeg once by a file without the execute bit. The search has to go on past
    // each of them to the second PATH entry.
    TempDir tmp;
    QDir().mkpath(tmp.file("tools/ffprobe"));  // a folder named like the tool
    make_plain_file(tmp.file("tools/ffmpeg")); // not executable
    const QString real_dir = tmp.file("path");
    const QString real_ffmpeg = make_exe(real_dir, "ffmpeg");
    const QString real_ffprobe = make_exe(real_dir, "ffprobe");
    QDir().mkpath(tmp.file("early/ffprobe"));
    EnvGuard env;
    env.set(purlo::test::kToolOverrideEnv, tmp.file("tools").toUtf8());
    env.set("PATH", (tmp.file("early") + ":" + real_dir).toUtf8());
    EXPECT_EQ(find_tool("ffprobe").value_or(""), real_ffprobe);
    EXPECT_EQ(find_tool("ffmpeg").value_or(""), real_ffmpeg);
}

TEST(Media_ToolLookup, WorkingFolderIsNeverSearched)
{
    TempDir tmp;
    make_exe(tmp.path(), "purlo-cwd-only-tool");
    // Declared after tmp, so it is destroyed first and the process leaves the temporary folder
    // before that is cleaned up.
    CwdGuard cwd;
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    EnvGuard env;
    env.unset(purlo::test::kToolOverrideEnv);
    // ".", "bin" and the empty entry between the two colons are all relative to the working
    // folder. The tool lies directly in it, so following "." or reading the empty entry as the
    // working folder would find it.
    env.set("PATH", QByteArray(".:bin::/nonexistent-purlo"));
    EXPECT_FALSE(find_tool("purlo-cwd-only-tool").has_value());
    EXPECT_FALSE(find_tool("./purlo-cwd-only-tool").has_value());
    // An absolute path with a folder part is tested alone.
    EXPECT_EQ(find_tool(tmp.file("purlo-cwd-only-tool")).value_or(""),
              tmp.file("purlo-cwd-only-tool"));
}

TEST(Media_ToolLookup, FallsBackToTheSystemFoldersForTheFfmpegPair)
{
    // The test needs ffprobe installed in /usr/bin. A copy in /usr/local/bin may still be the one
    // found, because that folder is listed first.
    ASSERT_TRUE(QFileInfo("/usr/bin/ffprobe").isExecutable());
    EnvGuard env;
    env.unset(purlo::test::kToolOverrideEnv);
    // With no override and a PATH that leads nowhere, a hit can only come from the fixed
    // locations.
    env.set("PATH", QByteArray("/nonexistent-purlo"));
    const QString found = find_tool("ffprobe").value_or("");
    EXPECT_TRUE(found == "/usr/local/bin/ffprobe" || found == "/usr/bin/ffprobe")
        << found.toStdString();
    // Other names have no known locations.
    EXPECT_FALSE(find_tool("sh").has_value());
    EXPECT_EQ(_known_tool_candidates(" FFmpeg "),
              QStringList({"/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"}));
    // Only the bare name has known locations; one that already carries an ending gets an empty
    // list.
    EXPECT_TRUE(_known_tool_candidates("ffmpeg.exe").isEmpty());
    EXPECT_TRUE(_known_tool_candidates("").isEmpty());
}

#endif

TEST(Media_ToolLookup, WhisperxIsOnlyTheManagedExecutable)
{
    TempDir tmp;
    make_exe(tmp.file("tools"), "whisperx");
    make_exe(tmp.file("path"), "whisperx");
    EnvGuard env;
    // Set before the managed path is asked for below, so that the executable is created under the
    // temporary folder.
    env.set("ProgramData", tmp.file("pd").toUtf8());
    env.set(purlo::test::kToolOverrideEnv, tmp.file("tools").toUtf8());
    env.set("PATH", tmp.file("path").toUtf8());
    // Copies in the override folder and on PATH, which serve for other tools, must both be passed
    // over here.
    EXPECT_FALSE(find_tool("whisperx").has_value());

    // The folder comes from the code under test, so the layout is not repeated here. The second
    // lookup also shows that the earlier miss was not remembered.
    const QString managed = make_exe(QFileInfo(_managed_whisperx_exe()).absolutePath(), "whisperx");
    EXPECT_EQ(find_tool(" WhisperX ").value_or(""), native(managed));
}

TEST(Media_ToolLookup, RequireToolNamesTheToolAsGiven)
{
    EnvGuard env;
    env.unset(purlo::test::kToolOverrideEnv);
    env.set("PATH", QByteArray("/nonexistent-purlo"));
    try {
        require_tool(" NoSuchTool-Purlo ");
        // FAIL() records the failure and returns without throwing, so the handler below sees only
        // what require_tool() throws.
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        // The two spaces after the colon are one from the message and one from the name:
        // normalising is for the search, not for the text.
        EXPECT_STREQ(e.what(), "Required tool not found:  NoSuchTool-Purlo ");
    }
}

TEST(Media_ToolLookup, BindingsHandTheLookupToTheRuntime)
{
    TempDir tmp;
    const QString ffmpeg = make_exe(tmp.file("tools"), "ffmpeg");
    const QString ffprobe = make_exe(tmp.file("tools"), "ffprobe");
    EnvGuard env;
    env.set(purlo::test::kToolOverrideEnv, tmp.file("tools").toUtf8());
    // The pair is ordered: ffmpeg first, ffprobe second.
    const auto [a, b] = _preferred_ffmpeg_tools();
    EXPECT_EQ(a.value_or(""), native(ffmpeg));
    EXPECT_EQ(b.value_or(""), native(ffprobe));
    // The variable holds the canonical path, which differs from the looked-up one when the
    // temporary folder is reached through a symbolic link.
    EXPECT_EQ(_wordlevel_subprocess_env().value("FFMPEG_BINARY"),
              native(QFileInfo(ffmpeg).canonicalFilePath()));
}

// --- The Windows rules over a temporary root.

TEST(Media_ToolLookupWindows, FixedFoldersComeFirstWithoutDuplicates)
{
    TempDir tmp;
    const QString root = tmp.file("ffmpeg");
    make_plain_file(root + "/ffmpeg.exe");
    make_plain_file(root + "/bin/FFMPEG.EXE");
    make_plain_file(root + "/build-a/bin/FFMPEG.EXE");
    // Three files give three entries: bin/FFMPEG.EXE is the same candidate as the fixed
    // bin/ffmpeg.exe and is not listed again. The entry for build-a has the lower-case name too,
    // not the spelling on disk.
    const QStringList c = _windows_known_tool_candidates(" FFmpeg ", root);
    EXPECT_EQ(c, QStringList({root + "/ffmpeg.exe", root + "/bin/ffmpeg.exe",
                              root + "/build-a/bin/ffmpeg.exe"}));
    // Lower case and backslashes make paths that differ only in case or separators compare equal.
    EXPECT_EQ(_windows_tool_path_key("C:/FFmpeg/Bin/FFmpeg.exe"), "c:\\ffmpeg\\bin\\ffmpeg.exe");
}

TEST(Media_ToolLookupWindows, WalkFindsExtractedBuildsOnly)
{
    TempDir tmp;
    const QString root = tmp.file("ffmpeg");
    make_plain_file(root + "/build-a/bin/FFPROBE.EXE");
    QDir().mkpath(root + "/build-b/ffprobe.exe"); // a folder is no match
    const QStringList c = _windows_known_tool_candidates("ffprobe", root);
    // The two fixed candidates are listed although neither file exists; only the entry from the
    // walk stands for a file that was found.
    EXPECT_EQ(c, QStringList({root + "/ffprobe.exe", root + "/bin/ffprobe.exe",
                              root + "/build-a/bin/ffprobe.exe"}));
    // These names get no candidates at all, not even the fixed ones.
    EXPECT_TRUE(_windows_known_tool_candidates("ffmpeg.exe", root).isEmpty());
    EXPECT_TRUE(_windows_known_tool_candidates("whisperx", root).isEmpty());
    // A missing root adds only the fixed candidates.
    EXPECT_EQ(_windows_known_tool_candidates("ffmpeg", tmp.file("none")).size(), 2);
}

TEST(Media_ToolLookupWindows, CommandSearchUsesProgramFolderThenPathWithPathext)
{
    TempDir tmp;
    make_plain_file(tmp.file("prog/ffmpeg.EXE"));
    QDir().mkpath(tmp.file("p1/ffprobe.COM")); // a folder is skipped
    make_plain_file(tmp.file("p2/ffprobe.exe"));
    const QString path_env = tmp.file("p1") + ";" + tmp.file("p2");
    const auto win = [](QString p) { return p.replace('/', '\\'); };

    // The ending is returned as PATHEXT spells it. Each file is named in that same case, so the
    // test also holds on a case-sensitive file system.
    EXPECT_EQ(_windows_which("ffmpeg", tmp.file("prog"), path_env, ".COM;.EXE").value_or(""),
              win(tmp.file("prog")) + "\\ffmpeg.EXE");
    EXPECT_EQ(_windows_which("ffprobe", tmp.file("prog"), path_env, ".COM;.exe").value_or(""),
              win(tmp.file("p2")) + "\\ffprobe.exe");
    // A name with a known ending is tried as it is.
    EXPECT_EQ(_windows_which("ffprobe.exe", tmp.file("prog"), path_env, "").value_or(""),
              win(tmp.file("p2")) + "\\ffprobe.exe");
    EXPECT_FALSE(_windows_which("ffplay", tmp.file("prog"), path_env, "").has_value());
}

// A batch or script shim named ffmpeg earlier on PATH (a package manager's)
// is passed over: cmd.exe would parse the filter graphs of its arguments.
TEST(Media_ToolLookupWindows, FfmpegPairIsOnlyARealProgram)
{
    TempDir tmp;
    make_plain_file(tmp.file("shims/ffmpeg.BAT"));
    make_plain_file(tmp.file("shims/ffprobe.CMD"));
    make_plain_file(tmp.file("shims/whisper.CMD"));
    make_plain_file(tmp.file("real/ffmpeg.EXE"));
    make_plain_file(tmp.file("real/ffprobe.COM"));
    const QString path_env = tmp.file("shims") + ";" + tmp.file("real");
    const QString pathext = ".COM;.EXE;.BAT;.CMD;.VBS;.JS";
    const auto win = [](QString p) { return p.replace('/', '\\'); };
    const auto which = [&](const QString &name) {
        // The ending list is narrowed by tool name before the search. The program folder does not
        // exist, so PATH order alone decides.
        return _windows_which(name, tmp.file("none"), path_env,
                              _windows_tool_pathext(name, pathext))
            .value_or("");
    };
    // The shims folder comes first but offers only ffmpeg.BAT. With the list cut to ".COM;.EXE"
    // nothing matches there, and the search goes on to the real folder.
    EXPECT_EQ(which("ffmpeg"), win(tmp.file("real")) + "\\ffmpeg.EXE");
    EXPECT_EQ(which("ffprobe"), win(tmp.file("real")) + "\\ffprobe.COM");
    EXPECT_EQ(which("ffmpeg.EXE"), win(tmp.file("real")) + "\\ffmpeg.EXE");
    // Other tools keep the user's PATHEXT.
    EXPECT_EQ(which("whisper"), win(tmp.file("shims")) + "\\whisper.CMD");
    EXPECT_EQ(_windows_tool_pathext(" ffprobe ", pathext), ".COM;.EXE");
    // ffplay is not part of the pair, so its list comes back unchanged.
    EXPECT_EQ(_windows_tool_pathext("ffplay", pathext), pathext);
}
