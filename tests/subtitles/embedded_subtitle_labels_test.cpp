/*
 * Checks the text shown for embedded subtitle tracks: cleaned titles, language names, the composed
 * picker label and the numbering of repeated labels. The fixture points ProgramData at an empty
 * temporary folder, so the expected names do not depend on what is installed on the machine.
 */
#include "subtitles/embedded_subtitle_labels.h"

#include "env_guard.h"
#include "subtitle_test_support.h"

#include <QFile>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace purlo {
namespace {

// No speech runtime: the built-in language names.
class Subtitles_EmbeddedLabels : public ::testing::Test
{
protected:
    Subtitles_EmbeddedLabels() { env.set("ProgramData", QFile::encodeName(dir.path())); }
    // Declared before env, so the folder still exists when env is destroyed.
    test::TempDir dir;
    test::EnvGuard env;
};

TEST_F(Subtitles_EmbeddedLabels, CleanTitles)
{
    // One bracketed group at the end is removed, provided some text remains: "A (b) (c)" loses
    // only "(c)", and "(SDH)" stays. A nested group is left alone.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral(" a\t\tb  c "), "a b c"},
        {QStringLiteral("English (SDH)"), "English"},
        {QStringLiteral("(SDH)"), "(SDH)"},
        {QStringLiteral("A (b) (c)"), "A (b)"},
        {QStringLiteral("Title (a(b))"), "Title (a(b))"},
        {QString(), ""},
    };
    for (const auto &[title, expected] : cases)
        EXPECT_EQ(_embedded_subtitle_clean_title(title), expected) << title.toStdString();
}

TEST_F(Subtitles_EmbeddedLabels, LanguageNames)
{
    struct Case
    {
        QString language;
        QString title;
        QString expected;
    };
    // A known language wins over the title. "und", "unknown" and "mixed" fall back to the cleaned
    // title, then to "Subtitle". An unknown code such as "xyz" is shown capitalised.
    const Case cases[] = {
        {"UND", "Commentary (Director)", "Commentary"},
        {" und ", "", "Subtitle"},
        {"unknown", "Signs", "Signs"},
        {"ger", "", "German"},
        {"deu", "", "German"},
        {"pt_BR", "", "Portuguese"},
        {"en-us", "", "English"},
        {"eng", "x", "English"},
        {"mixed", "Fallback", "Fallback"},
        {QStringLiteral(u"\u65e5\u672c\u8a9e"), "", "Subtitle"},
        {"xyz", "", "Xyz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_embedded_subtitle_language_name(c.language, c.title), c.expected)
            << c.language.toStdString();
}

TEST_F(Subtitles_EmbeddedLabels, PickerLabels)
{
    // The third argument counts from 0 and is shown plus one; the fourth is shown as it is.
    EXPECT_EQ(_embedded_subtitle_picker_label({}, {}, 0), "Subtitle 1");
    EXPECT_EQ(_embedded_subtitle_picker_label({}, {}, {}, 3), "Subtitle 3");
    EXPECT_EQ(_embedded_subtitle_picker_label({}, {}), "Subtitle");
    EXPECT_EQ(_embedded_subtitle_picker_label({}, QStringLiteral("Subtitle"), QStringLiteral("2")),
              "Subtitle 3");
    // The fraction is cut off, not rounded: 1.9 becomes 1, shown as 2.
    EXPECT_EQ(_embedded_subtitle_picker_label({}, {}, 1.9, {}, QStringLiteral("unsupported")),
              "Subtitle 2 (unsupported)");
    // A blank note adds no brackets, and a label with a language name gets no number.
    EXPECT_EQ(
        _embedded_subtitle_picker_label(QStringLiteral("fre"), {}, 0, 2, QStringLiteral("  ")),
        "French");
}

TEST_F(Subtitles_EmbeddedLabels, RepeatedLabelsAreAllNumbered)
{
    auto item = [](const QString &label) { return QVariant(QVariantMap{{"label", label}}); };
    // "French " matches "French" after trimming, and the first of the two is numbered as well. The
    // plain number is no map and must pass through untouched.
    QVariantList items{item("French"), item("English"), item("French "), QVariant(7)};
    _dedupe_embedded_subtitle_labels(items);
    EXPECT_EQ(items[0].toMap()["label"], "French 1");
    EXPECT_EQ(items[1].toMap()["label"], "English");
    EXPECT_EQ(items[2].toMap()["label"], "French 2");
    EXPECT_EQ(items[3], QVariant(7));

    QVariantList unique{item(" A "), item("B")};
    _dedupe_embedded_subtitle_labels(unique);
    // A label that occurs once is left as it is, spaces included.
    EXPECT_EQ(unique[0].toMap()["label"], " A ");
}

} // namespace
} // namespace purlo
