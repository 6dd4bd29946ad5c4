/*
 * Checks how the result of a speech child process is recovered from its text output. First the
 * payload behind the marker is cut out of whatever else was printed, then that JSON is turned into
 * words, languages and backend details. When there is no result to show, the tail of the output
 * serves instead. No process is started; the output is given as strings.
 */
#include "speech/child_protocol.h"
#include "speech/faster_whisper_run.h"

#include <gtest/gtest.h>

using namespace purlo;

TEST(Speech_ChildProtocol, MarkerPayload)
{
    struct Case
    {
        const char *name;
        QString output;
        bool anywhere;
        std::optional<QString> payload;
    };
    // A marker at the start of a line yields the rest of that line, trimmed, and the last such
    // line wins. With anywhere set, a marker in mid-line also counts and takes everything up to
    // the end of the output. An empty payload differs from none: a marker with nothing behind it
    // was still found.
    const std::vector<Case> cases{
        {"later marker line wins",
         "log\n__PURLO_JSON__{\"a\":1}\n__PURLO_JSON__ {\"b\":2} \nafter\n", false, "{\"b\":2}"},
        {"marker inside a line only with anywhere", "warn __PURLO_JSON__[1]\nmore\n", true,
         "[1]\nmore"},
        {"marker inside a line without anywhere", "warn __PURLO_JSON__[1]\n", false, std::nullopt},
        {"empty payload", "__PURLO_JSON__\n", false, ""},
        {"no marker", "Traceback\n", true, std::nullopt},
        // The scripts write JSON unescaped: a word holding U+2028, U+0085 or
        // FF must not cut the marker line.
        {"line separators inside the JSON",
         QString::fromUtf8("__PURLO_JSON__{\"words\":[{\"word\":\"a\u2028b\xc2\x85\x0c\"}]}\n"),
         false, QString::fromUtf8("{\"words\":[{\"word\":\"a\u2028b\xc2\x85\x0c\"}]}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_find_marker_payload(c.output, c.anywhere), c.payload);
    }
}

TEST(Speech_ChildProtocol, WordHoldingLineSeparatorKeepsEveryWord)
{
    const QString out = QString::fromUtf8(
        "__PURLO_JSON__{\"words\":[{\"word\":\"one\u2028two\",\"start\":0.5,\"end\":1.0},"
        "{\"word\":\"three\",\"start\":1.5,\"end\":2.0}],\"languages\":[\"en\"],\"backend\":{}}\n");
    const auto payload = _find_marker_payload(out, true);
    ASSERT_TRUE(payload);
    const auto items = _faster_whisper_items_from_payload(*payload);
    ASSERT_TRUE(items);
    // An ASSERT, because the items are indexed right below.
    ASSERT_EQ(items->word_items.size(), 2);
    EXPECT_EQ(items->word_items[0].toMap().value("word").toString(),
              QString::fromUtf8("one\u2028two"));
}

TEST(Speech_ChildProtocol, PayloadDocuments)
{
    // Entries of "words" that are not objects are dropped. Languages are lowercased but not made
    // unique, so "EN" and "en" give two; "mixed", empty and null are left out. From the backend
    // only the trimmed device remains, as the empty compute_type and the requested_device are not
    // carried over.
    const auto obj = _faster_whisper_items_from_payload(
        R"({"words":[{"word":"a"},3],"languages":["EN","mixed","",null,"en"],
            "backend":{"device":" cuda ","compute_type":"","requested_device":"cuda"}})");
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->word_items.size(), 1);
    EXPECT_EQ(obj->languages, (QStringList{"en", "en"}));
    EXPECT_EQ(obj->backend, (QVariantMap{{"device", "cuda"}}));

    // A bare list is read as the words alone, so there are no languages to report.
    const auto list = _faster_whisper_items_from_payload(R"([{"word":"a"},1,"x",{"word":"b"}])");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->word_items.size(), 2);
    EXPECT_TRUE(list->languages.isEmpty());

    // Empty text is a valid result without items, whereas broken JSON or a bare number gives no
    // result at all.
    EXPECT_TRUE(_faster_whisper_items_from_payload("")->empty());
    EXPECT_FALSE(_faster_whisper_items_from_payload("not json"));
    EXPECT_FALSE(_faster_whisper_items_from_payload("42"));
}

TEST(Speech_ChildProtocol, OutputTail)
{
    QString traceback;
    for (int i = 1; i <= 20; ++i)
        traceback += QStringLiteral("line %1\n").arg(i);
    // Of twenty lines the last six remain, without the final line break.
    EXPECT_EQ(_child_output_tail(traceback),
              "line 15\nline 16\nline 17\nline 18\nline 19\nline 20");
    const QString tail = _child_output_tail(QString(900, u'x'));
    // The last 800 characters plus the four of "... " in front.
    EXPECT_EQ(tail.size(), 804);
    EXPECT_TRUE(tail.startsWith("... x"));
    EXPECT_EQ(_child_output_tail("  \n "), "");
}
