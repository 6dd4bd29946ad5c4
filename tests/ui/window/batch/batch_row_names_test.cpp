// Rows whose media share a file name from different folders show as many of their folders as
// tell them apart; a name that no longer repeats shows bare again. Rows added through the batch
// list and removed with Remove Selected.

#include "batch_world.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

struct Case
{
    const char *name;
    // Media paths under the world's folder, added in order, each with a subtitle beside it.
    std::vector<const char *> media;
    // The rows' texts after the adds, and after the first row is removed.
    std::vector<const char *> shown, after_removal;
};

const Case kCases[] = {
    {"one name in two folders",
     {"src/a.mp4", "src2/a.mp4", "src/b.mp4"},
     {"src/a.mp4  +  a.srt", "src2/a.mp4  +  a.srt", "b.mp4  +  b.srt"},
     {"a.mp4  +  a.srt", "b.mp4  +  b.srt"}},
    {"folders of one name further up",
     {"x/in/a.mp4", "y/in/a.mp4", "y/in2/a.mp4"},
     {"x/in/a.mp4  +  a.srt", "y/in/a.mp4  +  a.srt", "y/in2/a.mp4  +  a.srt"},
     {"in/a.mp4  +  a.srt", "in2/a.mp4  +  a.srt"}},
    {"names differing only in letter case",
     {"src/Clip.mp4", "src2/clip.mp4"},
     {"src/Clip.mp4  +  Clip.srt", "src2/clip.mp4  +  clip.srt"},
     {"clip.mp4  +  clip.srt"}},
    {"no name repeats",
     {"src/a.mp4", "src/b.mp4"},
     {"a.mp4  +  a.srt", "b.mp4  +  b.srt"},
     {"b.mp4  +  b.srt"}},
};

class BatchList_RowNames : public testing::TestWithParam<Case>
{
};

QStringList natives(const std::vector<const char *> &texts)
{
    QStringList out;
    for (const char *t : texts)
        out << native(QString::fromUtf8(t));
    return out;
}

} // namespace

TEST_P(BatchList_RowNames, ShowTheFoldersWhereNamesRepeat)
{
    const Case c = GetParam();
    BatchRoad t;
    for (const char *m : c.media) {
        const QString video = t.media(m);
        const QString srt = t.touch(QString::fromUtf8(m).chopped(4) + ".srt",
                                    "1\n00:00:00,100 --> 00:00:00,500\nhi\n");
        add_batch_items_and_wait(t.b(), {video, srt});
        ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    }
    EXPECT_EQ(t.texts(), natives(c.shown));
    t.list()->setCurrentRow(0);
    QTest::mouseClick(t.c().btn_load_batch, Qt::LeftButton);
    ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    EXPECT_EQ(t.texts(), natives(c.after_removal));
}

std::string case_name(const testing::TestParamInfo<Case> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, BatchList_RowNames, testing::ValuesIn(kCases), case_name);
