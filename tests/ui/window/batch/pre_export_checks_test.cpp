// The checks in front of every export: output paths, options, words, masks.

#include "batch_world.h"
#include "detect/detector_prewarm.h"
#include "detect/detector_runtime.h"
#include "env_guard.h"
#include "install_pack_archive.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "runtime/optional_modules.h"
#include "services/settings.h"
#include "temp_dir.h"
#include "ui/window/batch/pre_export_checks.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"
#include "ui/window/updates/install_feature.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace purlo::test {
namespace {

// A batch window whose export options all start off, so each test turns on just what it examines
// and reads the outcome from the recorded prompts and the status text.
struct ChecksWorld : BatchWorld
{
    ChecksWorld()
    {
        for (QCheckBox *box : {c().chk_keyframes, c().chk_censor, c().chk_blur_standalone})
            box->setChecked(false);
    }
    PreExportChecks &checks() { return window->preExportChecks(); }
    // Puts a row straight into the list without the intake, so the paths need not exist. The data
    // is a list of three values in this order: video, subtitle, number.
    void add_row(const QString &video, const QString &srt)
    {
        auto *item = new QListWidgetItem(video);
        item->setData(Qt::UserRole, QVariantList{video, srt, 0});
        c().list_batches->addItem(item);
    }
    // Checked without the toggle slot, which refuses the box while the pack is missing.
    void check_mask_box()
    {
        // The blocker lives until the function returns, so the box changes state without emitting
        // a signal.
        QSignalBlocker block(c().chk_blur_standalone);
        c().chk_blur_standalone->setChecked(true);
    }
    // Valid only once a prompt has been recorded, since last() must not be called on an empty
    // list.
    DialogPrompt last() { return dialogs->prompts().last(); }
};

// ------------------------------------------------------------ output paths

TEST(PreExportPaths, CaseAndSlashDifferencesCollideUnderTheWindowsRule)
{
    ChecksWorld t;
    t.s().video_path = QStringLiteral("C:/media/clip.mp4");
    t.s()._srt_source_path = QStringLiteral("C:/media/clip.srt");
    t.s().srt_path = QStringLiteral("C:/media/clip.srt");
    // The subtitle output differs from the input in letter case and slash direction alone. The
    // rule is passed explicitly, so the result is the same on every platform.
    EXPECT_FALSE(t.checks()._validate_export_paths(QStringLiteral("C:/out/clip.mp4"),
                                                   QStringLiteral("c:\\MEDIA\\Clip.SRT"),
                                                   PathRule::Windows));
    ASSERT_EQ(t.dialogs->prompts().size(), 1);
    EXPECT_EQ(t.last().kind, "warning");
    EXPECT_EQ(t.last().title, "Invalid output path");
    // Both subtitle inputs name one file: the reason shows once.
    EXPECT_EQ(t.last().text, "Export output paths would overwrite source files.\n\n"
                             "- Output subtitle path matches input subtitle path.");
}

TEST(PreExportPaths, ReasonTable)
{
    struct Case
    {
        // When false, video_path stays unset and the comparisons with the input media drop out;
        // srt_path is set either way.
        bool media_loaded;
        // The reasons are the expected bullet lines in the order the box shows them. An empty
        // string means the paths must pass and no box may open.
        QString out_video, out_srt, reasons;
    };
    const QString in = QStringLiteral("/media/in.mp4");
    const QString sub = QStringLiteral("/media/in.srt");
    const Case cases[] = {
        {true, "/out/a.mp4", "/out/a.mp4",
         "- Output media path and subtitle path must be different files."},
        {true, in, "/out/a.srt", "- Output media path matches input media path."},
        {true, "/out/a.mp4", in, "- Output subtitle path matches input media path."},
        {true, sub, "/out/a.srt", "- Output media path matches input subtitle path."},
        {true, in, in,
         "- Output media path matches input media path.\n"
         "- Output subtitle path matches input media path.\n"
         "- Output media path and subtitle path must be different files."},
        // Nothing loaded: only subtitle and output-to-output comparisons.
        {false, in, "/out/a.srt", ""},
        {false, "/out/b.mp4", sub, "- Output subtitle path matches input subtitle path."},
    };
    for (const Case &c : cases) {
        // A new world for each row, so the prompt count below covers this row alone.
        ChecksWorld t;
        if (c.media_loaded)
            t.s().video_path = in;
        t.s().srt_path = sub;
        const QString before = t.status();
        const bool ok = t.checks()._validate_export_paths(c.out_video, c.out_srt, PathRule::Posix);
        EXPECT_EQ(ok, c.reasons.isEmpty()) << c.out_video.toStdString();
        if (!c.reasons.isEmpty()) {
            ASSERT_EQ(t.dialogs->prompts().size(), 1);
            EXPECT_EQ(t.last().text,
                      "Export output paths would overwrite source files.\n\n" + c.reasons);
        } else {
            EXPECT_TRUE(t.dialogs->prompts().isEmpty());
        }
        EXPECT_EQ(t.status(), before); // the check writes no status text
    }
}

TEST(PreExportPaths, LengthLimitsAndTheirBox)
{
    const QString folder = QStringLiteral("/o/");
    // Full path length = 3 + name length.
    const QString ok240 = folder + QString(233, 'a') + ".mp4";
    // The first refused length: 3 + 234 + 4 = 241.
    const QString long241 = folder + QString(234, 'a') + ".mp4";
    ASSERT_EQ(ok240.size(), 240);
    {
        ChecksWorld t;
        EXPECT_TRUE(t.checks()._validate_export_paths(ok240, "/o/a.srt"));
        EXPECT_TRUE(t.dialogs->prompts().isEmpty());
    }
    {
        ChecksWorld t;
        EXPECT_FALSE(t.checks()._validate_export_paths(long241, "/o/a.srt"));
        ASSERT_EQ(t.dialogs->prompts().size(), 1);
        EXPECT_EQ(t.last().title, "Output path too long");
        EXPECT_EQ(t.last().text,
                  "Windows may reject the output path because it is too long.\n\n"
                  "Output media: Full path is 241 characters; choose a shorter folder or "
                  "filename to avoid Windows path-length errors.\n" +
                      long241 + "\n\nUse a shorter output folder or filename.");
    }
    {
        // Relative names are measured as passed: 255 passes the name limit, 256 does not.
        ChecksWorld t;
        const QString name255 = QString(251, 'b') + ".mp4";
        const QString name256 = QString(252, 'b') + ".mp4";
        // Both outputs are over the limit: the media name has 252 + 4 = 256 characters, the
        // subtitle name 255 + 4 = 259. One box carries both complaints, media first.
        EXPECT_FALSE(t.checks()._validate_export_paths(name256, name255 + ".srt"));
        ASSERT_EQ(t.dialogs->prompts().size(), 1);
        const QString text = t.last().text;
        EXPECT_TRUE(text.contains("Output media: Filename is 256 characters; Windows commonly "
                                  "supports up to 255.\n" +
                                  name256 + "\n\nOutput subtitle: Filename is 259"))
            << text.toStdString();
        EXPECT_LT(text.indexOf("Output media"), text.indexOf("Output subtitle"));
    }
}

// Typed names Windows would not make as written: a device name, a name
// ending with a dot or a space. Elsewhere they are ordinary names.
TEST(PreExportPaths, NamesWindowsReservesAreRefusedThere)
{
    ChecksWorld t;
    // One call covers both kinds of name: a device name that stays reserved despite its extension,
    // and a name with a trailing dot. The result is kept because the expectation differs by
    // platform.
    const bool passed = t.checks()._validate_export_paths("/o/aux.mp4", "/o/clip.srt.");
#ifdef Q_OS_WIN
    EXPECT_FALSE(passed);
    ASSERT_EQ(t.dialogs->prompts().size(), 1);
    EXPECT_EQ(t.last().title, "Invalid output path");
    EXPECT_EQ(t.last().text,
              "Windows cannot create a file of this name.\n\n"
              "Output media: The name \"aux.mp4\" is a device name Windows reserves; choose "
              "another name.\n\\o\\aux.mp4\n\n"
              "Output subtitle: The name \"clip.srt.\" ends with a dot or a space, which "
              "Windows removes; choose another name.\n\\o\\clip.srt.");
    EXPECT_FALSE(t.checks()._validate_export_paths("/o/clip.mp4", "/o/con.srt"));
    // The whole base name has to match a device name: these two merely begin with con and aux, so
    // they pass.
    EXPECT_TRUE(t.checks()._validate_export_paths("/o/console.mp4", "/o/auxiliary.srt"));
#else
    EXPECT_TRUE(passed);
    EXPECT_TRUE(t.dialogs->prompts().isEmpty());
#endif
}

TEST(PreExportPaths, OverwriteBoxWinsOverLength)
{
    ChecksWorld t;
    // Used below as input and output at once. Its file name has 300 + 4 = 304 characters, so the
    // path breaks the overwrite rule and the length rule together, and just one box may show.
    const QString in = "/m/" + QString(300, 'c') + ".mp4";
    t.s().video_path = in;
    EXPECT_FALSE(t.checks()._validate_export_paths(in, "/m/a.srt"));
    ASSERT_EQ(t.dialogs->prompts().size(), 1);
    EXPECT_EQ(t.last().title, "Invalid output path");
}

// ----------------------------------------------------------- option checks

TEST(PreExportOptions, CutRangesRequested)
{
    EXPECT_FALSE(PreExportChecks::_has_requested_cut_ranges(QVariant()));
    EXPECT_FALSE(PreExportChecks::_has_requested_cut_ranges(QVariant(QVariantList{})));
    // The range is 0.0000005 s long, which is too short to count as a cut, so the list is treated
    // like an empty one.
    EXPECT_FALSE(PreExportChecks::_has_requested_cut_ranges(
        QVariant(QVariantList{QVariantList{1.0, 1.0000005}})));
    EXPECT_TRUE(
        PreExportChecks::_has_requested_cut_ranges(QVariant(QVariantList{QVariantList{1.0, 2.0}})));
    // The check also takes the ranges as a vector of Range, not just as nested variant lists.
    EXPECT_TRUE(PreExportChecks::_has_requested_cut_ranges(std::vector<Range>{Range(0, 1)}));
}

TEST(PreExportOptions, SingleFormNeedsAnOptionOrCuts)
{
    ChecksWorld t;
    // Cuts on the loaded media are enough for the single form, even with all three option boxes
    // off.
    t.s().cut_ranges = {Range(1, 2)};
    EXPECT_TRUE(t.checks()._ensure_export_option_selected());
    t.s().cut_ranges.clear();
    EXPECT_FALSE(t.checks()._ensure_export_option_selected());
    EXPECT_EQ(t.last().title, "No options selected");
    EXPECT_EQ(t.last().text,
              "No export options have been selected.\n\nSelect at least one of these options "
              "before exporting:\n- Smart Cut\n- Censor profanity\n- Standalone blur ROI\n\n"
              "Note: Word-level censor is optional and requires sentence muting.");
    EXPECT_EQ(t.status(), "Export blocked: no options selected.");
}

TEST(PreExportOptions, BatchFormListsJobsWithoutCutsCapped)
{
    ChecksWorld t;
    t.s().cut_ranges = {Range(1, 2)}; // the loaded media's live ranges are not used
    // Twelve media without cuts: the box lists the first ten and its last line counts the other
    // two.
    for (int i = 0; i < 12; ++i)
        t.add_row(QStringLiteral("/m/v%1.mp4").arg(i), "/m/s.srt");
    // Its other subtitle does not make it a separate entry. Counted again, it would turn the last
    // line into "3 more".
    t.add_row("/m/v0.mp4", "/m/other.srt"); // same media listed once
    EXPECT_FALSE(t.checks()._ensure_export_option_selected(true));
    EXPECT_EQ(t.last().title, "Missing cut ranges");
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        lines << QStringLiteral("- /m/v%1.mp4").arg(i);
    EXPECT_TRUE(t.last().text.endsWith("Missing cut ranges for:\n" + lines.join('\n') +
                                       "\n- ...and 2 more"))
        << t.last().text.toStdString();
    EXPECT_EQ(t.status(), "Batch export blocked: one or more items are missing cut ranges.");

    // The batch form reads the ranges stored under each video path. With one for each path the
    // same list passes, although the option boxes are still off.
    for (int i = 0; i < 12; ++i)
        t.s()._ranges_by_video[QStringLiteral("/m/v%1.mp4").arg(i)] = {Range(0, 1)};
    EXPECT_TRUE(t.checks()._ensure_export_option_selected(true));
}

TEST(PreExportOptions, BatchFormWithNoReadableRow)
{
    ChecksWorld t;
    auto *bad = new QListWidgetItem("x");
    // One value instead of the three that add_row stores, so the row gives no job. With no job to
    // name, the check reports missing options and not missing cut ranges.
    bad->setData(Qt::UserRole, QVariantList{"/m/only.mp4"});
    t.c().list_batches->addItem(bad);
    EXPECT_FALSE(t.checks()._ensure_export_option_selected(true));
    EXPECT_EQ(t.last().title, "No options selected");
    EXPECT_TRUE(t.last().text.startsWith("No export options have been selected for batch export."));
    EXPECT_EQ(t.status(), "Batch export blocked: no options selected.");
}

TEST(PreExportOptions, SmartCutAloneNeedsCuts)
{
    ChecksWorld t;
    t.c().chk_keyframes->setChecked(true);
    // A checked mask box and a blur range do not stand in for cut ranges here: the check still
    // refuses.
    t.check_mask_box();
    t.s().blur_ranges = {Range(0, 1)};
    EXPECT_FALSE(t.checks()._ensure_cut_ranges_for_smart_cut_only());
    EXPECT_EQ(t.last().title, "No cut ranges");
    EXPECT_EQ(t.status(), "Export blocked: no cut ranges for Smart Cut.");

    t.add_row("/m/a.mp4", "/m/a.srt");
    t.add_row("/m/b.mp4", "/m/b.srt");
    // Only a.mp4 gets cuts, so b.mp4 alone must be listed as missing them.
    t.s()._ranges_by_video["/m/a.mp4"] = {Range(0, 1)};
    EXPECT_FALSE(t.checks()._ensure_cut_ranges_for_smart_cut_only(true));
    EXPECT_TRUE(t.last().text.endsWith("Missing cut ranges for:\n- /m/b.mp4"));
    EXPECT_EQ(t.status(), "Batch export blocked: missing cut ranges for Smart Cut.");

    // Censoring gives the export work to do without any cuts, so both forms pass while b.mp4 still
    // has no ranges.
    t.c().chk_censor->setChecked(true);
    EXPECT_TRUE(t.checks()._ensure_cut_ranges_for_smart_cut_only());
    EXPECT_TRUE(t.checks()._ensure_cut_ranges_for_smart_cut_only(true));
}

TEST(PreExportOptions, ApplicableOptionsPerJob)
{
    ChecksWorld t;
    t.add_row("/m/a.mp4", "/m/a.srt");
    t.add_row("/m/b.mp4", "/m/b.srt");
    // a.mp4 becomes applicable through its stored cuts alone; b.mp4 has nothing that applies to it
    // until censoring is turned on.
    t.s()._ranges_by_video["/m/a.mp4"] = {Range(0, 1)};
    t.c().chk_keyframes->setChecked(true); // never makes a job applicable
    EXPECT_FALSE(t.checks()._ensure_batch_jobs_have_applicable_export_options());
    EXPECT_EQ(t.last().title, "No export options selected for some batch jobs");
    EXPECT_TRUE(t.last().text.endsWith("Missing applicable export option for:\n- /m/b.mp4"));
    EXPECT_EQ(t.status(),
              "Batch export blocked: one or more jobs have no applicable export option.");
    t.c().chk_censor->setChecked(true);
    EXPECT_TRUE(t.checks()._ensure_batch_jobs_have_applicable_export_options());
}

// ------------------------------------------------------------ censor words

TEST(PreExportWords, LanguageWithoutWordsIsRefused)
{
    ChecksWorld t;
    // With censoring off the check passes before any word list has been written.
    EXPECT_TRUE(t.checks()._ensure_censor_language_words_available());
    t.c().chk_censor->setChecked(true);
    // The file has words, but none for English: the first line stands before any language header
    // and the other word is in the French section. Neither may count for English.
    const QString words = t.dir.write("words.txt", "before, any, section\n@lang: fr\nmerde\n");
    QVariantMap cfg = _load_config();
    cfg.insert("words_file_path", words);
    _save_config(cfg);
    const int en = t.c().in_word_level_language->findData("en");
    // findData returns -1 when no item holds the code, and that index would clear the selection
    // instead of choosing English.
    ASSERT_GE(en, 0);
    t.c().in_word_level_language->setCurrentIndex(en);
    EXPECT_FALSE(t.checks()._ensure_censor_language_words_available(true));
    EXPECT_EQ(t.last().kind, "information");
    EXPECT_EQ(t.last().title, "Censor words missing");
    EXPECT_TRUE(t.last().text.startsWith("Purlo does not have censor words for English"))
        << t.last().text.toStdString();
    EXPECT_TRUE(t.last().text.contains("1. Click \"Edit Custom Words...\"\n2. Select English"));
    EXPECT_EQ(t.status(), "Batch export blocked: missing censor words for selected language.");

    QFile f(words);
    // WriteOnly truncates, so the French section is gone and the file holds the new English one
    // alone.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The doubled space, the trailing space and the capitals are deliberate: the header must still
    // be read as "en".
    f.write("@lang:  EN \nheck\n");
    // Closing flushes the text to disk. The next check sees the new words without a restart, so it
    // must find them in the file.
    f.close();
    EXPECT_TRUE(t.checks()._ensure_censor_language_words_available());
}

// ------------------------------------------------------- mask and nudity

TEST(PreExportMasks, SingleListsRangesWithoutMasksCapped)
{
    ChecksWorld t;
    t.check_mask_box();
    t.s().video_path = "/m/a.mp4";
    for (int i = 0; i < 9; ++i)
        t.s().blur_ranges.push_back(Range(i, i + 0.5));
    // Masks pair with ranges by index. Nine empty maps mean that every range lacks a mask; the box
    // numbers them from 1, shows eight and counts the ninth as "+1 more".
    t.s().blur_range_masks = QList<QVariantMap>(9);
    EXPECT_TRUE(t.checks()._standalone_blur_requested_for_export());
    // The build's pack, so the masks themselves are examined.
    EnvGuard pack;
    // ProgramData has to name the folder two levels above the pack, because the pack is looked for
    // in Purlo/additional_features below it.
    pack.set("ProgramData",
             QFile::encodeName(QDir(built_additional_features_pack() + "/../..").absolutePath()));
    // A missing pack also refuses the export, but with another prompt and before the masks are
    // looked at, so the test would fail for the wrong reason.
    ASSERT_TRUE(t.window->installs()._masking_runtime_ready());
    EXPECT_FALSE(t.checks()._ensure_standalone_blur_ready_for_export());
    EXPECT_TRUE(
        t.last().text.endsWith("Missing mask for range(s): 1, 2, 3, 4, 5, 6, 7, 8, ... +1 more"));
    EXPECT_EQ(t.status(), "Export blocked: blur enabled without blur mask.");
}

TEST(PreExportMasks, RequestTests)
{
    ChecksWorld t;
    t.s().video_path = "/m/a.mp4";
    t.s().blur_ranges = {Range(0, 1)};
    EXPECT_FALSE(t.checks()._standalone_blur_requested_for_export());
    // The range has no mask, yet the check passes: with the box off nothing is requested, and so
    // nothing has to be ready.
    EXPECT_TRUE(t.checks()._ensure_standalone_blur_ready_for_export());
    t.check_mask_box();
    EXPECT_TRUE(t.checks()._standalone_blur_requested_for_export());
    // An audio-only source has no picture to mask, so the checked box and the range no longer
    // amount to a request.
    t.s()._audio_only_source = true;
    EXPECT_FALSE(t.checks()._standalone_blur_requested_for_export());
    // Batch: the audio-only loaded row does not ask, another row does.
    t.add_row("/m/a.mp4", "/m/a.srt");
    EXPECT_FALSE(t.checks()._standalone_blur_requested_for_export(true));
    t.add_row("/m/b.mp4", "/m/b.srt");
    // The audio-only flag describes the loaded a.mp4 alone. The ranges of b.mp4 come from the map
    // under its own path, so this row makes the request for the whole batch.
    t.s()._blur_ranges_by_video["/m/b.mp4"] = {Range(2, 3)};
    EXPECT_TRUE(t.checks()._standalone_blur_requested_for_export(true));
}

TEST(PreExportMasks, MissingPackRefusesWithTheInstallPromptOnly)
{
    ChecksWorld t;
    // The test sets up no pack root of its own, so a pack found here would remove the refusal it
    // looks for.
    if (t.window->installs()._masking_runtime_ready())
        GTEST_SKIP() << "Additional Features pack installed here";
    t.check_mask_box();
    t.s().video_path = "/m/a.mp4";
    t.s().blur_ranges = {Range(0, 1)}; // incomplete too: only the prompt shows
    t.s().blur_range_masks = QList<QVariantMap>(1);
    EXPECT_FALSE(t.checks()._ensure_standalone_blur_ready_for_export());
    ASSERT_EQ(t.dialogs->prompts().size(), 1);
    EXPECT_EQ(t.last().title, "Additional Features required");
    EXPECT_EQ(t.status(), "Export blocked: Additional Features are not installed.");
}

TEST(PreExportNudity, ModeDecidesTheRequest)
{
    ChecksWorld t;
    t.s()._auto_nudity_mode_value = "off";
    EXPECT_FALSE(t.checks()._auto_nudity_requested_for_export(true));
    EXPECT_TRUE(t.checks()._ensure_auto_nudity_ready_for_export(true));
    EXPECT_TRUE(t.dialogs->prompts().isEmpty());
    t.s()._auto_nudity_mode_value = "normal";
    EXPECT_TRUE(t.checks()._auto_nudity_requested_for_export(true)); // whatever the rows hold
    EXPECT_FALSE(t.checks()._auto_nudity_requested_for_export());    // nothing loaded
    t.s().video_path = "/m/a.m4a";
    t.s()._audio_only_source = true;
    EXPECT_FALSE(t.checks()._auto_nudity_requested_for_export());
    EXPECT_TRUE(t.checks()._ensure_auto_nudity_ready_for_export());
    // The path still ends with .m4a: the flag decides whether there is a picture to examine, not
    // the extension.
    t.s()._audio_only_source = false;
    EXPECT_TRUE(t.checks()._auto_nudity_requested_for_export());
}

TEST(PreExportNudity, MissingPackagesNameThemWithoutTheModel)
{
    ChecksWorld t;
    // With the dependencies present this refusal cannot occur, so the test runs only where they
    // are absent.
    const auto [ok, missing] = has_auto_nudity_runtime_dependencies();
    if (ok)
        GTEST_SKIP() << "nudity runtime present here";
    t.s()._auto_nudity_mode_value = "normal";
    EXPECT_FALSE(t.checks()._ensure_auto_nudity_ready_for_export(true));
    ASSERT_EQ(t.dialogs->prompts().size(), 1);
    EXPECT_EQ(t.last().title, "Additional Features required");
    // A missing model file is a refusal of its own with its own status text, so this prompt must
    // not mention it.
    EXPECT_FALSE(t.last().text.contains("model")) << t.last().text.toStdString();
    EXPECT_EQ(t.status(), "Export blocked: auto nudity runtime missing.");
}

// ------------------------------------------------- readiness on the pack layout

// A program-data root of its own: empty, then holding a copy of the build's Additional
// Features pack, then the pack with a tiny test model where the detector looks for it.
struct PackRoot
{
    // Declared before the guard: members are destroyed in reverse order, so the folder goes last.
    TempDir root;
    EnvGuard env;
    PackRoot()
    {
        // The two detector variables are cleared so that values from the surrounding environment
        // cannot affect where the detector is looked for.
        env.set("ProgramData", QFile::encodeName(root.path()))
            .unset("PURLO_AUTO_NUDITY_DETECTOR_PATH")
            .unset("PURLO_AUTO_NUDITY_DETECTOR_FILE");
        // Modules an earlier case loaded from another pack are not this root's.
        _forget_loaded_optional_modules_for_tests();
    }
    // The body runs before the members are destroyed, so the modules are forgotten while their
    // files are still there, and a later case does not inherit them.
    ~PackRoot() { _forget_loaded_optional_modules_for_tests(); }
    QString pack() const { return root.file("Purlo/additional_features"); }
    // Returns void because fatal assertions require it. A failed copy ends this helper but not the
    // calling test. QFile::copy refuses an existing target, so call it once for each root.
    void install_pack() const
    {
        const QString from = built_additional_features_pack();
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // mid() keeps the separator: with the pack at /b/pack, the file /b/pack/x/y.bin gives
            // /x/y.bin, which is appended to the new pack folder.
            const QString to = pack() + file.mid(from.size());
            // QFile::copy creates no folders, so the target's folder has to exist first.
            QDir().mkpath(QFileInfo(to).absolutePath());
            ASSERT_TRUE(QFile::copy(file, to)) << to.toStdString();
        }
    }
    QString model_path() const { return pack() + "/" + packaged_detector_model_relpath(); }
    void put_model() const
    {
        // The model may sit in a folder that the copied pack does not contain.
        QDir().mkpath(QFileInfo(model_path()).absolutePath());
        ASSERT_TRUE(QFile::copy(brightness_test_model(), model_path()));
    }
};

struct ShownBox
{
    // Copies of the texts, so they stay readable after the dialog has been closed and destroyed.
    QString title, text, info;
};

// Records the next box run through exec() and closes it without a choice.
void record_next_box(ChecksWorld &t, QList<ShownBox> &boxes)
{
    // The list is captured by reference and must outlive the handler. One call serves one box, so
    // it is repeated before each expected prompt.
    t.dialogs->queueHandler([&boxes](const DialogPrompt &p, QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        // A dialog that is not a message box is still recorded, with its title alone.
        boxes.append({p.title, box ? box->text() : QString(), box ? box->informativeText() : ""});
        return QVariant(int(QDialog::Rejected));
    });
}

// Takes one window through three states of the disk: no pack, the pack without its model, the pack
// with it. The order is fixed, because each state adds files to the one before and the detector
// runtime stays cached once it is loaded.
TEST(PreExportReadiness, FollowsThePackAndTheModelOnDisk)
{
    if (_auto_nudity_detector_runtime_cached())
        GTEST_SKIP() << "needs a process whose detector runtime is not loaded yet";
    // Built before the window so that the window starts with the redirected environment, and
    // destroyed after it.
    PackRoot layout;
    ChecksWorld t;
    t.s().video_path = media_fixture(video_audio_recipe(1.0, 160, 120));
    t.s()._audio_only_source = false;
    t.check_mask_box();
    t.s().blur_ranges = {Range(0, 1)};
    // One complete mask for the one range, so from here on the pack alone decides whether the mask
    // check passes.
    t.s().blur_range_masks = {QVariantMap{
        {"strokes",
         QVariantList{QVariant(QVariantList{QVariantList{0.1, 0.1}, QVariantList{0.5, 0.5}})}}}};
    t.s()._auto_nudity_mode_value = "normal";
    QList<ShownBox> boxes;

    // No pack: only the masking prompt, then the status text.
    record_next_box(t, boxes);
    EXPECT_FALSE(t.checks()._ensure_standalone_blur_ready_for_export());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, "Additional Features required");
    EXPECT_TRUE(boxes[0].text.contains("Masking")) << boxes[0].text.toStdString();
    EXPECT_EQ(t.status(), "Export blocked: Additional Features are not installed.");

    // The pack without a model: masks pass, nudity names the expected model file.
    layout.install_pack();
    EXPECT_TRUE(t.checks()._ensure_standalone_blur_ready_for_export());
    record_next_box(t, boxes);
    EXPECT_FALSE(t.checks()._ensure_auto_nudity_ready_for_export());
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].title, "Additional Features required");
    EXPECT_TRUE(boxes[1].text.contains("Auto Nudity")) << boxes[1].text.toStdString();
    EXPECT_TRUE(boxes[1].info.endsWith("The detector model file is missing.\n\nExpected file:\n" +
                                       layout.model_path()))
        << boxes[1].info.toStdString();
    EXPECT_EQ(t.status(), "Export blocked: auto nudity detector missing.");
    // A refused check must not have started loading the detector in the background.
    EXPECT_FALSE(_auto_nudity_prewarm_active());

    // With the model: both pass and the detector runtime is loaded in the background, once.
    layout.put_model();
    // The baseline for the last expectation: none of the passing checks below may open a prompt.
    const int prompts = int(t.dialogs->prompts().size());
    EXPECT_TRUE(t.checks()._ensure_standalone_blur_ready_for_export(true));
    EXPECT_TRUE(t.checks()._ensure_auto_nudity_ready_for_export(true));
    // Either state is right, since the background load may already have finished when this line
    // runs.
    EXPECT_TRUE(_auto_nudity_prewarm_active() || _auto_nudity_detector_runtime_cached());
    QDeadlineTimer deadline(60000);
    while (!_auto_nudity_detector_runtime_cached() && !deadline.hasExpired()) {
        // Events are processed while waiting, because anything the load queues for this thread
        // would not be delivered during a plain sleep.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    const auto runtime = _auto_nudity_detector_runtime_cached();
    // Null here means that the 60 s ran out; the next line dereferences it.
    ASSERT_TRUE(runtime);
    // canonicalFilePath resolves links in the temporary folder's path and returns an empty string
    // for a missing file, so the model has to be in place still.
    EXPECT_EQ(runtime->model_path, QFileInfo(layout.model_path()).canonicalFilePath());
    EXPECT_TRUE(t.checks()._ensure_auto_nudity_ready_for_export());
    EXPECT_FALSE(_auto_nudity_prewarm_active());
    // The same handle as before shows that the second check reused the loaded runtime and did not
    // load another.
    EXPECT_EQ(_auto_nudity_detector_runtime_cached(), runtime);
    EXPECT_EQ(t.dialogs->prompts().size(), prompts);
}

} // namespace
} // namespace purlo::test
