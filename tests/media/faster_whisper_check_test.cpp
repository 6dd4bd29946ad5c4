/*
 * Builds folder trees below a temporary ProgramData and checks whether an installed faster_whisper
 * package is noticed there. One function looks at the disk on each call; has_faster_whisper puts a
 * short-lived cached answer in front of it, whose age is judged by the clock value passed in. That
 * answer outlives a test, so it is reset before and after each one.
 */
#include "media/faster_whisper_check.h"

#include "env_guard.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::EnvGuard;
using purlo::test::TempDir;

namespace
{

class Media_FasterWhisper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before any lookup, since the runtime folder that gets searched lies below
        // ProgramData.
        env.set("ProgramData", tmp.path().toUtf8());
        _reset_faster_whisper_cache();
    }
    void TearDown() override { _reset_faster_whisper_cache(); }

    QString runtime(const QString &rel) const { return tmp.file("Purlo/python/" + rel); }
    void mkdir(const QString &rel) const { ASSERT_TRUE(QDir().mkpath(runtime(rel))); }
    void touch(const QString &rel) const
    {
        QDir().mkpath(QFileInfo(runtime(rel)).absolutePath());
        QFile f(runtime(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    TempDir tmp;
    EnvGuard env;
};

} // namespace

TEST_F(Media_FasterWhisper, PackageMarks)
{
    struct Case {
        const char *entry;
        bool folder;
        bool found;
    };
    // The dist-info name needs a version: "faster_whisper-1.0.3.dist-info" counts,
    // "faster_whisper.dist-info" does not.
    const Case cases[] = {
        {"Lib/site-packages/faster_whisper", true, true},
        {"lib/site-packages/faster_whisper", false, true}, // a file counts too
        {"lib/site-packages/faster_whisper-1.0.3.dist-info", true, true},
        {"lib/python3.11/site-packages/faster_whisper", true, true},
        {"lib/python3.11/site-packages/faster_whisper-0.10.0.dist-info", true, true},
        {"lib/site-packages/faster-whisper", true, false},
        {"lib/site-packages/faster_whisper.dist-info", true, false},
        {"lib/site-packages/whisperx", true, false},
        {"lib/python2.7/site-packages/faster_whisper", true, false},
    };
    for (const Case &c : cases) {
        // Removes the entry of the case before, which would turn a later "not found" case true.
        QDir(tmp.file("Purlo")).removeRecursively();
        if (c.folder)
            mkdir(c.entry);
        else
            touch(c.entry);
        EXPECT_EQ(_has_faster_whisper_files(), c.found) << c.entry;
    }
}

TEST_F(Media_FasterWhisper, NoRuntimeAtAllIsFalse)
{
    EXPECT_FALSE(_has_faster_whisper_files());
    EXPECT_FALSE(has_faster_whisper(false, 100.0));
    // A runtime folder that is a file is only looked at, never an error.
    touch("lib");
    EXPECT_FALSE(_has_faster_whisper_files());
}

TEST_F(Media_FasterWhisper, AnswerIsReusedForFiveSeconds)
{
    EXPECT_FALSE(has_faster_whisper(false, 100.0));
    mkdir("lib/site-packages/faster_whisper");
    EXPECT_FALSE(has_faster_whisper(false, 102.0));
    EXPECT_FALSE(has_faster_whisper(false, 105.0)); // exactly 5.0 s old: still used
    EXPECT_TRUE(has_faster_whisper(false, 105.001));

    // A refresh looks at once and its answer serves the calls after it.
    _reset_faster_whisper_cache();
    QDir(runtime("lib")).removeRecursively();
    EXPECT_FALSE(has_faster_whisper(false, 200.0));
    mkdir("lib/site-packages/faster_whisper");
    // The refresh restarts the age at 202.0. At 206.5 the answer is 4.5 s old and still true
    // although the folder is gone; at 207.001 it is past 5 s and the disk is read again.
    EXPECT_TRUE(has_faster_whisper(true, 202.0));
    QDir(runtime("lib")).removeRecursively();
    EXPECT_TRUE(has_faster_whisper(false, 206.5));
    EXPECT_FALSE(has_faster_whisper(false, 207.001));
}

TEST_F(Media_FasterWhisper, RealClockWorks)
{
    EXPECT_FALSE(has_faster_whisper());
    mkdir("Lib/site-packages/faster_whisper");
    // Forced, because the false answer just stored is still fresh. The next call then reuses the
    // true one.
    EXPECT_TRUE(has_faster_whisper(true));
    EXPECT_TRUE(has_faster_whisper());
}
