// The ranges file: the exact text the writer makes, the reader's table of
// cases, and the dialogs around both.

#include "ranges_world.h"

#include "model/mask_payload.h"
#include "model/python_semantics.h"
#include "runtime/file_writes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Opens without text mode, so line ends come back as the bytes on disk, which the platform checks
// rely on. A file that can't be opened reads as empty, just like an empty file.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Fixes the text byte for byte. Times are cut to the millisecond, not rounded, so 9.9996 s is
// written 00:00:09.999, yet 1.005 s must not slip to 1.004. Numbers in the mask keep their form:
// 1.0 stays 1.0 and the small value becomes 5e-05.
TEST(Ranges_RangesFile, WriterTextIsExact)
{
    const QVariantMap mask{
        {"strokes", QVariantList{QVariant(QVariantList{QVariant(QVariantList{0.1, 0.25}),
                                                       QVariant(QVariantList{0.5, 1.0})})}},
        {"thickness_norm", 0.028}};
    // The explicit QVariant around each inner list matters most here, where the lists have one
    // element: without it the braces could be taken as a copy of the inner list, and a level of
    // nesting would be lost.
    const QVariantMap tiny{
        {"strokes", QVariantList{QVariant(QVariantList{QVariant(QVariantList{5e-05, 0.5})})}},
        {"thickness_norm", 0.028}};
    const QString text = RangeEditing::_ranges_file_text(
        QString("/v/clip.mp4"), {Range(1.001, 2.0), Range(1.005, 7.5), Range(9.9996, 10.5)},
        {Range(3.0, 4.5), Range(5, 6), Range(8, 9)}, {mask, {}, tiny});
    // The video line is for the user: the path in the system's own form.
    EXPECT_EQ(text, "# Purlo Ranges v3\n"
                    "# Cut: C# HH:MM:SS.mmm -> HH:MM:SS.mmm\n"
                    "# Mask: M# HH:MM:SS.mmm -> HH:MM:SS.mmm | mask={JSON}\n"
                    "# Video: " +
                        QDir::toNativeSeparators("/v/clip.mp4") +
                        "\n"
                        "C1 00:00:01.001 -> 00:00:02.000\n"
                        "C2 00:00:01.005 -> 00:00:07.500\n"
                        "C3 00:00:09.999 -> 00:00:10.500\n"
                        "M1 00:00:03.000 -> 00:00:04.500 | "
                        "mask={\"strokes\":[[[0.1,0.25],[0.5,1.0]]],\"thickness_norm\":0.028}\n"
                        "M2 00:00:05.000 -> 00:00:06.000 | mask={}\n"
                        "M3 00:00:08.000 -> 00:00:09.000 | "
                        "mask={\"strokes\":[[[5e-05,0.5]]],\"thickness_norm\":0.028}\n");
}

// The writer's text uses plain line feeds; the file on disk must have the platform's own line
// ends. No media is loaded, so there is no video line, and a range without a mask is still
// written, with an empty object.
TEST(Ranges_RangesFile, ExportedFileHasThePlatformsLineEnds)
{
    RangesWorld world;
    world.s().cut_ranges = {Range(1, 2)};
    world.s().blur_ranges = {Range(3, 4)};
    TempDir dir;
    world.dialogs->queue(dir.file("out.txt"));
    world.r().export_ranges();
#ifdef Q_OS_WIN
    const QByteArray expected = "# Purlo Ranges v3\r\n"
                                "# Cut: C# HH:MM:SS.mmm -> HH:MM:SS.mmm\r\n"
                                "# Mask: M# HH:MM:SS.mmm -> HH:MM:SS.mmm | mask={JSON}\r\n"
                                "C1 00:00:01.000 -> 00:00:02.000\r\n"
                                "M1 00:00:03.000 -> 00:00:04.000 | mask={}\r\n";
#else
    const QByteArray expected = "# Purlo Ranges v3\n"
                                "# Cut: C# HH:MM:SS.mmm -> HH:MM:SS.mmm\n"
                                "# Mask: M# HH:MM:SS.mmm -> HH:MM:SS.mmm | mask={JSON}\n"
                                "C1 00:00:01.000 -> 00:00:02.000\n"
                                "M1 00:00:03.000 -> 00:00:04.000 | mask={}\n";
#endif
    EXPECT_EQ(read_all(dir.file("out.txt")), expected);
}

TEST(Ranges_RangesFile, LineBoundariesInTheVideoNameBecomeQuestionMarks)
{
    const QString name = QString("/v/a\n00:00:01.000 00:00:05.000") + QChar(0x2028) + "b" +
                         QChar(0x1C) + QChar(0x85) + "\r\x0b\x0c.mp4";
    const QString text = RangeEditing::_ranges_file_text(name, {Range(7, 8)}, {}, {});
    EXPECT_TRUE(text.contains("# Video: " + QDir::toNativeSeparators("/v/a") +
                              "?00:00:01.000 00:00:05.000?b?????.mp4\n"))
        << text.toStdString();
    // Splits the text with the same wide notion of a line boundary and counts what parses. Just
    // the real cut, C1, may count.
    int records = 0;
    for (const QString &line : py::splitlines(text))
        if (RangeEditing::_parse_range_record(line))
            ++records;
    EXPECT_EQ(records, 1);
}

// Parses single lines, without the state an import keeps. A line that gives no record is simply
// empty here; the decision to skip it or abort belongs to the import.
TEST(Ranges_RangesFile, ReaderLineTable)
{
    // The fields after record matter only when it is true, since the loop moves on before it reads
    // them.
    struct Case
    {
        QString line;
        bool record;
        QString kind;
        double start;
        double end;
        // Zero covers both a cut and a mask record whose payload is absent or empty; neither makes
        // the record invalid.
        int strokes;
    };
    // The first two times found on a line are used, and the text around them is ignored. A
    // fraction counts by place, so ,5 is 500 ms and .05 is 50 ms: 1,5 to 1.05 runs backwards and
    // is refused. Digits past the third are dropped, so 1.1234 reads as 1.123.
    const std::vector<Case> cases{
        {"C1 00:00:01.5 -> 00:00:02", true, "cut", 1.5, 2.0, 0},
        {"00:00:01,5 00:00:01.05", false, "", 0, 0, 0},
        {"x 00:00:01,5 y 00:00:03.05 z 00:00:09", true, "cut", 1.5, 3.05, 0},
        {"  c 00:00:01.1234 -> 00:00:02.000", true, "cut", 1.123, 2.0, 0},
        {"m2 00:00:01.000 -> 00:00:02.000 | {\"strokes\":[[[0.1,0.2],[0.3,0.4]]]}", true, "mask",
         1.0, 2.0, 1},
        {"M1 00:00:01.000 -> 00:00:02.000 | MASK= {\"strokes\":[[[0.1,0.2]]]}", true, "mask", 1.0,
         2.0, 1},
        {"M1 00:00:01.000 -> 00:00:02.000", true, "mask", 1.0, 2.0, 0},
        {"M1 00:00:01.000 -> 00:00:02.000 | mask=", true, "mask", 1.0, 2.0, 0},
        {"M1 00:00:01.000 -> 00:00:02.000 | mask=[1]", false, "", 0, 0, 0},
        {"M1 00:00:01.000 -> 00:00:02.000 | mask={bad", false, "", 0, 0, 0},
        {"C1 00:00:01.000 -> 00:00:02.000 | mask={bad", true, "cut", 1.0, 2.0, 0},
        {"Mask 00:00:01.000 -> 00:00:02.000", true, "cut", 1.0, 2.0, 0},
        {"C1 00:00:02.000 -> 00:00:02.000", false, "", 0, 0, 0},
        {"# C1 00:00:01.000 -> 00:00:02.000", false, "", 0, 0, 0},
        {"", false, "", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // A mask needs M and a number: "Mask" followed by times is read as a cut. A mask payload
        // that is broken or is not an object voids the record, whereas a cut ignores whatever
        // follows its times. Case doesn't matter for the letter or for mask=, which may be left
        // out.
        const auto record = RangeEditing::_parse_range_record(c.line);
        ASSERT_EQ(record.has_value(), c.record) << c.line.toStdString();
        if (!record)
            continue;
        EXPECT_EQ(record->kind, c.kind) << c.line.toStdString();
        EXPECT_DOUBLE_EQ(record->range.start_s(), c.start) << c.line.toStdString();
        EXPECT_DOUBLE_EQ(record->range.end_s(), c.end) << c.line.toStdString();
        EXPECT_EQ(stroke_count(record->payload), c.strokes) << c.line.toStdString();
    }
}

namespace {

// One file and its expected outcome. An empty prompt_title means that no message is expected
// beyond the file picker; cuts and masks are the totals after the import, not the numbers read.
struct ImportCase
{
    const char *name;
    QByteArray bytes;
    QString status;
    QString prompt_title;
    QString prompt_text;
    size_t cuts;
    size_t masks;
};

} // namespace

// Each import starts with one cut and one mask range, so the totals show what was replaced.
// Without a recognised header and with cuts alone, the old mask stays (2 and 1); the combined file
// replaces both kinds, leaving 0 cuts and 1 mask.
TEST(Ranges_RangesFile, ImportTable)
{
    // The mark is not stripped by the reader, so it hides what comes right after it: a header is
    // then no header, and an M1 record no longer starts with M and falls back to a cut.
    const QByteArray bom("\xEF\xBB\xBF");
    // In the invalid bytes case the two bad bytes vanish and the halves join to 00:00:01.000. The
    // literal is split after \xfe because the hex escape would otherwise swallow the digit 1.
    // Blank lines count in the line number of the M3 error.
    const std::vector<ImportCase> cases{
        {"cuts only, CRLF and LF",
         "C1 00:00:01.000 -> 00:00:02.000\r\nC2 00:00:03.000 -> 00:00:04.000\n",
         "Imported 2 cut ranges.", "", "", 2, 1},
        {"combined, CR ends", "# Purlo Ranges v3\rM1 00:00:05.000 -> 00:00:06.000 | mask={}\r",
         "Imported 0 cut ranges and 1 mask range.", "", "", 0, 1},
        {"header after a BOM is no header",
         bom + "# Purlo Ranges v3\nC1 00:00:01.000 -> 00:00:02.000\n", "Imported 1 cut range.", "",
         "", 1, 1},
        {"record after a BOM is a cut", bom + "M1 00:00:01.000 -> 00:00:02.000\n",
         "Imported 1 cut range.", "", "", 1, 1},
        {"invalid bytes dropped",
         "C1 00:00:0\xff\xfe"
         "1.000 -> 00:00:02.000\n",
         "Imported 1 cut range.", "", "", 1, 1},
        {"M3 without times aborts", "C1 00:00:01.000 -> 00:00:02.000\n\nM3 nothing here\n", "",
         "Import error", "Invalid mask range record on line 3. The file was not imported.", 1, 1},
        {"no ranges", "# just a comment\n\n", "", "No ranges found",
         "No valid ranges were found in the file.\n\nExpected formats:\n"
         "C1 00:00:01.000 -> 00:00:02.500\nM1 00:00:03.000 -> 00:00:04.500 | mask={...}",
         1, 1},
    };
    for (const ImportCase &c : cases) {
        RangesWorld world;
        world.load(20000);
        world.s().cut_ranges = {Range(9, 10)};
        world.s().blur_ranges = {Range(11, 12)};
        world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2)};
        world.r().refresh_range_list();
        world.r().refresh_blur_range_list();
        world.ui().chk_keyframes->setChecked(false);
        TempDir dir;
        world.dialogs->queue(dir.write("r.txt", c.bytes));
        // Loading and refreshing may set a status; wiping it lets the failing cases check that the
        // import itself reports none.
        world.w().statusBar()->clearMessage();
        world.r().import_ranges();
        EXPECT_EQ(world.status(), c.status) << c.name;
        const auto &prompts = world.dialogs->prompts();
        ASSERT_GE(prompts.size(), 1) << c.name;
        // The file picker is recorded as prompt 0, so the message of a failed import comes second.
        EXPECT_EQ(prompts.at(0).kind, "open_file");
        EXPECT_EQ(prompts.at(0).title, "Import Cut and Mask Ranges");
        if (!c.prompt_title.isEmpty()) {
            ASSERT_EQ(prompts.size(), 2) << c.name;
            EXPECT_EQ(prompts.at(1).title, c.prompt_title) << c.name;
            EXPECT_EQ(prompts.at(1).text, c.prompt_text) << c.name;
        }
        // For both failing files the totals stay 1 and 1: nothing may be applied before the whole
        // file has been accepted, even though the first line of the M3 file is a good cut.
        EXPECT_EQ(world.s().cut_ranges.size(), c.cuts) << c.name;
        EXPECT_EQ(world.s().blur_ranges.size(), c.masks) << c.name;
    }
}

// The picker returns cuts.csv, but the export writes to cuts.txt, a name the user never confirmed
// in the picker. An existing file of that name therefore needs a question of its own.
TEST(Ranges_RangesFile, ExportAddsTxtAndAsksBeforeReplacingAnotherFile)
{
    TempDir dir;
    const QString txt = dir.write("cuts.txt", "old");
    // No comes first, since it must leave the old content in place; the second pass then finds the
    // same file and replaces it.
    for (const bool replace : {false, true}) {
        RangesWorld world;
        world.load(20000);
        world.s().cut_ranges = {Range(1, 2), Range(3, 4)};
        world.s().blur_ranges = {Range(5, 6)};
        world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2)};
        world.dialogs->queue(dir.file("cuts.csv"));
        // Answers are taken in the order they are queued: first the path for the picker, then the
        // button for the question.
        world.dialogs->queue(int(replace ? QMessageBox::Yes : QMessageBox::No));
        world.r().export_ranges();
        const auto &prompts = world.dialogs->prompts();
        ASSERT_EQ(prompts.size(), 2);
        EXPECT_EQ(prompts.at(0).kind, "save_file");
        EXPECT_EQ(prompts.at(0).text, "txt");
        EXPECT_EQ(prompts.at(0).filter, "Text Files (*.txt)");
        // The suggested name is built from the loaded video: a.mp4 gives a_ranges.txt.
        EXPECT_TRUE(prompts.at(0).start.endsWith("/a_ranges.txt"));
        EXPECT_EQ(prompts.at(1).kind, "question");
        EXPECT_TRUE(prompts.at(1).text.startsWith("cuts.txt already exists."));
        // The extension is replaced, not added to, so a file with the name as picked must not
        // appear after either answer.
        EXPECT_FALSE(QFile::exists(dir.file("cuts.csv")));
        if (replace) {
            EXPECT_TRUE(read_all(txt).startsWith(platform_line_ends("# Purlo Ranges v3\n")));
            EXPECT_EQ(world.status(), "Exported 2 cut ranges and 1 mask range.");
        } else {
            EXPECT_EQ(read_all(txt), "old");
        }
    }
    RangesWorld fresh;
    fresh.load(20000);
    fresh.s().cut_ranges = {Range(1, 2)};
    // A name without an extension gets .txt. Nothing of that name exists yet, so the picker stays
    // the only prompt.
    fresh.dialogs->queue(dir.file("new"));
    fresh.r().export_ranges();
    EXPECT_EQ(fresh.dialogs->prompts().size(), 1);
    EXPECT_TRUE(read_all(dir.file("new.txt"))
                    .contains(platform_line_ends("C1 00:00:01.000 -> 00:00:02.000\n")));
    // The counts choose singular or plural separately, and zero takes the plural.
    EXPECT_EQ(fresh.status(), "Exported 1 cut range and 0 mask ranges.");
}

TEST(Ranges_RangesFile, RoundTripThroughTheWindow)
{
    RangesWorld world;
    world.load(20000);
    // Normalised beforehand, so that the mask read back can be compared for equality with the one
    // set here.
    const QVariantMap mask = normalized_blur_mask_payload(stroke_payload(0.1, 0.25, 0.5, 1.0));
    world.s().cut_ranges = {Range(1.0, 2.0)};
    world.s().blur_ranges = {Range(3.0, 4.5)};
    world.s().blur_range_masks = {mask};
    world.ui().chk_keyframes->setChecked(false);
    TempDir dir;
    world.dialogs->queue(dir.file("rt.txt"));
    world.r().export_ranges();
    // Both lists are emptied first; what is found after the import can only have come from the
    // file.
    world.r().clear_ranges();
    world.r().clear_blur_ranges();
    world.dialogs->queue(dir.file("rt.txt"));
    world.r().import_ranges();
    ASSERT_EQ(world.s().cut_ranges.size(), 1u);
    EXPECT_EQ(world.s().cut_ranges[0], Range(1.0, 2.0));
    ASSERT_EQ(world.s().blur_ranges.size(), 1u);
    EXPECT_EQ(world.s().blur_ranges[0], Range(3.0, 4.5));
    EXPECT_EQ(world.s().blur_range_masks.at(0), mask);
    EXPECT_EQ(world.status(), "Imported 1 cut range and 1 mask range.");
}

// Exported, imported and exported again through the window's buttons, every
// bound reads back as it was written: none loses the millisecond that
// seconds * 1000 falls a hair short of.
TEST(Ranges_RangesFile, ExportImportExportKeepsEveryBound)
{
    RangesWorld world;
    // The clicks below go to real buttons, so the window has to be shown and exposed first.
    world.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(world.window.get()));
    world.load(20000);
    world.ui().chk_keyframes->setChecked(false);
    // 2.9380001 s is written .938 at once; read back, that is 2.938, whose
    // product with 1000 falls under 2938.
    world.s().cut_ranges = {Range(1.001, 2.9380001), Range(3.005, 3.007), Range(7.123, 9.999)};
    world.s().blur_ranges = {Range(4.003, 5.011), Range(10.937, 12.345)};
    // The second mask is left empty, so the round trip also covers a record written without
    // strokes.
    world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2), {}};
    TempDir dir;
    world.dialogs->queue(dir.file("first.txt"));
    QTest::mouseClick(world.ui().btn_export_ranges, Qt::LeftButton);
    const QByteArray first = read_all(dir.file("first.txt"));
    // Checks the awkward bound in the first file before going on. Two files that were wrong in the
    // same way would otherwise pass the comparison at the end.
    ASSERT_TRUE(first.contains(platform_line_ends("00:00:02.938\n"))) << first.toStdString();
    ASSERT_TRUE(first.contains("M2 00:00:10.937 -> 00:00:12.345")) << first.toStdString();

    world.r().clear_ranges();
    world.r().clear_blur_ranges();
    world.dialogs->queue(dir.file("first.txt"));
    QTest::mouseClick(world.ui().btn_import_ranges, Qt::LeftButton);
    ASSERT_EQ(world.s().cut_ranges.size(), 3u);
    ASSERT_EQ(world.s().blur_ranges.size(), 2u);
    world.dialogs->queue(dir.file("second.txt"));
    QTest::mouseClick(world.ui().btn_export_ranges, Qt::LeftButton);
    // Compares whole files, so a change of order, numbering, mask text or any bound shows up. The
    // conversion to std::string gives readable output on failure.
    EXPECT_EQ(read_all(dir.file("second.txt")).toStdString(), first.toStdString());
}

// Export works without media and falls back to a fixed file name, while import needs media and
// stops with a status before any picker opens. Export with media but no ranges shows a message in
// place of the picker.
TEST(Ranges_RangesFile, DialogFoldersAndTheNoMediaCases)
{
    const QString desktop = QDir::home().filePath("Desktop");
    const bool had_desktop = QFileInfo(desktop).isDir();
    // Works on the real home folder: where there is no Desktop, the fallback to home is checked
    // first, then a Desktop is made for the rest of the test.
    if (!had_desktop) {
        EXPECT_EQ(RangeEditing::_ranges_file_dialog_dir(), QDir::homePath());
        ASSERT_TRUE(QDir::home().mkpath("Desktop"));
    }
    EXPECT_EQ(RangeEditing::_ranges_file_dialog_dir(), desktop);

    RangesWorld world;
    world.s().cut_ranges = {Range(1, 2)};
    TempDir dir;
    world.dialogs->queue(dir.file("out.txt"));
    world.r().export_ranges();
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).start, QDir(desktop).filePath("cut_ranges.txt"));
    // With no video loaded the line is left out altogether rather than written empty.
    EXPECT_FALSE(read_all(dir.file("out.txt")).contains("# Video:"));

    world.dialogs->clear();
    world.r().import_ranges();
    EXPECT_EQ(world.status(), "Load media first.");
    EXPECT_TRUE(world.dialogs->prompts().isEmpty());

    RangesWorld empty;
    empty.load();
    empty.r().export_ranges();
    ASSERT_EQ(empty.dialogs->prompts().size(), 1);
    EXPECT_EQ(empty.dialogs->prompts().at(0).title, "No ranges");
    EXPECT_EQ(empty.dialogs->prompts().at(0).text, "There are no cut or mask ranges to export.");
    // Removed only if this test made it; rmdir also fails on a folder that isn't empty, so files
    // put there meanwhile survive.
    if (!had_desktop)
        QDir::home().rmdir("Desktop");
}

// Each picker opens in the folder it last returned from while that is there,
// else in the pickers' own start (the Desktop, or the home folder).
TEST(Ranges_RangesFile, EachPickerOpensWhereItWasLastUsed)
{
    // The pickers' own start: the Desktop, or the home folder without one
    // (another test may make and remove the Desktop meanwhile).
    const auto is_start = [](const QString &folder) {
        return folder == QDir::homePath() || folder == QDir::home().filePath("Desktop");
    };
    RangesWorld world;
    world.load(10000, QStringLiteral("/m/clip.mp4"));
    world.s().cut_ranges = {Range(1, 2)};
    // Two separate folders, so that a picker opening in the other one's folder can't pass
    // unnoticed.
    TempDir saved_in, loaded_from;
    const QString file = saved_in.file("work/cuts.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    // Reads the newest prompt each time it is called, so it must be called before another picker
    // opens.
    const auto last_start = [&] { return world.dialogs->prompts().last().start; };

    world.dialogs->queue(file);
    world.r().export_ranges();
    ASSERT_TRUE(QFileInfo::exists(file));
    // The prompt holds the folder from when the picker opened, before its answer was known, so the
    // first export still shows the default start.
    EXPECT_TRUE(is_start(QFileInfo(last_start()).path())) << last_start().toStdString();
    EXPECT_EQ(QFileInfo(last_start()).fileName(), "clip_ranges.txt");
    // Import has not been used yet: it opens at its own start.
    world.r().import_ranges();
    EXPECT_EQ(world.dialogs->prompts().last().kind, "open_file");
    EXPECT_TRUE(is_start(last_start())) << last_start().toStdString();

    const QString other = loaded_from.write("b/theirs.txt", "C1 00:00:03.000 -> 00:00:04.000\n");
    world.dialogs->queue(other);
    world.r().import_ranges();
    ASSERT_EQ(world.s().cut_ranges.size(), 1u);
    EXPECT_DOUBLE_EQ(world.s().cut_ranges[0].start_s(), 3.0);
    // No answer is queued from here on; these calls serve only to record where each picker opens.
    world.r().import_ranges();
    EXPECT_EQ(last_start(), QFileInfo(other).absolutePath());
    world.r().export_ranges();
    EXPECT_EQ(world.dialogs->prompts().last().kind, "save_file");
    // The import in between must not move the export picker: it returns to its own folder, with
    // the suggested file name added.
    EXPECT_EQ(last_start(), QDir(QFileInfo(file).absolutePath()).filePath("clip_ranges.txt"));

    // A folder that has gone sends the picker back to its start.
    ASSERT_TRUE(QDir(QFileInfo(other).absolutePath()).removeRecursively());
    // The folder's parent still exists, but the picker must go to its default start and not to the
    // nearest folder left.
    world.r().import_ranges();
    EXPECT_TRUE(is_start(last_start())) << last_start().toStdString();
}
