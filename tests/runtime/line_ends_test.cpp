// Text written in the platform's line ends, as a text-mode write does it.

#include "runtime/file_writes.h"

#include <gtest/gtest.h>

using namespace purlo;

TEST(Runtime_LineEnds, EveryLineFeedBecomesCrLfAsATextModeWriteMakesIt)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"no line end", "no line end"},
        {"a\n", "a\r\n"},
        {"\n---\nm\n", "\r\n---\r\nm\r\n"},
        {"a\n\nb", "a\r\n\r\nb"},
        // A CR already there is kept and gets its own CR LF after it.
        {"a\r\n", "a\r\r\n"},
        {"lone\rcr", "lone\rcr"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(crlf_line_ends(QByteArray(c.in)), QByteArray(c.out)) << c.in;
}

TEST(Runtime_LineEnds, ThePlatformsOwnForm)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(platform_line_ends("x\ny\n"), QByteArray("x\r\ny\r\n"));
#else
    EXPECT_EQ(platform_line_ends("x\ny\n"), QByteArray("x\ny\n"));
#endif
}
