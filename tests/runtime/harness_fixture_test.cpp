/*
 * Makes media files from recipes and probes them for stream counts, picture size and length, then
 * asks for one recipe twice to check that the file is reused.
 */
#include "media_fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace purlo::test;

TEST(Harness_MediaFixtures, RecipesMakeTheStreamsTheyName)
{
    struct Case
    {
        MediaRecipe recipe;
        int video, audio, width, height;
        double seconds;
    };
    // Without a video stream the probe is expected to report a width and height of 0.
    const Case cases[] = {
        {video_audio_recipe(2.0, 320, 240), 1, 1, 320, 240, 2.0},
        {video_only_recipe(2.0, 160, 120), 1, 0, 160, 120, 2.0},
        {audio_only_recipe(2.0), 0, 1, 0, 0, 2.0},
    };
    for (const auto &c : cases) {
        const QString path = media_fixture(c.recipe);
        const ProbeFacts facts = probe_media(path);
        EXPECT_EQ(facts.video_streams, c.video) << path.toStdString();
        EXPECT_EQ(facts.audio_streams, c.audio) << path.toStdString();
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        EXPECT_NEAR(facts.duration_s, c.seconds, 0.1);
    }
}

TEST(Harness_MediaFixtures, SecondRequestReusesTheCachedFile)
{
    const QString first = media_fixture(video_only_recipe(1.0, 160, 120));
    const auto stamp = QFileInfo(first).lastModified();
    const QString second = media_fixture(video_only_recipe(1.0, 160, 120));
    EXPECT_EQ(first, second);
    // An equal path alone could hide a rewrite; the unchanged modification time shows the file was
    // left as it was.
    EXPECT_EQ(QFileInfo(second).lastModified(), stamp);
}
