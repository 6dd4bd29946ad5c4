// A file handed over from a second start while an export runs is refused in a box that stays
// until read, not in a status line the export's own replaces at once; nothing is opened.

#include "batch/batch_world.h"

#include "ui/window/intake/media_intake.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Intake_ExplorerOpen, DuringAnExportTheRefusalIsABoxNamingTheFile)
{
    BatchWorld t;
    const QString media = t.media("other.mp4");
    t.s()._export_busy = true;
    EXPECT_FALSE(t.w().intake().open_media_from_explorer(media));
    t.s()._export_busy = false;
    QList<DialogPrompt> boxes;
    for (const DialogPrompt &p : t.dialogs->prompts())
        if (p.kind == "information")
            boxes << p;
    ASSERT_EQ(boxes.size(), 1) << t.prompt_texts().join("\n").toStdString();
    EXPECT_EQ(boxes[0].title, "Open with Purlo");
    EXPECT_TRUE(boxes[0].text.contains(QDir::toNativeSeparators(media)))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(t.s().video_path);
}
