/*
 * Checks how free text and paths become file stems, and which output paths are refused because of
 * Windows limits. Stems are reduced to an ASCII part, with a fallback when nothing is left, and
 * overlong ones are cut and closed with a short hash. The path checks return no value for an
 * acceptable path and the full message otherwise. They work on text, so the Windows rules can be
 * tested on Linux as well.
 */
#include "temp_dir.h"

#include "runtime/safe_names.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Repeats a to z, so a cut at a wrong position shows up as different text, which a run of one
// letter would hide.
QString letters(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar('a' + i % 26);
    return s;
}

// Accepts lowercase digits only. An empty string passes too, so the caller checks the length as
// well.
bool is_hex(const QString &s)
{
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

TEST(Runtime_SafeNames, DerivedStems)
{
    struct Case
    {
        QString value;
        QString fallback;
        QString expected;
    };
    // A run of other characters becomes one underscore, and separators at both ends are trimmed: "
    // (" in the first name gives a single "_", and "Ünïcode" turns into "_n_code" and then
    // "n_code". When nothing is left the fallback is used, and "media" when that is empty too.
    const Case cases[] = {
        {"My Video (2024).mp4", "media", "My_Video_2024_.mp4"},
        {QString::fromUtf8("  Ünïcode  "), "media", "n_code"},
        {QString(), "media", "media"},
        {"", "media", "media"},
        {"   ", "media", "media"},
        {"***", "media", "media"},
        {"***", "subtitle", "subtitle"},
        {"***", "", "media"},
        {"-._x_.-", "media", "x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_safe_derived_file_stem(c.value, c.fallback), c.expected)
            << c.value.toStdString();
}

TEST(Runtime_SafeNames, LongStemsKeepAPrefixAndAHashOfTheTrimmedText)
{
    // 96 is the longest stem that is kept unchanged.
    EXPECT_EQ(_safe_derived_file_stem(letters(96)), letters(96));

    const QString long97 = letters(97);
    const QString s = _safe_derived_file_stem(long97);
    EXPECT_EQ(s.size(), 96);
    // The 96 characters are shared out as 85 of the text, one underscore and 10 hash digits.
    EXPECT_EQ(s.left(86), letters(85) + "_");
    EXPECT_EQ(s.mid(86), _short_hash_text(long97, 10));
    // The hash is over the trimmed input, so the blanks change nothing.
    EXPECT_EQ(_safe_derived_file_stem("  " + long97 + " "), s);

    // A limit of 10 is raised to 24, which leaves 24 - 1 - 10 = 13 characters of the text.
    const QString small = _safe_derived_file_stem(letters(30), "media", 10);
    EXPECT_EQ(small.size(), 24);
    EXPECT_EQ(small.left(14), letters(13) + "_");

    // Zero selects the usual limit of 96, not the minimum of 24.
    EXPECT_EQ(_safe_derived_file_stem(letters(97), "media", 0).size(), 96);

    // Two long texts with the same start differ by their hash.
    EXPECT_NE(_safe_derived_file_stem(letters(120) + "x"),
              _safe_derived_file_stem(letters(120) + "y"));
}

TEST(Runtime_SafeNames, ShortenedStemLosesTrailingSeparatorsBeforeTheHash)
{
    // The text has 106 characters, so it is cut to 85: the 83 letters and "-.". Those two
    // separators are dropped before "_" and the hash are added, which gives 94 characters instead
    // of 96.
    const QString value = letters(83) + "-.-" + letters(20);
    const QString s = _safe_derived_file_stem(value);
    EXPECT_EQ(s.left(84), letters(83) + "_");
    EXPECT_EQ(s.size(), 83 + 1 + 10);
}

TEST(Runtime_SafeNames, FallbackLengthCountsCodePoints)
{
    // The emoji takes two QString units, so this text has a size() of 25. Counting units would cut
    // it at a limit of 24. It also shows that a fallback is returned without being reduced to
    // ASCII.
    const QString fallback = QString::fromUtf8("\xF0\x9F\x8E\xAC") + letters(23); // 24 code points
    EXPECT_EQ(_safe_derived_file_stem("", fallback, 24), fallback);
}

TEST(Runtime_SafeNames, PathStems)
{
    struct Case
    {
        QString path;
        QString expected;
    };
    // Only the last extension is removed, so "clip.final" keeps its dot. The leading dot of
    // ".hidden" is trimmed as a separator, and ".." leaves nothing, which brings in the fallback.
    const Case cases[] = {
        {"/videos/clip.final.mp4", "clip.final"},
        {"/videos/.hidden", "hidden"},
        {"", "media"},
        {"/videos/..", "media"},
        {"relative/My Film.mkv", "My_Film"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_safe_stem_for_path(c.path), c.expected) << c.path.toStdString();
    EXPECT_EQ(_safe_stem_for_path("", "subtitle"), "subtitle");
}

TEST(Runtime_SafeNames, ShortHashLengths)
{
    struct Case
    {
        int length;
        int digits;
    };
    // Lengths are held between 4 and 40 digits, and 0 stands for 10.
    for (const Case c : {Case{2, 4}, Case{0, 10}, Case{10, 10}, Case{100, 40}}) {
        const QString h = _short_hash_text("value", c.length);
        EXPECT_EQ(h.size(), c.digits) << c.length;
        EXPECT_TRUE(is_hex(h));
    }
    // Fixed digests pin the algorithm. Shortened stems contain this hash, so another algorithm
    // would give the same long text a different file name.
    EXPECT_EQ(_short_hash_text("abc", 40), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(_short_hash_text(QString(), 40), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // An unpaired surrogate is dropped before hashing.
    EXPECT_EQ(_short_hash_text(QString("ab") + QChar(0xD800) + "c"), _short_hash_text("abc"));
}

TEST(Runtime_SafeNames, PathLengthCheck)
{
    TempDir dir;
    // The check measures the canonical path, so the base must be canonical too; a symbolic link in
    // the temporary path would otherwise shift the lengths computed below.
    const QString base = QDir(dir.path()).canonicalPath() + "/";
    const auto file_of = [](int n) { return QString(n, 'f'); };
    // A 255-character name passes the name check; only the full-path text remains.
    EXPECT_TRUE(_windows_path_length_problem(base + file_of(255))->startsWith("Full path is "));
    // This path is also longer than the full-path limit, so the message shows that the name is
    // checked first.
    EXPECT_EQ(_windows_path_length_problem(base + file_of(256)),
              "Filename is 256 characters; Windows commonly supports up to 255.");
    EXPECT_EQ(_windows_path_length_problem(base + file_of(300)),
              "Filename is 300 characters; Windows commonly supports up to 255.");

    // Fills the path up to an exact total. With a base of 20 characters, path_of(240) gets a name
    // of 220, which is within the limit of 255 for names, so only the full-path rule decides. 240
    // still passes and 241 does not.
    const auto path_of = [&](int total) { return base + file_of(total - base.size()); };
    EXPECT_EQ(_windows_path_length_problem(path_of(240)), std::nullopt);
    EXPECT_EQ(_windows_path_length_problem(path_of(241)),
              "Full path is 241 characters; choose a shorter folder or filename to avoid Windows "
              "path-length errors.");
    // Canonical form: ".." is removed before measuring.
    EXPECT_EQ(_windows_path_length_problem(base + "x/../" + file_of(240 - base.size())),
              std::nullopt);
    // A relative path is measured as written.
    const QString relative = QString(236, 'r') + "/a.b";
    // The folder of 236 characters and "/a.b" make exactly 240; the added "c" goes one over.
    EXPECT_EQ(_windows_path_length_problem(relative), std::nullopt);
    EXPECT_TRUE(_windows_path_length_problem(relative + "c").has_value());
}

// Names outside any ANSI code page, counted as Windows counts them: a
// Cyrillic, CJK or accented letter is one unit, an emoji two.
TEST(Runtime_SafeNames, PathLengthVerdictsForNonAsciiNames)
{
    TempDir dir;
    const QString base = QDir(dir.path()).canonicalPath() + "/";
    const auto repeat = [](const char *utf8, int n) { return QString::fromUtf8(utf8).repeated(n); };
    // 246 letters and ".mp4" make 250, which is short enough for a name but too long for a full
    // path.
    const QString accented = repeat("é", 246) + ".mp4";
    struct Case
    {
        const char *what;
        QString name;
        std::optional<QString> verdict;
    };
    // Lengths are counted in UTF-16 units. 127 emoji and ".mp4" make 2 * 127 + 4 = 258, over the
    // limit, and 60 make 124. The 130 Cyrillic letters take 264 bytes in UTF-8 but only 134 units
    // with the extension, so counting bytes would refuse them wrongly.
    const Case cases[] = {
        {"130 Cyrillic", repeat("Ж", 130) + ".mp4", std::nullopt},
        {"Cyrillic and CJK", repeat("Клип", 15) + repeat("日本", 15) + ".srt", std::nullopt},
        {"250 accented", accented,
         QString("Full path is %1 characters; choose a shorter folder or filename to avoid "
                 "Windows path-length errors.")
             .arg(base.size() + 250)},
        {"256 accented", repeat("à", 252) + ".mkv",
         "Filename is 256 characters; Windows commonly supports up to 255."},
        {"127 emoji", repeat("\xF0\x9F\x8E\xAC", 127) + ".mp4",
         "Filename is 258 characters; Windows commonly supports up to 255."},
        {"60 emoji", repeat("\xF0\x9F\x98\x80", 60) + ".mp4", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(_windows_path_length_problem(base + c.name), c.verdict) << c.what;
        // A relative name is measured as written.
        if (!c.verdict || c.verdict->startsWith("Filename")) {
            // The "Full path" case is left out because its message contains the length with the
            // base; the name alone would give 250.
            EXPECT_EQ(_windows_path_length_problem(c.name), c.verdict) << c.what << " (relative)";
        }
    }
}

TEST(Runtime_SafeNames, NonAsciiPathStemsKeepTheirAsciiPart)
{
    const QString cyrillic_cjk = QString::fromUtf8("/видео/Клип_日本 2024.mp4");
    // The folder plays no part, and the Cyrillic and CJK letters become separators that are
    // trimmed from the start, so only the digits stay.
    EXPECT_EQ(_safe_stem_for_path(cyrillic_cjk), "2024");
    EXPECT_EQ(_safe_stem_for_path(QString::fromUtf8("/видео/Клип.mp4"), "output_cut"),
              "output_cut");
    // The 200 Cyrillic letters shrink to a separator that is trimmed away. The 120 letters left
    // are still over 96, so 85 of them are kept, followed by "_" and the hash.
    const QString long_name = QString::fromUtf8("/v/") + QString::fromUtf8("ж").repeated(200) +
                              QString(120, 'a') + ".mp4";
    const QString stem = _safe_stem_for_path(long_name);
    EXPECT_EQ(stem.size(), 96);
    EXPECT_TRUE(stem.startsWith(QString(85, 'a') + "_")) << stem.toStdString();
}

TEST(Runtime_SafeNames, NamesWindowsReserves)
{
    const QString device = "is a device name Windows reserves; choose another name.";
    const QString dropped =
        "ends with a dot or a space, which Windows removes; choose another name.";
    struct Case
    {
        QString name;
        QString verdict; // "" when the name is fine
    };
    // The part before the first dot decides, without regard to case or to blanks at its end:
    // "Nul.tar.gz" counts as "Nul" and "LPT9 .txt" as "LPT9". It has to match a device name
    // exactly, so "auxiliary", "com0" and a name with a leading blank pass. The superscript one
    // counts as a digit. ".." is accepted although it ends with a dot.
    const Case cases[] = {
        {"aux.mp4", device},
        {"con.srt", device},
        {"CON", device},
        {"Nul.tar.gz", device},
        {"COM1.mp4", device},
        {QString::fromUtf8("com\u00B9.mkv"), device},
        {"LPT9 .txt", device},
        {"conout$.srt", device},
        {"clip.mp4.", dropped},
        {"clip.mp4 ", dropped},
        {"com0.mp4", ""},
        {"auxiliary.mp4", ""},
        {" aux.mp4", ""},
        {"console.srt", ""},
        {"my aux.mp4", ""},
        {QString::fromUtf8("Клип.mp4"), ""},
        {"..", ""},
    };
    for (const Case &c : cases) {
        const auto problem = _windows_reserved_name_problem("/videos/" + c.name);
        if (c.verdict.isEmpty()) {
            EXPECT_EQ(problem, std::nullopt) << c.name.toStdString();
        } else {
            // Stops the case before the next line reads an optional that holds no value.
            ASSERT_TRUE(problem.has_value()) << c.name.toStdString();
            // The message repeats the name as it was given, with its case and any trailing blank.
            EXPECT_EQ(*problem, "The name \"" + c.name + "\" " + c.verdict);
        }
    }
    EXPECT_EQ(_windows_reserved_name_problem(""), std::nullopt);
    // Only the last name counts: a folder of a device's name is not the output.
    EXPECT_EQ(_windows_reserved_name_problem("/videos/aux/clip.mp4"), std::nullopt);
}
