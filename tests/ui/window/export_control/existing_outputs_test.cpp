// An export whose outputs already exist asks once before replacing them, single and batch, through
// the shown window and the real export; "No" leaves every file as it was.

#include "export_world.h"

#include "media_fixtures.h"
#include "modal_box_poke.h"
#include "services/settings.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/shell/preview_player.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace purlo;
using namespace purlo::test;

namespace {

const QString kReplaceTitle = QStringLiteral("Replace existing files?");

// Checksums of every file under `root`, by path.
std::map<QString, QString> checksums(const QString &root)
{
    std::map<QString, QString> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out[p] = sha1_of(p);
    }
    return out;
}

struct Window : ExportWorld
{
    explicit Window(std::function<void(WindowSeams &)> tweak = real_player)
        : ExportWorld(std::move(tweak))
    {
        show_window();
        QVariantMap cfg = _load_config();
        cfg.insert("quick_guide_seen", true);
        cfg.insert("words_file_path", dir.write("words.txt", "damn\n@lang:en\ndamn\n"));
        _save_config(cfg);
    }

    // A short clip with a subtitle beside it, under the world's "files" folder.
    QString source(const QString &rel, double seconds = 1.5)
    {
        const QString video = dir.file("files/" + rel);
        QDir().mkpath(QFileInfo(video).absolutePath());
        EXPECT_TRUE(QFile::copy(media_fixture(video_audio_recipe(seconds, 160, 120)), video));
        const QString srt =
            QFileInfo(video).absolutePath() + "/" + QFileInfo(video).completeBaseName() + ".srt";
        QFile f(srt);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("1\n00:00:00,100 --> 00:00:00,800\ndamn it %1\n").arg(seconds).toUtf8());
        return video;
    }

    // Answers the replace question with `answer`, any other prompt with its escape.
    void answer_replace_with(QMessageBox::StandardButton answer)
    {
        dialogs->queueHandler([answer](const DialogPrompt &p, QDialog *) -> QVariant {
            if (p.kind == "question" && p.title == kReplaceTitle)
                return int(answer);
            return {};
        });
    }

    void export_single()
    {
        QTest::mouseClick(c().btn_export, Qt::LeftButton);
        ASSERT_TRUE(pump_until([&] { return idle(); }, 120000)) << status().toStdString();
    }

    void export_batch()
    {
        QTest::mouseClick(c().btn_export_batch, Qt::LeftButton);
        // The run starts its first job from a timer.
        pump_for(200);
        ASSERT_TRUE(pump_until([&] { return idle(); }, 120000)) << status().toStdString();
    }

    QList<DialogPrompt> replace_questions()
    {
        QList<DialogPrompt> out;
        for (const DialogPrompt &p : dialogs->prompts())
            if (p.kind == "question" && p.title == kReplaceTitle)
                out << p;
        return out;
    }
};

enum class Road { Single, Batch };
enum class Collision { UnrelatedFile, DefaultNameOfAnotherExport, NonAsciiStems };

struct Case
{
    const char *name;
    Collision collision;
    Road road;
    bool yes;
};

std::string case_name(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

class ExportControl_ExistingOutputs : public testing::TestWithParam<Case>
{
};

TEST_P(ExportControl_ExistingOutputs, AsksOnceAndNoChangesNothing)
{
    const Case c = GetParam();
    Window x;
    QString first, second;
    QStringList taken; // outputs that exist before the export under test
    switch (c.collision) {
    case Collision::UnrelatedFile: {
        second = x.source("src/clip.mp4");
        taken << x.dir.write("files/mine/x.mp4", "my own video")
              << x.dir.write("files/mine/x.srt", "my own subtitle");
        break;
    }
    case Collision::DefaultNameOfAnotherExport: {
        // Two sources of one name in two folders, one chosen output folder.
        QVariantMap cfg = _load_config();
        cfg.insert("single_output_dir", x.dir.file("files/out"));
        cfg.insert("single_output_dir_user_set", true);
        _save_config(cfg);
        first = x.source("a/clip.mp4", 1.0);
        second = x.source("b/clip.mp4");
        taken << x.dir.file("files/out/clip_1.mp4") << x.dir.file("files/out/clip_1.srt");
        break;
    }
    case Collision::NonAsciiStems: {
        // A folder of the test's own: the tests share one home folder, where other tests'
        // batch rows land while this one runs.
        QVariantMap cfg = _load_config();
        cfg.insert("single_output_dir", x.dir.file("files/out"));
        cfg.insert("single_output_dir_user_set", true);
        _save_config(cfg);
        first = x.source(QString::fromUtf8("src/日本.mp4"), 1.0);
        second = x.source(QString::fromUtf8("src/中国.mp4"));
        taken << x.dir.file("files/out/output_cut_1.mp4")
              << x.dir.file("files/out/output_cut_1.srt");
        break;
    }
    }
    if (!first.isEmpty()) {
        // Another source's export made the name first; nothing existed then, so no question.
        x.open(first);
        x.export_single();
        ASSERT_TRUE(x.replace_questions().isEmpty());
        for (const QString &p : taken)
            ASSERT_TRUE(QFile::exists(p)) << p.toStdString();
    }

    if (c.road == Road::Single) {
        x.open(second);
        if (c.collision == Collision::UnrelatedFile) {
            x.c().in_out_video->setFocus();
            x.c().in_out_video->selectAll();
            QTest::keyClicks(x.c().in_out_video, taken[0]);
        }
    } else {
        // Adding batch files resets the loaded pair: the user agrees.
        x.dialogs->queueHandler([](const DialogPrompt &p, QDialog *) -> QVariant {
            return p.title == "Batch" ? QVariant(int(QMessageBox::Yes)) : QVariant();
        });
        x.w().intake().handle_dropped_files({second}, "batch");
        ASSERT_TRUE(ExportWorld::pump_until(
            [&] {
                return x.c().list_batches->count() == 1 &&
                       !x.w().batchList()._is_load_in_progress();
            },
            20000))
            << x.prompt_dump() << x.c().list_batches->count() << x.status().toStdString();
        if (c.collision == Collision::UnrelatedFile) {
            // The user types the job's output while its row is the current one.
            x.c().list_batches->setCurrentRow(0);
            ASSERT_TRUE(
                ExportWorld::pump_until([&] { return !x.w().batchList()._is_load_in_progress(); }));
            x.c().in_out_video->setFocus();
            x.c().in_out_video->selectAll();
            QTest::keyClicks(x.c().in_out_video, taken[0]);
        }
        x.censor_without_keyframes();
    }

    const auto before = checksums(x.dir.file("files"));
    x.dialogs->clear();
    x.answer_replace_with(c.yes ? QMessageBox::Yes : QMessageBox::No);
    if (c.road == Road::Single)
        x.export_single();
    else
        x.export_batch();

    const QList<DialogPrompt> asked = x.replace_questions();
    if (c.road == Road::Batch && c.collision != Collision::UnrelatedFile) {
        // A batch row's default name skips a file that exists: nothing to ask, nothing replaced.
        EXPECT_TRUE(asked.isEmpty()) << x.prompt_dump();
        const auto after = checksums(x.dir.file("files"));
        for (const auto &[path, sum] : before) {
            ASSERT_TRUE(after.count(path)) << path.toStdString();
            EXPECT_EQ(after.at(path), sum) << path.toStdString();
        }
        // In the chosen folder the row takes the next number.
        if (c.collision == Collision::DefaultNameOfAnotherExport) {
            EXPECT_GT(probe_media(QString(taken[0]).replace("_1.mp4", "_2.mp4")).duration_s, 1.2);
        }
        return;
    }
    // One question, naming every existing output.
    ASSERT_EQ(asked.size(), 1) << x.prompt_dump();
    EXPECT_EQ(asked[0].buttons, QStringList({"Yes", "No"}));
    for (const QString &p : taken)
        EXPECT_TRUE(asked[0].text.contains("- " + QDir::toNativeSeparators(p)))
            << asked[0].text.toStdString();

    const auto after = checksums(x.dir.file("files"));
    if (!c.yes) {
        EXPECT_EQ(after, before);
        EXPECT_FALSE(x.prompted("error_report", "Error"));
        return;
    }
    // Yes: the outputs are replaced by the export, every other file is kept.
    for (const auto &[path, sum] : before) {
        ASSERT_TRUE(after.count(path)) << path.toStdString();
        if (taken.contains(path))
            EXPECT_NE(after.at(path), sum) << path.toStdString();
        else
            EXPECT_EQ(after.at(path), sum) << path.toStdString();
    }
    EXPECT_EQ(after.size(), before.size());
    EXPECT_GT(probe_media(taken[0]).duration_s, 1.2);
}

const Case kCases[] = {
    {"UnrelatedFileSingleYes", Collision::UnrelatedFile, Road::Single, true},
    {"UnrelatedFileSingleNo", Collision::UnrelatedFile, Road::Single, false},
    {"UnrelatedFileBatchYes", Collision::UnrelatedFile, Road::Batch, true},
    {"UnrelatedFileBatchNo", Collision::UnrelatedFile, Road::Batch, false},
    {"DefaultNameSingleYes", Collision::DefaultNameOfAnotherExport, Road::Single, true},
    {"DefaultNameSingleNo", Collision::DefaultNameOfAnotherExport, Road::Single, false},
    {"DefaultNameBatchYes", Collision::DefaultNameOfAnotherExport, Road::Batch, true},
    {"DefaultNameBatchNo", Collision::DefaultNameOfAnotherExport, Road::Batch, false},
    {"NonAsciiStemsSingleYes", Collision::NonAsciiStems, Road::Single, true},
    {"NonAsciiStemsSingleNo", Collision::NonAsciiStems, Road::Single, false},
    {"NonAsciiStemsBatchYes", Collision::NonAsciiStems, Road::Batch, true},
    {"NonAsciiStemsBatchNo", Collision::NonAsciiStems, Road::Batch, false},
};

INSTANTIATE_TEST_SUITE_P(Table, ExportControl_ExistingOutputs, testing::ValuesIn(kCases),
                         case_name);

TEST(ExportControl_ExistingOutputsBox, EnterAnswersNo)
{
    Window x([](WindowSeams &seams) {
        ExportWorld::real_player(seams);
        seams.dialogs = std::make_shared<RealWindowDialogs>();
    });
    const QString video = x.source("src/clip.mp4");
    const QString taken = x.dir.write("files/src/clip_1.mp4", "an older export");
    x.dir.write("files/src/clip_1.srt", "an older subtitle");
    // Dropped on the window, so no file picker opens.
    x.w().intake().handle_dropped_files({video}, "single");
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.loaded(video); }))
        << x.status().toStdString();
    x.censor_without_keyframes();
    const auto before = checksums(x.dir.file("files"));
    QString title, text;
    ModalBoxPoke poke([&](QMessageBox *box) {
        if (box->windowTitle() == kReplaceTitle) {
            title = box->windowTitle();
            text = box->text();
        }
        // Enter takes the default button of whatever box is open.
        QTest::keyClick(box, Qt::Key_Return);
    });
    x.export_single();
    poke.stop();
    EXPECT_EQ(title, kReplaceTitle);
    EXPECT_TRUE(text.remove(QChar(0x200B)).contains(QDir::toNativeSeparators(taken)))
        << text.toStdString();
    EXPECT_EQ(checksums(x.dir.file("files")), before);
}

} // namespace

// While the replace question stands nothing runs yet: the bar does not show
// the last run's end, Stop is off and the elapsed time does not count; Yes
// then starts the run as usual.
TEST(ExportControl_ExistingOutputs, WhileTheQuestionStandsNothingLooksRunning)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        Window x;
        x.open(x.source("src/clip.mp4"));
        x.export_single();
        ASSERT_EQ(x.c().progress_bar->value(), 100) << x.status().toStdString();
        struct Seen
        {
            int bar = -1;
            bool stop_enabled = true;
            bool time_counts = true;
        } seen;
        x.dialogs->clear();
        x.dialogs->queueHandler([&](const DialogPrompt &p, QDialog *) -> QVariant {
            if (p.kind != "question" || p.title != kReplaceTitle)
                return {};
            seen.bar = x.c().progress_bar->value();
            seen.stop_enabled = x.c().btn_stop->isEnabled();
            seen.time_counts = x.s()._export_elapsed_timer->isActive();
            return int(yes ? QMessageBox::Yes : QMessageBox::No);
        });
        QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
        ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 120000))
            << x.status().toStdString();
        ASSERT_EQ(x.replace_questions().size(), 1) << x.prompt_dump();
        EXPECT_EQ(seen.bar, 0);
        EXPECT_FALSE(seen.stop_enabled);
        EXPECT_FALSE(seen.time_counts);
        if (yes) {
            EXPECT_EQ(x.c().progress_bar->value(), 100) << x.status().toStdString();
        }
    }
}
