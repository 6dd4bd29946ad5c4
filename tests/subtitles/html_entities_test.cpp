/*
 * Checks the table of named HTML references and the decoder that replaces references in text. The
 * cases cover named and numeric forms, and text that only resembles a reference and has to stay as
 * it is.
 */
#include "subtitles/html_entities.h"

#include <gtest/gtest.h>

#include <cstring>

namespace purlo {
namespace {

TEST(Subtitles_HtmlEntities, TableHoldsTheWholeListSorted)
{
    EXPECT_EQ(HTML5_NAMED_REFERENCE_COUNT, 2231u);
    // Strictly less rules out duplicates as well as disorder. The order is by byte, so upper-case
    // names come before lower-case ones.
    for (std::size_t i = 1; i < HTML5_NAMED_REFERENCE_COUNT; ++i)
        ASSERT_LT(std::strcmp(HTML5_NAMED_REFERENCES[i - 1].name, HTML5_NAMED_REFERENCES[i].name),
                  0);
    // Names are stored with their semicolon, and a reference that stands for two characters has
    // its second one in a field of its own.
    ASSERT_NE(find_html_named_reference(QStringLiteral("NotNestedGreaterGreater;")), nullptr);
    EXPECT_EQ(find_html_named_reference(QStringLiteral("NotNestedGreaterGreater;"))->second,
              char32_t(0x338));
}

struct UnescapeCase
{
    const char *input;
    QString expected;
};

TEST(Subtitles_HtmlEntities, DecodesAsTheStandardReadsText)
{
    // Without an exact match the longest known start of the name is taken: "&notit;" decodes "not"
    // and leaves "it;". Numbers 0x80 and 150 follow the Windows-1252 mapping, while zero,
    // surrogates and values above 0x10FFFF become U+FFFD.
    const UnescapeCase cases[] = {
        {"&lt;i&gt;", QStringLiteral("<i>")},
        {"&amp", QStringLiteral("&")},
        {"a &amp; b", QStringLiteral("a & b")},
        {"&ampx", QStringLiteral("&x")},
        {"&notit;", QStringLiteral(u"\u00ACit;")},
        {"&bogus;", QStringLiteral("&bogus;")},
        {"&;", QStringLiteral("&;")},
        {"& amp;", QStringLiteral("& amp;")},
        {"&#x80;", QStringLiteral(u"\u20AC")},
        {"&#150;", QStringLiteral(u"\u2013")},
        {"&#x81;", QString(QChar(0x81))},
        {"&#0;", QStringLiteral(u"\uFFFD")},
        {"&#xD800;", QStringLiteral(u"\uFFFD")},
        {"&#x110000;", QStringLiteral(u"\uFFFD")},
        {"&#99999999999999999999;", QStringLiteral(u"\uFFFD")},
        {"&#65&#x42;&#X43;", QStringLiteral("ABC")},
        {"&#x1F600;", QString::fromUcs4(U"\U0001F600", 1)},
        {"&#x;", QStringLiteral("&#x;")},
        {"&#xFEFF;x", QStringLiteral(u"\uFEFFx")},
        {"&#;", QStringLiteral("&#;")},
        {"&NotEqualTilde;", QStringLiteral(u"\u2242\u0338")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(html_unescape(QString::fromUtf8(c.input)), c.expected) << c.input;
}

} // namespace
} // namespace purlo
