/*
 * Checks where speech model files are looked for and when a model counts as already downloaded.
 * Most tests make a CacheWorld, which points the cache variables into a temporary folder, then lay
 * down files or snapshot folders there and ask _has_whisperx_model_cached. Its answer is yes when
 * either place has the model: a file in the speech cache, or a snapshot in the hub. The tables fix
 * how a model name is matched to file and repository names, and the remaining tests fix which
 * variable decides the folder.
 */
#include "env_guard.h"
#include "temp_dir.h"

#include "runtime/whisper_model_cache.h"

#include <QDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace purlo;
using namespace purlo::test;

namespace {

// The home folder as the platform's "~" finds it once USERPROFILE is unset:
// HOME, or on Windows HOMEDRIVE and HOMEPATH.
EnvGuard &set_home(EnvGuard &env, const QString &home)
{
#ifdef Q_OS_WIN
    // The full path goes into HOMEPATH, so a drive left in HOMEDRIVE would be put in front of it
    // and spoil it.
    return env.unset("HOMEDRIVE").set("HOMEPATH", home.toUtf8());
#else
    return env.set("HOME", home.toUtf8());
#endif
}

// Every cache variable under the test's control: the speech cache in
// <dir>/whisper, the hub in <dir>/hub, the home folder at <dir>/home.
struct CacheWorld
{
    TempDir dir;
    EnvGuard env;
    CacheWorld()
    {
        set_home(env, dir.file(QStringLiteral("home")))
            .set("WHISPER_CACHE_DIR", dir.file(QStringLiteral("whisper")).toUtf8())
            .set("HUGGINGFACE_HUB_CACHE", dir.file(QStringLiteral("hub")).toUtf8())
            .unset("XDG_CACHE_HOME")
            .unset("HF_HOME")
            .unset("USERPROFILE");
    }
    QString whisper(const QString &name) const { return dir.file("whisper/" + name); }
    // Lays out <dir>/hub/<repo>/snapshots with either a revision folder or a plain file in it. The
    // second form gives a snapshots folder that is not empty and still holds no snapshot.
    void snapshot(const QString &repo, bool as_folder) const
    {
        const QString snapshots = dir.file("hub/" + repo + "/snapshots");
        QDir().mkpath(snapshots);
        if (as_folder)
            QDir().mkpath(snapshots + QStringLiteral("/0123abc"));
        else
            dir.write("hub/" + repo + "/snapshots/refs.txt", "x");
    }
};

} // namespace

TEST(Runtime_WhisperModelCache, AttemptsHoldTheConfiguredModel)
{
    EXPECT_EQ(_whisperx_model_attempts(), QStringList{QStringLiteral("large-v3")});
    // Blanks around the name are cut but its case is kept, and a name of blanks alone falls back
    // to the default.
    EXPECT_EQ(_whisperx_model_attempts(QStringLiteral("  Medium ")),
              QStringList{QStringLiteral("Medium")});
    EXPECT_EQ(_whisperx_model_attempts(QStringLiteral(" \t")),
              QStringList{QStringLiteral("large-v3")});
}

TEST(Runtime_WhisperModelCache, CandidateFilesPerModel)
{
    CacheWorld world;
    struct Case
    {
        std::optional<QString> model;
        QStringList files;
    };
    // The name is trimmed, lower-cased and loses a ".pt" ending, so "  LARGE-V3.PT " is read as
    // large-v3. Absent and empty names mean the default. Some models have a second file to fall
    // back on; "medium.en" has none, and ".pt" leaves no name and so no candidates.
    const Case cases[] = {
        {std::nullopt, {"large-v3.pt", "large-v2.pt"}},
        {QString(), {"large-v3.pt", "large-v2.pt"}},
        {QStringLiteral("  LARGE-V3.PT "), {"large-v3.pt", "large-v2.pt"}},
        {QStringLiteral("medium"), {"medium.pt", "medium.en.pt"}},
        {QStringLiteral("small"), {"small.pt", "small.en.pt"}},
        {QStringLiteral("base"), {"base.pt", "base.en.pt"}},
        {QStringLiteral("medium.en"), {"medium.en.pt"}},
        {QStringLiteral("tiny"), {"tiny.pt"}},
        {QStringLiteral(".pt"), {}},
    };
    for (const Case &c : cases) {
        QStringList expected;
        for (const QString &file : c.files)
            expected.append(world.whisper(file));
        EXPECT_EQ(_whisper_model_cache_candidates(c.model), expected)
            << c.model.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(Runtime_WhisperModelCache, CacheFolderRules)
{
    TempDir dir;
    const QString home = dir.file(QStringLiteral("home"));
    struct Case
    {
        const char *name;
        std::optional<QByteArray> whisper, xdg, profile;
        QString folder;
    };
    // The variables are tried in the order of the rows, and a blank one is passed over. In the
    // second row three blanks lead on to XDG_CACHE_HOME, whose "~/xdg" becomes <home>/xdg and then
    // gets "/whisper" added.
    const Case cases[] = {
        {"WHISPER_CACHE_DIR with ~, no sub-folder", "~/models", "/xdg", std::nullopt,
         home + "/models"},
        {"blank WHISPER_CACHE_DIR is unset", "   ", "~/xdg", std::nullopt, home + "/xdg/whisper"},
        {"USERPROFILE", std::nullopt, std::nullopt, "/profile", "/profile/.cache/whisper"},
        {"home folder", std::nullopt, " ", std::nullopt, home + "/.cache/whisper"},
    };
    for (const Case &c : cases) {
        // Each row sets or unsets all three variables, so nothing carries over from the row before
        // or from the machine.
        EnvGuard env;
        set_home(env, home);
        for (const auto &[name, value] :
             {std::pair{"WHISPER_CACHE_DIR", c.whisper}, std::pair{"XDG_CACHE_HOME", c.xdg},
              std::pair{"USERPROFILE", c.profile}}) {
            if (value)
                env.set(name, *value);
            else
                env.unset(name);
        }
        EXPECT_EQ(_whisper_cache_dir(), c.folder) << c.name;
    }
}

TEST(Runtime_WhisperModelCache, SpeechCacheFileMustHoldBytes)
{
    CacheWorld world;
    world.dir.write(QStringLiteral("whisper/large-v3.pt"), QByteArray());
    // Both candidates for the default model now exist, one as an empty file and one as a folder,
    // and neither may count. The hub folder is not created here, so the speech cache alone
    // decides.
    QDir().mkpath(world.whisper(QStringLiteral("large-v2.pt")));
    EXPECT_FALSE(_has_whisperx_model_cached(std::nullopt));
    world.dir.write(QStringLiteral("whisper/large-v3.pt"), "weights");
    EXPECT_TRUE(_has_whisperx_model_cached(QStringLiteral("large-v3")));
}

TEST(Runtime_WhisperModelCache, HubSnapshotNeedsAFolder)
{
    CacheWorld world;
    const QString large = QStringLiteral("models--Systran--faster-whisper-large-v3");
    world.snapshot(large, false);
    EXPECT_FALSE(_has_whisperx_model_cached(std::nullopt));
    // The plain file from the first call is still there, so one folder beside it is enough.
    world.snapshot(large, true);
    EXPECT_TRUE(_has_whisperx_model_cached(std::nullopt));
    EXPECT_TRUE(_has_hf_snapshot(world.dir.file("hub/" + large)));
}

TEST(Runtime_WhisperModelCache, HubRepositoryPerModel)
{
    struct Case
    {
        const char *model;
        const char *repo;
        bool cached;
    };
    // Several names share a repository: the turbo and distil variants are satisfied by large-v3,
    // and "tiny" by medium. "Small.en" loses its case and its ".en" ending. "large-v2" needs its
    // own repository, but "large-v2.pt" is not recognised as that name and is looked for under
    // large-v3.
    const Case cases[] = {
        {"large-v3-turbo", "large-v3", true},
        {"distil-large-v3", "large-v3", true},
        {"tiny", "medium", true},
        {"large-v2", "large-v2", true},
        {"large-v2.pt", "large-v3", true}, // the hub test keeps the ending
        {"large-v2.pt", "large-v2", false},
        {"large-v1", "large-v3", false},
        {"Small.en", "small", true},
        {"base", "medium", false},
    };
    for (const Case &c : cases) {
        // A new world for each row means the hub holds one repository, so a yes can come from no
        // other.
        CacheWorld world;
        world.snapshot(QStringLiteral("models--Systran--faster-whisper-") + QLatin1String(c.repo),
                       true);
        EXPECT_EQ(_has_whisperx_model_cached(QString::fromLatin1(c.model)), c.cached)
            << c.model << " with " << c.repo;
    }
}

TEST(Runtime_WhisperModelCache, HubRootRules)
{
    CacheWorld world;
    const QString repo = QStringLiteral("models--Systran--faster-whisper-large-v3/snapshots/x");
    // HUGGINGFACE_HUB_CACHE wins and keeps a leading "~" as written.
    world.env.set("HUGGINGFACE_HUB_CACHE", "~/hubcache").set("HF_HOME", "~/hf");
    // The model is placed where HF_HOME leads once its "~" is expanded, <home>/hf/hub. It stays
    // unseen while the other variable is set and is found as soon as that one is removed.
    QDir().mkpath(world.dir.file("home/hf/hub/" + repo));
    EXPECT_FALSE(_has_whisperx_model_cached(std::nullopt));
    world.env.unset("HUGGINGFACE_HUB_CACHE");
    EXPECT_TRUE(_has_whisperx_model_cached(std::nullopt));

    // The home folder is now the profile, so the copy under home/hf no longer helps. Without
    // HF_HOME the hub is .cache/huggingface/hub in that profile, and the answer turns to yes once
    // the model is put there.
    world.env.unset("HF_HOME").set("USERPROFILE", world.dir.file("profile").toUtf8());
    EXPECT_FALSE(_has_whisperx_model_cached(std::nullopt));
    QDir().mkpath(world.dir.file("profile/.cache/huggingface/hub/" + repo));
    EXPECT_TRUE(_has_whisperx_model_cached(std::nullopt));
}
