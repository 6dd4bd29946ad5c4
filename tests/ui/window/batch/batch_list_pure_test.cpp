// The batch list's row model and automatic choices over plain values.

#include "ui/window/batch/batch_list.h"
#include "ui/window/batch/batch_list_choices.h"

#include "temp_dir.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace purlo;

namespace {

// Expected texts pass their paths through this because the list shows sources with the platform's
// separators: "/m/a.mkv" becomes "\m\a.mkv" on Windows and stays as it is elsewhere. An
// expectation written with plain slashes would fail there.
QString native(const char *path)
{
    return QDir::toNativeSeparators(QString::fromUtf8(path));
}

// A payload is a positional list: media, subtitle, then optionally the audio track, the output
// media and the output subtitle. Media and subtitle are required, so a one-entry list, a bare
// string and an empty variant give no job.
TEST(BatchRowsPure, JobsFromPayloads)
{
    struct Case
    {
        QVariant payload;
        bool formed;
        int track;
        std::optional<QString> out_video, out_srt;
    };
    // The optional slots are forgiving: the track "two" reads as 0, blank outputs become nullopt,
    // and "  /o/a.mkv " is trimmed to "/o/a.mkv".
    const QList<Case> cases{
        {QVariantList{"/m/a.mkv", "/m/a.srt"}, true, 0, {}, {}},
        {QStringList{"/m/a.mkv", "/m/a.srt"}, true, 0, {}, {}},
        {QVariantList{"/m/a.mkv", "/m/a.srt", "two"}, true, 0, {}, {}},
        {QVariantList{"/m/a.mkv", "/m/a.srt", 3, "  ", ""}, true, 3, {}, {}},
        {QVariantList{"/m/a.mkv", "/m/a.srt", 2, "  /o/a.mkv ", " /o/a.srt"}, true, 2,
         QString("/o/a.mkv"), QString("/o/a.srt")},
        {QVariantList{"/m/a.mkv"}, false, 0, {}, {}},
        {QVariant(QString("/m/a.mkv")), false, 0, {}, {}},
        {QVariant(), false, 0, {}, {}},
    };
    for (const Case &c : cases) {
        const auto job = BatchList::_batch_job_from_payload(c.payload);
        ASSERT_EQ(job.has_value(), c.formed) << c.payload.toString().toStdString();
        // Job and key must accept the same payloads; otherwise a row could have a job and no place
        // in the index, or the reverse.
        EXPECT_EQ(BatchList::_batch_item_key_from_payload(c.payload).has_value(), c.formed);
        if (!job)
            continue;
        EXPECT_EQ(job->video, "/m/a.mkv");
        EXPECT_EQ(job->srt, "/m/a.srt");
        EXPECT_EQ(job->audio_track_index, c.track);
        EXPECT_EQ(job->out_video, c.out_video);
        EXPECT_EQ(job->out_srt, c.out_srt);
        EXPECT_EQ(std::get<2>(*BatchList::_batch_item_key_from_payload(c.payload)), c.track);
    }
}

// Two spellings of one file must give equal keys, or the same pair could be added twice. The path
// rule is passed in, so both platforms' behaviour is tested on either one.
TEST(BatchRowsPure, KeysFoldLetterCaseAndSlashesTheWindowsWay)
{
    const auto a =
        BatchList::_batch_item_key("C:/Media/Film.MKV", "C:/Media/film.srt", 1, PathRule::Windows);
    const auto b = BatchList::_batch_item_key("c:\\media\\film.mkv", "C:\\MEDIA\\FILM.SRT", 1,
                                              PathRule::Windows);
    const auto c = BatchList::_batch_item_key("c:\\media\\film.mkv", "C:\\MEDIA\\FILM.SRT", 2,
                                              PathRule::Windows);
    EXPECT_EQ(a, b);
    // The track is part of the key, so one media and subtitle pair may stand in the list once for
    // each audio track.
    EXPECT_NE(a, c);
    // A track that is no number counts as 0 in the key, as it does in the job made from a payload.
    EXPECT_EQ(std::get<2>(BatchList::_batch_item_key("/a.mkv", "/a.srt", "x")), 0);
    // On Linux case is kept.
    EXPECT_NE(BatchList::_batch_item_key("/m/A.mkv", "/m/a.srt", 0, PathRule::Posix),
              BatchList::_batch_item_key("/m/a.mkv", "/m/a.srt", 0, PathRule::Posix));
    // Paths are cleaned under the Posix rule as well: "/m/x/../a.mkv" and "/m//a.srt" shrink to
    // "/m/a.mkv" and "/m/a.srt" before they are compared.
    EXPECT_EQ(BatchList::_batch_item_key("/m/x/../a.mkv", "/m//a.srt", 0, PathRule::Posix),
              BatchList::_batch_item_key("/m/a.mkv", "/m/a.srt", 0, PathRule::Posix));
}

TEST(BatchRowsPure, Tooltips)
{
    // The sources are shown as the platform writes paths; outputs as given.
    const QString media = "Media:\n" + native("/m/a.mkv") + "\n\nSRT:\n" + native("/m/a.srt");
    EXPECT_EQ(BatchList::_batch_item_tooltip("/m/a.mkv", "/m/a.srt"),
              media + "\n\nAudio Track:\n0");
    EXPECT_EQ(BatchList::_batch_item_tooltip("/m/a.mkv", "/m/a.srt", 2, "/o/a.mkv", "/o/a.srt"),
              media +
                  "\n\nAudio Track:\n2\n\nOutput media:\n/o/a.mkv\n\nOutput subtitle:\n/o/a.srt");
    // An unusable track is treated differently from an absent one: "two" drops the whole Audio
    // Track section, while the empty string in the next case shows track 0. A blank output drops
    // its section too.
    EXPECT_EQ(BatchList::_batch_item_tooltip("/m/a.mkv", "/m/a.srt", "two", "  ", "/o/a.srt"),
              media + "\n\nOutput subtitle:\n/o/a.srt");
    EXPECT_EQ(BatchList::_batch_item_tooltip("/m/a.mkv", "/m/a.srt", QString(), "/o/a.mkv"),
              media + "\n\nAudio Track:\n0\n\nOutput media:\n/o/a.mkv");
}

// Extensions match without regard to case, so "B.MKV" is media. Each group keeps the order of the
// input, and the empty path lands in none of the three, not even among the others.
TEST(BatchRowsPure, SplitSupportedPaths)
{
    const auto [media, subs, other] = BatchList::_split_supported_paths(
        {"/m/a.srt", "/m/B.MKV", "/m/n.txt", QString(), "/m/c.vtt"});
    EXPECT_EQ(media, QStringList{"/m/B.MKV"});
    EXPECT_EQ(subs, (QStringList{"/m/a.srt", "/m/c.vtt"}));
    EXPECT_EQ(other, QStringList{"/m/n.txt"});
    const auto [m2, s2, o2] = BatchList::_split_supported_paths({});
    EXPECT_TRUE(m2.isEmpty() && s2.isEmpty() && o2.isEmpty());
}

// Text that does not parse gives an empty object instead of an error, so a typing slip in a test's
// JSON shows up as a missing row.
QJsonObject stream(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Four streams give two rows: the video stream is dropped, and so is the audio stream without an
// index, which could not be chosen later. The rows are ordered by index, so 1 comes before 3
// although 3 was given first.
TEST(BatchAudioChoice, LabelsAndRows)
{
    const auto rows = _audio_stream_rows_from_streams(
        {stream(R"({"index":3,"codec_type":"audio"})"),
         stream(R"({"index":0,"codec_type":"video","codec_name":"h264"})"),
         stream(R"({"index":1,"codec_type":"Audio","codec_name":" AAC ","channels":2,
                    "tags":{"language":"ENG","title":" Commentary "},"disposition":{"default":1}})"),
         stream(R"({"codec_type":"audio"})")});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("index").toInt(), 1);
    // Codec and language are trimmed or lowercased for comparing, so " AAC " reads "aac" and "ENG"
    // reads "eng". The title is for display: it is trimmed but keeps its capitals.
    EXPECT_EQ(rows[0].value("codec_name").toString(), "aac");
    EXPECT_EQ(rows[0].value("language").toString(), "eng");
    EXPECT_EQ(rows[0].value("title").toString(), "Commentary");
    EXPECT_EQ(rows[0].value("default").toInt(), 1);
    const auto items = _audio_choice_items_from_rows(rows);
    EXPECT_EQ(items[0].value("label").toString(), "Track 1 (eng, aac, 2ch) - Commentary");
    EXPECT_EQ(items[1].value("label").toString(), "Track 3 (und, audio)");
    EXPECT_TRUE(_audio_choice_items_from_rows({}).isEmpty());
}

// Builds the choice through the same function the labels test checks, so the default-track cases
// see its real keys and label. One row goes in, so first() has an item to return.
QVariantMap audio(int index, const QString &lang, int def, const QString &title = {})
{
    const auto items = _audio_choice_items_from_rows({{{"index", index},
                                                       {"language", lang},
                                                       {"default", def},
                                                       {"title", title},
                                                       {"codec_name", "aac"},
                                                       {"channels", 2}}});
    return items.first();
}

TEST(BatchAudioChoice, DefaultTrack)
{
    struct Case
    {
        QVariantList choices;
        int expected;
    };
    // English outranks the default flag: French marked default loses to plain English. Among
    // English tracks the default flag decides, then the lower index. With no language the title is
    // read, where "English commentary" counts and "Englisch" does not. The result is the stream's
    // own index, not its place in the list, and 0 when no entry is usable.
    const QList<Case> cases{
        {{}, 0},
        {{QString("x"), 5}, 0},
        {{audio(1, "fre", 1), audio(2, "eng", 0)}, 2},
        {{audio(1, "eng", 0), audio(2, "eng", 1)}, 2},
        {{audio(2, "eng", 0), audio(1, "eng", 0)}, 1},
        {{audio(1, "", 0, "Englisch"), audio(2, "", 0, "English commentary")}, 2},
        {{audio(4, "fre", 0), audio(3, "ger", 0)}, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_choose_default_audio_index(c.choices), c.expected);
}

TEST(BatchAudioChoice, SafeIntAndEnglishRank)
{
    EXPECT_EQ(_safe_int(QString("12")), 12);
    EXPECT_EQ(_safe_int(QString(" -3 ")), -3);
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. QVariant's own toInt() would
    // round 2.9 to 3.
    EXPECT_EQ(_safe_int(2.9), 2);
    EXPECT_EQ(_safe_int(-2.9), -2);
    EXPECT_EQ(_safe_int(true), 1);
    // Text must be a whole number. "1.5" is not cut to 1 but gives the caller's fallback, as a
    // list does.
    EXPECT_EQ(_safe_int(QString("1.5"), 9999), 9999);
    EXPECT_EQ(_safe_int(QVariant(), 0), 0);
    EXPECT_EQ(_safe_int(QVariantList{1}, 7), 7);

    // Rank 0 means English and 1 means not, so a smaller rank sorts first. "en", "eng" and
    // "english" count only as whole words: "en-US" and "movie.en" pass, "enable" and
    // "britishenglish" do not. One matching value is enough. In the last case the accented letter
    // before "en" ends the word, so "en" stands alone.
    const QList<std::pair<QVariantList, int>> ranks{
        {{}, 1},
        {{QVariant(), QString(), 0, false}, 1},
        {{QString("ENG")}, 0},
        {{QString("enable")}, 1},
        {{QString("English (SDH)")}, 0},
        {{QString("en-US")}, 0},
        {{QString("en_us")}, 0},
        {{QString("movie.en")}, 0},
        {{QString("engl")}, 1},
        {{QString("enm")}, 1},
        {{QString("Englisch")}, 1},
        {{QString("britishenglish")}, 1},
        {{QString("fre"), QString("x"), QString("Track 1 (und, eng)")}, 0},
        {{QString("fran\u00e7ais\u00e9en")}, 0},
    };
    // The message names the case by its last value; the empty list is handled apart because last()
    // needs an element.
    for (const auto &[values, rank] : ranks)
        EXPECT_EQ(_english_rank_from_values(values), rank)
            << (values.isEmpty() ? std::string() : values.last().toString().toStdString());
}

QVariantMap track(int stream, const QString &lang, int def, int forced, const QString &codec,
                  const QString &path)
{
    return {{"selectable", true},     {"path", path},      {"language", lang},
            {"default", def},         {"forced", forced},  {"codec_name", codec},
            {"stream_index", stream}, {"label", QString()}};
}

TEST(BatchSubtitleChoice, Ranking)
{
    const QString v = "/m/Movie.mkv";
    // A path already chosen for the video wins outright, although it is in neither candidate list
    // and an English default track is on offer.
    EXPECT_EQ(_choose_default_subtitle_path(v, QString("/gone.srt"), {"/m/Movie.srt"},
                                            {track(2, "eng", 1, 0, "subrip", "/t/e.srt")}),
              "/gone.srt");
    EXPECT_EQ(_choose_default_subtitle_path(v, std::nullopt, {}, {}), std::nullopt);
    // A selectable track with an empty path has no file to load, so it is no candidate.
    EXPECT_EQ(_choose_default_subtitle_path(
                  v, std::nullopt, {},
                  {QVariantMap{{"selectable", true}, {"path", ""}, {"data", "embedded-failed:3"}}}),
              std::nullopt);
    struct Case
    {
        QStringList files;
        QVariantList tracks;
        QString expected;
    };
    // The cases run through the tie-breaks: English before an exact file name, srt before vtt in
    // either letter case, a file before a track when both are English, flagged before unflagged,
    // subrip before ass and PGS. English is looked for in the file name alone, so the folder
    // "/m/English" does not help. When nothing separates two tracks, the first one given wins.
    const QList<Case> cases{
        {{"/m/Movie.srt", "/m/Movie.en.srt"}, {}, "/m/Movie.en.srt"},
        {{"/m/Movie.en.vtt", "/m/Movie.en.srt"}, {}, "/m/Movie.en.srt"},
        {{"/m/Movie.en.vtt", "/m/Movie.en.SRT"}, {}, "/m/Movie.en.SRT"},
        {{"/m/Movie.en.srt"}, {track(2, "eng", 0, 0, "subrip", "/t/e.srt")}, "/m/Movie.en.srt"},
        {{"/m/Movie.srt"}, {track(2, "eng", 0, 0, "subrip", "/t/e.srt")}, "/t/e.srt"},
        {{"/m/English/Movie.srt"}, {track(2, "eng", 0, 0, "subrip", "/t/e.srt")}, "/t/e.srt"},
        {{},
         {track(3, "eng", 0, 0, "subrip", "/t/3.srt"), track(4, "eng", 1, 1, "subrip", "/t/4.srt")},
         "/t/4.srt"},
        {{},
         {track(3, "eng", 0, 0, "hdmv_pgs_subtitle", "/t/3.srt"),
          track(5, "eng", 0, 0, "ass", "/t/5.srt"), track(4, "eng", 0, 0, "subrip", "/t/4.srt")},
         "/t/4.srt"},
        {{},
         {QVariantMap{{"selectable", true}, {"path", "/t/a.srt"}},
          QVariantMap{{"selectable", true}, {"path", "/t/b.srt"}}},
         "/t/a.srt"},
        {{"/m/Film.srt", "/m/Movie_x.srt"}, {}, "/m/Movie_x.srt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_choose_default_subtitle_path(v, std::nullopt, c.files, c.tracks), c.expected)
            << c.expected.toStdString();
}

TEST(BatchSubtitleChoice, MatchRank)
{
    // Rank 0 is the same name apart from case and extension, 1 is the media's name followed by a
    // separator and more, and 2 is no match. "MovieEN" gets 2 because nothing divides the name
    // from the suffix.
    const QList<std::pair<QString, int>> cases{{"Movie.srt", 0},     {"MOVIE.vtt", 0},
                                               {"Movie.en.srt", 1},  {"Movie.en.forced.srt", 1},
                                               {"Movie_eng.srt", 1}, {"Movie - English.srt", 1},
                                               {"Movie (2).srt", 1}, {"Movie[en].ass", 1},
                                               {"MovieEN.srt", 2},   {"Film.srt", 2}};
    for (const auto &[name, rank] : cases)
        EXPECT_EQ(_subtitle_file_match_rank("/m/Movie.mkv", "/m/" + name), rank)
            << name.toStdString();
    // Names are compared by full case folding, where the sharp s equals "ss". Lowercasing alone
    // would leave the two names different.
    EXPECT_EQ(_subtitle_file_match_rank("/m/Stra\u00dfe.mkv", "/m/STRASSE.srt"), 0);
}

TEST(BatchSubtitleChoice, DedupeKeepsFirstSpellings)
{
    test::TempDir dir;
    const QString a = dir.write("a.srt", "1");
    // The same contents as a.srt on purpose: duplicates are judged by path, so b must survive.
    const QString b = dir.write("b.srt", "1");
    const QString old = QDir::currentPath();
    // The relative "a.srt" is resolved against the current folder, so that folder must be the
    // temporary one for it to match the first entry. It is a setting of the whole process and is
    // put back before the checks.
    QDir::setCurrent(dir.path());
    const QStringList out = _dedupe_subtitle_paths(
        {a, dir.file("A.SRT"), b, QString("a.srt"), QString("  ")}, PathRule::Windows);
    QDir::setCurrent(old);
    EXPECT_EQ(out, (QStringList{a, b}));
}

TEST(BatchFolderSummary, Lines)
{
    // The count of media without subtitles comes from the length of the list, here 2. The text is
    // rich text, so the ampersand in "a&b.mkv" must be escaped or it would be read as markup.
    EXPECT_EQ(_batch_folder_summary_lines(5, 1, {"/m/a&b.mkv", "/m/c.mkv"}, 1),
              "<b>Added:</b> 5<br><b>Already present:</b> 1<br><b>Skipped &mdash; no compatible "
              "subtitles found:</b> 2<br><b>Other skipped:</b> 1<br><br><b>Media skipped because "
              "no compatible subtitles were found (2):</b><br>1. " +
                  native("/m/a&amp;b.mkv") + "<br>2. " + native("/m/c.mkv"));
    // Negative counts show as 0. The first three lines stay even at zero, while "Other skipped"
    // and the list of media disappear.
    EXPECT_EQ(_batch_folder_summary_lines(-2, 0, {}, 0),
              "<b>Added:</b> 0<br><b>Already present:</b> 0<br><b>Skipped &mdash; no compatible "
              "subtitles found:</b> 0");
    EXPECT_EQ(_esc_html("<a&b>"), "&lt;a&amp;b&gt;");
}

} // namespace
