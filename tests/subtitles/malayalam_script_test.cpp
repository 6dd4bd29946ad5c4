/*
 * Checks how Malayalam letters are counted, when a text passes as native script, and how a
 * Malayalam subtitle file is merged into a base file. Texts are one letter repeated, so the script
 * shares in the cases are exact. The merge tests write both inputs to a temporary folder and read
 * the output back through the SRT parser. The returned path tells the outcome: the output file,
 * the base file when there is nothing to merge, or no path at all.
 */
#include "subtitles/malayalam_script.h"

#include "subtitle_test_support.h"
#include "subtitles/srt_parser.h"
#include "subtitles/text_file.h"
#include "temp_dir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace purlo {
namespace {

// U+0D15 is a letter of the Malayalam block.
QString mal(int n)
{
    return QString(n, QChar(0x0D15));
}
// U+0915 lies in the Devanagari block, the script that is counted for "HI" below.
QString dev(int n)
{
    return QString(n, QChar(0x0915));
}

TEST(Subtitles_Malayalam, NativeScriptRules)
{
    struct Case
    {
        const char *name;
        QString text;
        bool native;
    };
    // The shares are taken of Malayalam and Devanagari letters together, and both limits are
    // inclusive: 17 of 20 is 0.85 and passes, 5 of 6 is 0.83 and fails. Latin letters are left
    // out, or 11 letters beside sixteen Latin ones would fail too. A single Malayalam letter is
    // not enough even at a share of 1.
    const Case cases[] = {
        {"empty", QString(), true},
        {"latin only", QStringLiteral("hello world"), false},
        {"two malayalam", mal(2), true},
        {"one malayalam", mal(1), false},
        {"five malayalam one devanagari", mal(5) + dev(1), false},
        {"17 and 3 (0.85 and 0.15)", mal(17) + dev(3), true},
        {"11 and 9 (0.55 and 0.45)", mal(11) + dev(9), false},
        {"11 and 1 with latin", mal(11) + dev(1) + QStringLiteral("abcdefghijklmnop"), true},
        {"devanagari only", dev(9), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_is_malayalam_native_script_text(c.text), c.native) << c.name;
}

TEST(Subtitles_Malayalam, CountsAndFiles)
{
    test::TempDir dir;
    EXPECT_EQ(_count_script_chars(mal(3) + dev(2), QStringLiteral(" ML ")), 3);
    EXPECT_EQ(_count_script_chars(mal(3) + dev(2), QStringLiteral("Malayalam")), 3);
    EXPECT_EQ(_count_script_chars(mal(3) + dev(2), QStringLiteral("HI")), 2);
    EXPECT_EQ(_count_script_chars(mal(3), QStringLiteral("ta")), 0);
    EXPECT_EQ(_count_script_chars(QString(), QStringLiteral("ml")), 0);

    // The byte-order mark and the invalid byte 0xff must neither stop the read nor change the
    // count of one letter.
    const QString file = dir.write("m.srt", "\xef\xbb\xbf"
                                            "1\n00:00:01,000 --> 00:00:02,000\n" +
                                                mal(1).toUtf8() + "\xff\n");
    EXPECT_EQ(_srt_script_char_count(file, QStringLiteral("ml")), 1);
    EXPECT_FALSE(_srt_has_malayalam_script(file, 2));
    EXPECT_TRUE(_srt_has_malayalam_script(file, 0));
    EXPECT_TRUE(_srt_has_malayalam_script(file, -3));
    EXPECT_FALSE(_srt_is_malayalam_native_script(file));
    EXPECT_TRUE(_srt_is_malayalam_native_script(dir.write("empty.srt", "")));
    const QString missing = dir.file("missing.srt");
    // A file that cannot be read is not native, whereas an empty file is, so a failed read must
    // not be treated as empty text.
    EXPECT_FALSE(_srt_is_malayalam_native_script(missing));
    EXPECT_EQ(_srt_script_char_count(missing, QStringLiteral("ml")), 0);
}

QString srt(const std::vector<SrtCue> &cues)
{
    return srt_blocks_text(cues);
}

TEST(Subtitles_Malayalam, MergeTakesOverlappingMalayalamText)
{
    test::TempDir dir;
    const QString m1 = mal(3);
    const QString m2 = mal(4);
    // Base: 0-10 (m1 inside: ratio 1), 20-30 (m2 covers 0.4 of it), 40-50 (m3 covers 0.39),
    // 60-61 blank text. m4 is chosen by two base cues.
    const QString base = dir.write("base.srt", srt({{0, 10, "base a"},
                                                    {20, 30, "base b"},
                                                    {40, 50, "base c"},
                                                    {60, 61, "  "},
                                                    {70, 71, "base d"},
                                                    {71, 72, "base e"}})
                                                   .toUtf8());
    // The overlap is divided by the length of the shorter cue. For 20-30 and 26-40 that is 4 / 10
    // = 0.4, which is just enough; for 40-50 and 46.1-60 it is 3.9 / 10 = 0.39, which is not.
    const QString malf = dir.write("mal.srt", srt({{2, 3, m1},
                                                   {26, 40, m2},
                                                   {46.1, 60, mal(5)},
                                                   {65, 66, QStringLiteral("x") + mal(1)},
                                                   {70, 72, mal(6)}})
                                                  .toUtf8());
    // The folder "deep" does not exist yet, so the merge has to create it.
    const QString out = dir.file("deep/out.srt");
    ASSERT_EQ(_merge_malayalam_into_srt(base, malf, out), std::optional<QString>(out));
    const std::vector<SrtCue> merged = parse_srt_file(out);
    // A matched cue keeps the base times and takes only the Malayalam text, so m1 runs 0-10 and
    // not 2-3. The unmatched cue at 46.1 is added with its own times, the one used twice is not
    // added again, and the blank base cue and the cue with a single Malayalam letter are gone.
    const std::vector<SrtCue> expected{{0, 10, m1},        {20, 30, m2},     {40, 50, "base c"},
                                       {46.1, 60, mal(5)}, {70, 71, mal(6)}, {71, 72, mal(6)}};
    EXPECT_EQ(merged, expected);
    EXPECT_TRUE(read_subtitle_text(out).startsWith("1\n00:00:00,000 --> 00:00:10,000\n"));
}

TEST(Subtitles_Malayalam, MergeEdgeResults)
{
    test::TempDir dir;
    const QString empty = dir.write("empty.srt", "");
    // With no cues on either side there is nothing to write and no path is returned. An empty base
    // with Malayalam cues, as in the next case, still gives a file.
    EXPECT_EQ(_merge_malayalam_into_srt(empty, empty, dir.file("o1.srt")), std::nullopt);

    const QString malf = dir.write("mal.srt", srt({{1, 2, mal(2)}, {3, 4, mal(2)}}).toUtf8());
    EXPECT_EQ(_merge_malayalam_into_srt(empty, malf, dir.file("o2.srt")),
              std::optional<QString>(dir.file("o2.srt")));
    EXPECT_EQ(parse_srt_file(dir.file("o2.srt")).size(), 2u);

    const QString base = dir.write("base.srt", srt({{1, 2, "hello"}}).toUtf8());
    const QString latin = dir.write("latin.srt", srt({{1, 2, "no script"}}).toUtf8());
    // Without Malayalam text the base path itself is returned and no output is written, so a
    // caller must not assume that the result is the path it asked for.
    EXPECT_EQ(_merge_malayalam_into_srt(base, latin, dir.file("o3.srt")),
              std::optional<QString>(base));
    EXPECT_FALSE(QFileInfo::exists(dir.file("o3.srt")));

    // Two Malayalam cues with the same ratio: the earlier one wins.
    const QString ties = dir.write("ties.srt", srt({{0, 1, mal(2)}, {0, 1, mal(3)}}).toUtf8());
    const QString wide = dir.write("wide.srt", srt({{0, 1, "x"}}).toUtf8());
    ASSERT_TRUE(_merge_malayalam_into_srt(wide, ties, dir.file("o4.srt")));
    const auto cues = parse_srt_file(dir.file("o4.srt"));
    // The cue that loses the tie is not lost: it is added as a cue of its own, which makes two.
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, mal(2));
    EXPECT_EQ(cues[1].text, mal(3));

    // A missing base gives no path, unlike the empty base above, which is merged normally.
    EXPECT_EQ(_merge_malayalam_into_srt(dir.file("missing.srt"), malf, dir.file("o5.srt")),
              std::nullopt);
    // A folder that cannot be made (a regular file in the way).
    EXPECT_EQ(_merge_malayalam_into_srt(base, malf, base + "/o6.srt"), std::nullopt);
}

} // namespace
} // namespace purlo
