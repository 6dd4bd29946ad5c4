// The picker cache key and record, the best embedded track, the refill, the
// user's choice and the automatic choice.

#include "intake_world.h"

#include <QComboBox>
#include <QDir>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Checks how picker records are keyed, stored, ranked, shown and chosen from, using records built
// by hand. Data runs from a media file to its cache key, from the key to a record of sidecar paths
// and track maps, from there into the combo box, and from the chosen entry to a subtitle load. A
// media file must be in its final state before its record is stored, because its time, size and
// sidecars are part of the key. Loads and scans end in the event loop, so tests look at the state
// right after a call and again after pumping.
QVariantMap track(const QString &path, const QString &codec, int def, const QString &lang,
                  int forced, const QVariant &index)
{
    QVariantMap m;
    m.insert("label", "Track " + index.toString());
    m.insert("data", path);
    m.insert("path", path);
    m.insert("selectable", true);
    m.insert("codec_name", codec);
    m.insert("default", def);
    m.insert("language", lang);
    m.insert("forced", forced);
    // An invalid index leaves the key out of the map altogether, which is how a ranking case gets
    // a track without one.
    if (index.isValid())
        m.insert("stream_index", index);
    return m;
}

// An entry that can be listed but not used: it has no "path", its "data" is a marker with the
// track number, and it is not selectable.
QVariantMap image_track(int index)
{
    QVariantMap m;
    m.insert("label", QString("Track %1 (image)").arg(index));
    m.insert("data", QString("embedded-unsupported:%1").arg(index));
    m.insert("selectable", false);
    return m;
}

} // namespace

TEST(Intake_PickerKey, FieldsWithAndWithoutSidecarsAndForAMissingMedia)
{
    IntakeWorld world;
    const QString media = world.touch("in/Clip.mp4", "12345");
    // 1700000000123456789 (Windows: 1700000000123456700).
    const QString media_time = QString::number(set_mtime_ns(media, 1700000000, 123456789));
    const QString media_key = MediaIntake::_normalized_path_for_compare(media);
    // The fields are the normalized path, the time in nanoseconds, the size and the sidecars:
    // "12345" gives the 5. The time is the one set_mtime_ns returned, since a file system may
    // store it more coarsely than asked.
    EXPECT_EQ(MediaIntake::_subtitle_picker_cache_key(media),
              media_key + "|" + media_time + "|5|no-sidecars");

    // A sidecar replaces the last field with its own path, time and size, here 2 bytes for "1\n".
    // A later edit of the subtitle therefore changes the media's key too.
    const QString sidecar = world.touch("in/Clip.en.srt", "1\n");
    const QString sidecar_time = QString::number(set_mtime_ns(sidecar, 1700000001, 7));
    EXPECT_EQ(MediaIntake::_subtitle_picker_cache_key(media),
              media_key + "|" + media_time + "|5|" +
                  MediaIntake::_normalized_path_for_compare(sidecar) + "|" + sidecar_time + "|2");

    const QString missing = world.dir.file("in/gone.mp4");
    // For a media that does not exist, time and size are left out rather than written as zero.
    EXPECT_EQ(MediaIntake::_subtitle_picker_cache_key(missing),
              MediaIntake::_normalized_path_for_compare(missing) + "|no-sidecars");
}

TEST(Intake_PickerCache, StoreKeepsPathsAndMapsAndLookupsKeepTheRecord)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString media = world.touch("Clip.mp4");
    // Storing filters the input: the blank path is dropped from the candidates, and the number and
    // the text are dropped from the embedded items because they are not maps.
    in._store_prefetched_subtitle_picker_data(media, {"/x/a.srt", "  "},
                                              {image_track(3), QVariant(5), QVariant("text")});
    const auto peek = in._peek_prefetched_subtitle_picker_data(media);
    ASSERT_TRUE(peek);
    EXPECT_EQ(peek->value("external_candidates").toList(), (QVariantList{"/x/a.srt"}));
    EXPECT_EQ(peek->value("embedded_items").toList().size(), 1);
    // Taking a record does not remove it: the second call returns the same data and the cache
    // still holds one entry.
    EXPECT_EQ(in._take_prefetched_subtitle_picker_data(media), peek);
    EXPECT_EQ(in._take_prefetched_subtitle_picker_data(media), peek);
    EXPECT_EQ(world.s()._prefetched_subtitle_picker_data.size(), 1);

    // A new time stamp or a new sidecar makes the record unreachable.
    set_mtime_ns(media, 1600000000, 1);
    EXPECT_FALSE(in._peek_prefetched_subtitle_picker_data(media));
    // Stored again under the new key, so that the sidecar added next is the only reason for the
    // following miss.
    in._store_prefetched_subtitle_picker_data(media, {}, {});
    ASSERT_TRUE(in._peek_prefetched_subtitle_picker_data(media));
    world.touch("Clip.srt");
    EXPECT_FALSE(in._peek_prefetched_subtitle_picker_data(media));
}

TEST(Intake_BestEmbedded, Ranking)
{
    TempDir dir;
    // Both files have to exist, since a winner whose file is gone is not returned.
    const QString a = dir.write("a.embedded-track1.srt", "x");
    const QString b = dir.write("b.embedded-track2.srt", "x");
    struct Case
    {
        const char *what;
        QVariantMap first;
        QVariantMap second;
        QString winner;
    };
    // The rows go down the ranking: text codec before image codec, then the default flag, forced,
    // English, and the lower stream index. The expected winner stands second in all rows but the
    // last, so simply taking the first item would fail. In the second row the loser is English and
    // has the lower index, 2 against 5, yet default decides.
    const std::vector<Case> cases = {
        {"ASS beats PGS whatever the flags", track(a, "hdmv_pgs_subtitle", 1, "eng", 0, 2),
         track(b, "ass", 0, "fre", 1, 5), b},
        {"default beats English", track(a, "subrip", 0, "eng", 0, 2),
         track(b, "subrip", 1, "fre", 0, 5), b},
        {"forced default beats plain", track(a, "subrip", 0, "fre", 0, 2),
         track(b, "subrip", 1, "fre", 1, 5), b},
        {"English beats others", track(a, "subrip", 0, "ger", 0, 2),
         track(b, "subrip", 0, " English ", 0, 5), b},
        {"lower index wins", track(a, "subrip", 0, "eng", 0, 7), track(b, "subrip", 0, "eng", 0, 3),
         b},
        {"missing index counts as 9999", track(a, "subrip", 0, "eng", 0, QVariant()),
         track(b, "subrip", 0, "eng", 0, 9998), b},
        {"equal tuples: the earlier", track(a, "subrip", 0, "eng", 0, 4),
         track(b, "subrip", 0, "eng", 0, 4), a},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MediaIntake::_best_embedded_subtitle_path_from_picker_items({c.first, c.second}),
                  c.winner)
            << c.what;

    // Items that are not maps, not selectable or without a path never win.
    QVariantMap unselectable = track(a, "subrip", 1, "eng", 0, 0);
    // Default, English and index 0 would make this track win if the selectable flag were not
    // looked at; the same goes for the one without a path.
    unselectable.insert("selectable", false);
    QVariantMap no_path = track(a, "subrip", 1, "eng", 0, 0);
    no_path.insert("path", QVariant());
    EXPECT_EQ(MediaIntake::_best_embedded_subtitle_path_from_picker_items(
                  {QVariant(3), unselectable, no_path, image_track(1)}),
              std::nullopt);

    // A deleted winner gives none, though another usable track exists.
    const QString c_path = dir.write("c.embedded-track3.srt", "x");
    // This track outranks the other by its default flag and language. Existence is checked on the
    // winner after the ranking, not used to sort out items before it, so the second track does not
    // step in.
    QFile::remove(c_path);
    EXPECT_EQ(MediaIntake::_best_embedded_subtitle_path_from_picker_items(
                  {track(c_path, "ass", 1, "eng", 0, 1), track(a, "subrip", 0, "fre", 0, 2)}),
              std::nullopt);
}

TEST(Intake_Picker, OneSidecarStaysHiddenAndIsTheCandidate)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString media = world.touch("Clip.mp4");
    const QString srt = world.touch("Clip.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    in._store_prefetched_subtitle_picker_data(media, {srt}, {});
    // The call both fills the combo box and returns the usable paths.
    EXPECT_EQ(in._refresh_subtitle_picker_for_video(media), (QStringList{srt}));
    QComboBox *pick = world.c().in_subtitle_pick;
    EXPECT_EQ(pick->count(), 1);
    // A single entry offers no choice, so the box is filled but hidden. isVisibleTo() asks whether
    // it would show along with its window; isVisible() would also be false just because the window
    // is not shown.
    EXPECT_FALSE(pick->isVisibleTo(&world.w()));
    EXPECT_EQ(pick->itemText(0), "Clip.srt");
    // Records whose list the box holds; a choice made for another media is ignored on that ground.
    EXPECT_EQ(world.s()._subtitle_selector_for_video, media);
}

TEST(Intake_Picker, RefillListsEverythingAndSelectsTheGivenPath)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString media = world.touch("Clip.mkv");
    const QString sidecar = world.touch("Clip.srt");
    const QString extracted = world.touch("x/Clip.embedded-track2.srt");
    in._store_prefetched_subtitle_picker_data(
        media, {sidecar}, {track(extracted, "subrip", 0, "eng", 0, 2), image_track(3)});
    const QStringList candidates = in._refresh_subtitle_picker_for_video(media, extracted);
    // The image track gets a row in the box, making three, but is no candidate, so only two paths
    // come back. Sidecars come before embedded tracks, which puts the extracted file at index 1.
    EXPECT_EQ(candidates, (QStringList{sidecar, extracted}));
    QComboBox *pick = world.c().in_subtitle_pick;
    ASSERT_EQ(pick->count(), 3);
    EXPECT_TRUE(pick->isVisibleTo(&world.w()));
    EXPECT_EQ(pick->currentIndex(), 1);
    EXPECT_EQ(pick->itemText(2), "Track 3 (image)");
    // A selected path that is not listed leaves the first entry current.
    in._refresh_subtitle_picker_for_video(media, QString("/elsewhere.srt"));
    EXPECT_EQ(pick->currentIndex(), 0);
    // Refilling moves the current entry, but that must not count as a choice and start a load.
    EXPECT_FALSE(world.s()._loading_srt);
}

TEST(Intake_Picker, ImageTrackRefusedAndOtherMediasListIgnored)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString media = world.touch("Clip.mkv");
    const QString sidecar = world.touch("Clip.srt");
    in._store_prefetched_subtitle_picker_data(media, {sidecar}, {image_track(4)});
    // Makes the sidecar the subtitle in use, so the refusal below can be seen to leave it alone.
    world.s().video_path = media;
    world.s()._srt_source_path = sidecar;
    in._refresh_subtitle_picker_for_video(media, sidecar);
    QComboBox *pick = world.c().in_subtitle_pick;
    pick->setCurrentIndex(1);
    EXPECT_EQ(world.status(),
              "This embedded subtitle track is image-based and cannot be used as text subtitles.");
    // The box stays on the refused entry while the subtitle in use is still the sidecar, so the
    // current row does not tell which subtitle is loaded.
    EXPECT_EQ(pick->currentIndex(), 1);
    EXPECT_EQ(world.s()._srt_source_path, sidecar);
    EXPECT_FALSE(world.s()._loading_srt);

    // The entry in use loads nothing.
    world.w().statusBar()->clearMessage();
    // The cleared status bar must stay empty: going back to the loaded sidecar gives neither a
    // load nor a message.
    pick->setCurrentIndex(0);
    EXPECT_FALSE(world.s()._loading_srt);
    EXPECT_EQ(world.status(), "");

    // While the picker shows another media's list, a choice does nothing.
    world.s().video_path = world.touch("Other.mkv");
    // The box was not refilled and still holds the list of Clip.mkv. The same image entry gave a
    // message before, so silence here shows that the choice was dropped early.
    pick->setCurrentIndex(1);
    EXPECT_EQ(world.status(), "");
}

TEST(Intake_AutoChoice, ExplicitChoiceWhoseFileIsGoneStopsSilently)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString media = world.touch("Clip.mp4");
    const QString sidecar = world.touch("Clip.srt");
    in._store_prefetched_subtitle_picker_data(media, {sidecar}, {});
    world.s().video_path = media;
    // The explicit choice is stored under the media path and points to a file that was never
    // created.
    world.s()._explicit_srt_by_video.insert(media, world.dir.file("gone.srt"));
    in._auto_select_srt_for_video(media);
    EXPECT_FALSE(world.s()._loading_srt);
    // The box is still empty, so the call stopped before the refill and did not fall back to the
    // sidecar, though a record for it was at hand.
    EXPECT_EQ(world.c().in_subtitle_pick->count(), 0);
}

TEST(Intake_AutoChoice, FirstSidecarBeforeEmbeddedAndNothingTwice)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString media = world.touch("Clip.mkv");
    const QString sidecar = world.touch("Clip.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    const QString extracted = world.touch("x/Clip.embedded-track2.srt");
    // The embedded track is default and English, the best flags it could have, and the sidecar
    // must still come first.
    in._store_prefetched_subtitle_picker_data(media, {sidecar},
                                              {track(extracted, "subrip", 1, "eng", 0, 2)});
    world.s().video_path = media;
    in._auto_select_srt_for_video(media);
    // The flag and the label are set within the call itself, before any event is pumped; the
    // source path is checked only after the load has ended.
    EXPECT_TRUE(world.s()._loading_srt);
    EXPECT_EQ(world.subs_label(), "Subs:  " + QDir::toNativeSeparators(sidecar));
    // Automatic, not recorded as the user's choice.
    EXPECT_FALSE(world.s()._explicit_srt_by_video.contains(media));
    ASSERT_TRUE(pump_until([&] { return !world.s()._loading_srt; }));
    EXPECT_EQ(world.s()._srt_source_path, sidecar);
    // The sidecar is now the subtitle in use, so choosing again must not load it a second time.
    in._auto_select_srt_for_video(media);
    EXPECT_FALSE(world.s()._loading_srt);
}

TEST(Intake_AutoChoice, NoRecordRequestsAScanAndLoadsNothingYet)
{
    IntakeWorld world;
    const QString media = world.touch("Clip.mp4");
    // The sidecar lies on disk but no record names it. The automatic choice works from the record,
    // so it can only ask for a scan.
    world.touch("Clip.srt");
    world.s().video_path = media;
    world.intake()._auto_select_srt_for_video(media);
    EXPECT_TRUE(world.s()._loading_subtitle_picker);
    EXPECT_FALSE(world.s()._loading_srt);
    // Waits for the scan to end, so that it is not still running when the world is destroyed.
    ASSERT_TRUE(pump_until([&] { return !world.s()._loading_subtitle_picker; }));
}

TEST(Intake_PickerKey, WindowsRuleFoldsEveryPathOfTheKey)
{
    IntakeWorld world;
    const QString media = world.touch("Media/Clip.mp4", "123");
    const QString sidecar = world.touch("Media/Clip.en.srt", "1");
    const QString media_time = QString::number(set_mtime_ns(media, 1700000000, 500));
    const QString sidecar_time = QString::number(set_mtime_ns(sidecar, 1700000000, 600));
    // The expected folder is folded by hand, and the rule is passed explicitly so that this runs
    // on other platforms too. Only the text of the key is folded: the sizes 3 and 1 still have to
    // be read from the files under their real spelling, which matters where case counts.
    QString folder = world.dir.file("Media").toLower();
    folder.replace(u'/', u'\\');
    EXPECT_EQ(MediaIntake::_subtitle_picker_cache_key(media, PathRule::Windows),
              folder + "\\clip.mp4|" + media_time + "|3|" + folder + "\\clip.en.srt|" +
                  sidecar_time + "|1");
}
