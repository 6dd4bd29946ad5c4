/*
 * Checks that the py:: helpers parse, print, round and clamp numbers, and strip, case-map and
 * split text, with the results Python gives. Tables or single checks pair an input with the result
 * Python is known for, with edge cases such as ties, signed zeros, NaN and letters that change
 * length. Text outside ASCII is written as UTF-16 literals with escapes and turned into a QString
 * before the call.
 */
#include "model/python_semantics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace purlo;

namespace {

// An empty expected value means that the text must be refused. The text ends at the first zero
// character, so a row can't hold an embedded one.
struct FloatCase {
    const char16_t *text;
    std::optional<double> expected;
};

// The result is a long long, so whole numbers beyond its range count as refused, although Python
// itself has no such limit.
struct IntCase {
    const char16_t *text;
    std::optional<long long> expected;
};

struct ReprCase {
    double value;
    const char *text;
};

} // namespace

TEST(Model_PythonNumbers, ParseFloatFollowsPythonFloatGrammar)
{
    const double inf = std::numeric_limits<double>::infinity();
    // An underscore is accepted only between two digits, so 1_000.000_5 and 1e1_0 parse but 1_.5
    // does not. Decimal digits of other scripts count by their value, while the fraction sign
    // U+00BD is no decimal digit. Too large a number becomes infinity and too small a one 0.0, not
    // a refusal. One literal is split after \x1c because the escape would otherwise take the
    // following 3 as another hex digit.
    const FloatCase cases[] = {
        {u"2.5", 2.5},
        {u"  2.5\t\n", 2.5},
        {u"\u3000-2.5\u2028", -2.5},
        {u"\x1c"
         u"3\x1f",
         3.0},
        {u"+3", 3.0},
        {u"1_000", 1000.0},
        {u"1_000.000_5", 1000.0005},
        {u"1e1_0", 1e10},
        {u"\u0661\u0662", 12.0},
        {u"\u0661.\u0665", 1.5},
        {u"1.", 1.0},
        {u".5", 0.5},
        {u"-.5e-3", -0.0005},
        {u"1E5", 1e5},
        {u"inf", inf},
        {u"Infinity", inf},
        {u"-iNF", -inf},
        {u"1e400", inf},
        {u"1e-400", 0.0},
        {u"0x10", std::nullopt},
        {u"1,5", std::nullopt},
        {u"1__0", std::nullopt},
        {u"_1", std::nullopt},
        {u"1_", std::nullopt},
        {u"1_.5", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u".", std::nullopt},
        {u"e5", std::nullopt},
        {u"1e", std::nullopt},
        {u"1 0", std::nullopt},
        {u"10s", std::nullopt},
        {u"infinit", std::nullopt},
        {u"+-1", std::nullopt},
        {u"\u00bd", std::nullopt},
        {u"abc", std::nullopt},
    };
    for (const FloatCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const auto got = py::parse_float(text);
        // Stops the test on a mismatch, so that when got holds a value below, the expected one
        // does too and can be dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << text.toStdString();
        if (got) {
            EXPECT_EQ(*got, *c.expected) << text.toStdString();
        }
    }
}

TEST(Model_PythonNumbers, ParseFloatReadsNanInAnyCase)
{
    // NaN is not equal to itself, so these texts can't go in the table above and need isnan.
    for (const char *t : {"nan", "NaN", "-nan", " +NAN "}) {
        const auto got = py::parse_float(QString::fromLatin1(t));
        ASSERT_TRUE(got.has_value()) << t;
        EXPECT_TRUE(std::isnan(*got)) << t;
    }
    EXPECT_FALSE(py::parse_float(QStringLiteral("nanx")).has_value());
}

TEST(Model_PythonNumbers, ParseIntFollowsPythonIntGrammar)
{
    // Leading zeros are fine, but a point or an exponent is not. One above the largest long long
    // must be refused and not wrap round. The smallest value comes from numeric_limits because its
    // digits without the sign don't fit in a long long literal.
    const IntCase cases[] = {
        {u"1_000", 1000},
        {u"\u0661\u0662", 12},
        {u" -007 ", -7},
        {u"+5", 5},
        {u"-0", 0},
        {u"9223372036854775807", 9223372036854775807LL},
        {u"-9223372036854775808", std::numeric_limits<long long>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"0x10", std::nullopt},
        {u"1,5", std::nullopt},
        {u"1__0", std::nullopt},
        {u"_1", std::nullopt},
        {u"1.0", std::nullopt},
        {u"1e3", std::nullopt},
        {u"", std::nullopt},
        {u"-", std::nullopt},
        {u"- 1", std::nullopt},
    };
    for (const IntCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // Compares the optionals whole: two empty ones are equal, and an empty one never equals a
        // number.
        EXPECT_EQ(py::parse_int(text), c.expected) << text.toStdString();
    }
}

TEST(Model_PythonNumbers, ReprFloatMatchesPythonRepr)
{
    // Python prints the shortest digits that read back as the same double, so 0.1 + 0.2 needs 17
    // of them and 0.028 only two. Plain notation runs from 0.0001 to just below 1e16; outside that
    // an exponent of at least two digits is used. Comparing text also tells -0.0 from 0.0 and lets
    // NaN be checked.
    const ReprCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.028, "0.028"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {0.00001, "1e-05"},
        {2.5e-07, "2.5e-07"},
        {100000.0, "100000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e100, "1e+100"},
        {0.3333333333333333, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-12.5, "-12.5"},
        {123456789.125, "123456789.125"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const ReprCase &c : cases)
        EXPECT_EQ(py::repr_float(c.value).toStdString(), c.text);
    EXPECT_EQ(py::repr_int(-42).toStdString(), "-42");
}

TEST(Model_PythonNumbers, RoundingGoesToEvenNeighbour)
{
    // A tie goes to the even neighbour: 1062.5 goes down to 1062, but 1187.5 goes up to 1188.
    EXPECT_EQ(py::round_to_int(1062.5), 1062);
    EXPECT_EQ(py::round_to_int(1187.5), 1188);
    EXPECT_EQ(py::round_to_int(12.5), 12);
    EXPECT_EQ(py::round_to_int(13.5), 14);
    EXPECT_EQ(py::round_to_int(-2.5), -2);
    // This is the largest double below 0.5. Adding 0.5 and cutting off the fraction would give 1,
    // because the sum itself rounds up to 1.0.
    EXPECT_EQ(py::round_to_int(0.49999999999999994), 0);
    // Converting NaN or a value beyond the integer range is undefined in C++, so both have to
    // throw before any cast.
    EXPECT_THROW(py::round_to_int(std::nan("")), std::exception);
    EXPECT_THROW(py::round_to_int(1e300), std::exception);

    EXPECT_EQ(py::round_half_even(2.5), 2.0);
    EXPECT_EQ(py::round_half_even(2.675, 2), 2.67); // exact binary value lies below the tie
    // 0.125 and 0.375 are exact in binary, so these are real ties and go to the even last digit, 2
    // and 8.
    EXPECT_EQ(py::round_half_even(0.125, 2), 0.12);
    EXPECT_EQ(py::round_half_even(0.375, 2), 0.38);
    // Negative digits round to tens or hundreds. 25.0 is a tie between 20 and 30 and takes the
    // even 2, while 25.5 lies above the tie and goes to 30.
    EXPECT_EQ(py::round_half_even(25.0, -1), 20.0);
    EXPECT_EQ(py::round_half_even(35.0, -1), 40.0);
    EXPECT_EQ(py::round_half_even(25.5, -1), 30.0);
    EXPECT_EQ(py::round_half_even(-150.0, -2), -200.0);
    EXPECT_EQ(py::round_half_even(4.0, -1), 0.0);
}

TEST(Model_PythonNumbers, FixedIsCorrectlyRoundedFromTheExactDouble)
{
    // Rounding works on the stored binary value: 0.0625 is an exact tie and gives 0.062, whereas
    // the double for 0.0005 lies slightly above its tie and gives 0.001. The sign survives a
    // result of zero, and 1e20 must print in full although it exceeds a 64-bit integer.
    const struct {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {0.0625, 3, "0.062"},   {0.0005, 3, "0.001"},
        {0.25, 3, "0.250"},     {0.1, 3, "0.100"},
        {2.675, 2, "2.67"},     {1.0, 6, "1.000000"},
        {-0.0004, 3, "-0.000"}, {1e20, 1, "100000000000000000000.0"},
        {2.5, 0, "2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(py::fixed(c.value, c.decimals).toStdString(), c.text);
}

TEST(Model_PythonNumbers, ClampKeepsPythonArgumentOrder)
{
    EXPECT_EQ(py::clamp(5.0, 0.0, 10.0), 5.0);
    EXPECT_EQ(py::clamp(-1.0, 0.0, 10.0), 0.0);
    EXPECT_EQ(py::clamp(11.0, 0.0, 10.0), 10.0);
    // Python's min and max keep their first argument when a comparison is false. NaN against the
    // upper bound therefore yields 10.0, and swapping the arguments would let NaN through.
    EXPECT_EQ(py::clamp(std::nan(""), 0.0, 10.0), 10.0);
    const double neg_zero = py::clamp(-0.0, 0.0, 10.0);
    EXPECT_EQ(neg_zero, 0.0);
    // 0.0 and -0.0 compare equal, so only the sign bit shows that the bound was returned and not
    // the input.
    EXPECT_FALSE(std::signbit(neg_zero));
    // lo above hi: hi is taken first, then lo wins.
    EXPECT_EQ(py::clamp(5.0, 8.0, 2.0), 8.0);
}

TEST(Model_PythonText, WhiteSpaceIsPythonsSet)
{
    // The set includes the separators \x1c to \x1f and \x85, which the C function isspace does not
    // accept in the default locale.
    for (char32_t c : {U'\t',     U'\n',     U'\v',     U'\f',     U'\r',     U'\x1c',   U'\x1d',
                       U'\x1e',   U'\x1f',   U' ',      U'\x85',   U'\xa0',   U'\u1680', U'\u2000',
                       U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'})
        EXPECT_TRUE(py::is_space(c)) << static_cast<unsigned>(c);
    // The zero-width characters U+200B and U+FEFF and the Mongolian separator U+180E look like
    // spacing but must not be stripped.
    for (char32_t c : {U'a', U'_', U'\u200b', U'\u180e', U'\ufeff', U'\x00', U'\x1b'})
        EXPECT_FALSE(py::is_space(c)) << static_cast<unsigned>(c);

    // Mixes several kinds of white space at both ends; the space between a and b must survive all
    // three strips.
    const QString s = QString::fromUtf16(u"\x1f\u3000 a b\u2029\x85");
    EXPECT_EQ(py::strip(s), QStringLiteral("a b"));
    EXPECT_EQ(py::lstrip(s), QString::fromUtf16(u"a b\u2029\x85"));
    EXPECT_EQ(py::rstrip(s), QString::fromUtf16(u"\x1f\u3000 a b"));
    EXPECT_EQ(py::strip(QStringLiteral(" \t ")), QString());
}

TEST(Model_PythonText, CaseMappingsAreFull)
{
    // One character can become two, as sharp s becomes ss, so the result may be longer than the
    // input. Folding also sends both small sigmas to the same letter, which lower() does not.
    EXPECT_EQ(py::casefold(QString::fromUtf16(u"Stra\u00dfe")), QStringLiteral("strasse"));
    EXPECT_EQ(py::casefold(QString::fromUtf16(u"\u0130")), QString::fromUtf16(u"i\u0307"));
    EXPECT_EQ(py::casefold(QString::fromUtf16(u"\u03a3\u03c2")),
              QString::fromUtf16(u"\u03c3\u03c3"));
    EXPECT_EQ(py::lower(QString::fromUtf16(u"\u0130")), QString::fromUtf16(u"i\u0307"));
    // A capital sigma at the end of a word becomes the final form U+03C2; the one standing alone
    // after the space has no letter before it and becomes U+03C3.
    EXPECT_EQ(py::lower(QString::fromUtf16(u"\u039f\u0394\u039f\u03a3 \u03a3")),
              QString::fromUtf16(u"\u03bf\u03b4\u03bf\u03c2 \u03c3"));
    EXPECT_EQ(py::lower(QStringLiteral("ABC def")), QStringLiteral("abc def"));
    EXPECT_EQ(py::nfkc(QString::fromUtf16(u"\ufb01 \u2460 \uff21")), QStringLiteral("fi 1 A"));
    EXPECT_EQ(py::nfkc(QString::fromUtf16(u"e\u0301")), QString::fromUtf16(u"\u00e9"));
    EXPECT_EQ(py::casefold(QString()), QString());
}

TEST(Model_PythonText, TitleCasesAfterEveryUncasedCharacter)
{
    // A letter counts as the start of a word after anything without case, including an apostrophe,
    // a digit or an underscore, hence They'Re and 3Rd. The digraph U+01C6 has its own title form
    // U+01C5, which differs from its capital, so upper-casing the first letter is not enough.
    const struct {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"haitian creole", u"Haitian Creole"},
        {u"pt-br", u"Pt-Br"},
        {u"xx", u"Xx"},
        {u"they're bill's", u"They'Re Bill'S"},
        {u"hello_world 3rd", u"Hello_World 3Rd"},
        {u"HELLO wORLD", u"Hello World"},
        {u"\u00dfa", u"Ssa"},
        {u"\u01c6ungla", u"\u01c5ungla"},
        {u"\u03a3\u0391\u03a3 \u03a3", u"\u03a3\u03b1\u03c2 \u03a3"},
        {u"", u""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(py::title(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
    }
}

TEST(Model_PythonText, SplitlinesUsesPythonBoundaries)
{
    // Each break that Python knows stands between two letters, and \r\n counts as one break. \x1f
    // is white space but no line break, so l and m stay together. The letters after the hex
    // escapes lie beyond f, otherwise they would be read as part of the escape.
    const QString text =
        QString::fromUtf16(u"a\nb\r\nc\rd\ve\ff\x1cg\x1dh\x1ei\x85j\u2028k\u2029l\x1fm");
    const QStringList lines = py::splitlines(text);
    const QStringList expected = {"a", "b", "c", "d", "e", "f",
                                  "g", "h", "i", "j", "k", QString::fromUtf16(u"l\x1fm")};
    EXPECT_EQ(lines, expected);

    // Empty text has no lines, and a break at the very end adds no empty line after it, but an
    // empty line between two breaks is kept.
    EXPECT_EQ(py::splitlines(QString()), QStringList());
    EXPECT_EQ(py::splitlines(QStringLiteral("a\n")), QStringList({"a"}));
    EXPECT_EQ(py::splitlines(QStringLiteral("a\n\nb")), QStringList({"a", "", "b"}));
    EXPECT_EQ(py::splitlines(QStringLiteral("\n")), QStringList({""}));
    // With true the breaks stay on their lines. The \r after \r\n is a break of its own, so the
    // middle line is just "\r".
    EXPECT_EQ(py::splitlines(QStringLiteral("a\r\n\rb"), true), QStringList({"a\r\n", "\r", "b"}));
}
