// The create-subtitles flow end to end: the real worker thread, python3 with
// the stand-in runtime, the real ffprobe, the progress dialog driven by keys
// and clicks.

#include "subcreate_world.h"

#include "runtime/safe_names.h"
#include "services/app_log.h"
#include "speech/subtitle_create_worker.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QThread>

using namespace purlo;
using namespace purlo::test;

namespace {

// Answers a prompt by pressing the button with exactly this text. The dialog must be a
// QMessageBox. If the text is missing, the test is marked failed and Rejected is returned, so the
// flow that asked still gets an answer and can finish.
QVariant click_box(QDialog *d, const QString &text)
{
    auto *box = qobject_cast<QMessageBox *>(d);
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text) {
            // A mouse click needs a visible widget, so the box is shown first.
            box->show();
            QTest::mouseClick(b, Qt::LeftButton);
            return QVariant(int(QDialog::Accepted));
        }
    ADD_FAILURE() << "no button " << text.toStdString();
    return QVariant(int(QDialog::Rejected));
}

} // namespace

// Most of what is checked exists only while the run lasts, so it is captured by handlers during
// the run and compared once the prompt call has returned.
TEST(SubtitleCreation_Flow, CreateSubtitlesFromThePromptWritesTheSubtitle)
{
    SubcreateWorld world;
#ifdef Q_OS_WIN
    // What the script prints and writes with the stand-in faster-whisper.
    FakeStep script;
    script.log = {{world.rt.root() + "/calls.jsonl",
                   R"({"tool": "faster_whisper", "event": "transcribe", )"
                   R"("options": {"language": "en"}})"}};
    script.write = {{"{arg:-2}", kHelloCue}};
    // The reported language must agree with the cache check below, which expects en for this media
    // file.
    script.stdout_text = "__PURLO_STEP__ 0\n__PURLO_JSON__ {\"cues_written\": 1, "
                         "\"languages\": [\"en\"]}\n";
    world.python_standin(script);
#endif
    world.allow_creation();
    const QString media = world.media();
    QStringList buttons;
    // Must be queued before the prompt call, which opens the box and waits for its answer. The
    // captured locals outlive the handler because it runs inside that call.
    world.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        for (QAbstractButton *b : qobject_cast<QMessageBox *>(d)->buttons())
            buttons << b->text();
        return click_box(d, "Create Subtitles");
    });
    QString title;
    bool busy_bar = false;
    // A QPointer becomes null when its object is destroyed. Null at the end therefore means
    // deleted, provided a worker was seen at all, which had_worker records.
    QPointer<SubtitleCreateWorker> worker;
    bool had_worker = false;
    // Status messages serve as markers for the stages of the run, because the dialog's label and
    // bar are gone by the time the call returns. If a message never comes, title stays empty or
    // busy_bar stays false, and the check fails.
    QObject::connect(
        world.w().statusBar(), &QStatusBar::messageChanged, &world.w(), [&](const QString &m) {
            const WindowState &s = world.w().state();
            if (s._subtitle_create_worker) {
                worker = s._subtitle_create_worker;
                had_worker = true;
            }
            if (m == "Starting subtitle generation..." && s._subtitle_create_title_label)
                title = s._subtitle_create_title_label->text();
            if (m == "Speech model loaded. Starting transcription..." &&
                s._subtitle_create_progress_bar)
                busy_bar = s._subtitle_create_progress_bar->maximum() == 0 &&
                           s._subtitle_create_progress_bar->minimum() == 0;
        });
    // Returns only when the whole run is over, so the prompt handler and the status connection
    // have to be in place before it.
    const auto [outcome, path] =
        world.sc()._prompt_subtitle_file_for_media(media, "Media + Subtitle");
    EXPECT_EQ(buttons, (QStringList{"Select Subtitle", "Create Subtitles", "Skip"}));
    EXPECT_EQ(title, "Creating subtitles for:\nclip.mp4");
    EXPECT_TRUE(busy_bar);
    const QString srt = QFileInfo(media).dir().filePath("clip.srt");
    EXPECT_EQ(outcome, "selected");
    EXPECT_EQ(path, std::optional<QString>(srt));
    EXPECT_EQ(read_file(srt), kHelloCue);
    EXPECT_EQ(world.w().statusBar()->currentMessage(), "Subtitles created: clip.srt");
    EXPECT_EQ(world.w().state()._detected_audio_languages_cache.value(media), QStringList{"en"});
    EXPECT_TRUE(world.rt.work_dirs("purlo_subs_").isEmpty());
    EXPECT_FALSE(world.w().state()._subtitle_create_dialog);
    EXPECT_FALSE(world.w().state()._subtitle_create_thread);
    EXPECT_FALSE(world.w().state()._subtitle_create_worker);
    // The run's worker object is gone with its thread, not merely forgotten.
    EXPECT_TRUE(had_worker);
    EXPECT_FALSE(worker);
    const auto runs = world.rt.calls_of("faster_whisper", "transcribe");
    // Exactly one transcription, and an ASSERT because runs[0] is read next.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].value("options").toObject().value("language").toString(), "en");
}

// The media file has no audio track, so the run ends in the recovery view, where the proceed
// button is disabled for a short guard time. One click inside that time must do nothing and a
// later one must yield an empty subtitle file at the preferred path.
TEST(SubtitleCreation_Flow, NoAudioTrackThenProceedAnywayAfterTheGuardTime)
{
    SubcreateWorld world;
    const QString media = world.media(false);
    const QString srt = QFileInfo(media).dir().filePath("clip.srt");
    QString details, status_text, early_choice_state;
    bool early_click_ignored = false;
    MainWindow &w = world.w();
    // The call below blocks, so the test acts from a poll: returning false means look again, true
    // ends the polling. Both the null and the visibility test are needed, because the host does
    // not exist before the dialog is built.
    poll_until(&w, [&] {
        WindowState &s = w.state();
        if (!s._subtitle_create_action_host || !s._subtitle_create_action_host->isVisible())
            return false;
        details = s._subtitle_create_details_box->toPlainText();
        status_text = s._subtitle_create_status_label->text();
        QPushButton *proceed = s._subtitle_create_proceed_button;
        QTest::mouseClick(proceed, Qt::LeftButton);
        // Read right after the click: still disabled means that the click fell within the guard
        // time.
        early_click_ignored = !proceed->isEnabled();
        // The dialog and its button can be gone when the timer fires, so the pointer must notice
        // deletion.
        QPointer<QPushButton> later(proceed);
        // The delay has to outlast the guard time. Nothing else in this test presses a button, so
        // a click that came too early would leave the call below waiting.
        QTimer::singleShot(700, &w, [later] {
            if (later)
                QTest::mouseClick(later, Qt::LeftButton);
        });
        return true;
    });
    const std::optional<QString> result = world.sc()._create_subtitles_for_video(media);
    EXPECT_TRUE(early_click_ignored);
    EXPECT_TRUE(details.contains("This media file does not contain an audio track, so subtitles "
                                 "cannot be created.\n\nFile: clip.mp4"))
        << details.toStdString();
    EXPECT_TRUE(details.contains("Preferred subtitle path:\n" + srt));
    EXPECT_TRUE(details.contains("Fallback subtitle path if needed:\n" +
                                 SubtitleCreation::_empty_subtitle_fallback_path(media, srt)));
    EXPECT_EQ(status_text, "Subtitle creation stopped. Choose how to continue.");
    ASSERT_EQ(result, std::optional<QString>(srt));
    EXPECT_TRUE(QFileInfo::exists(srt));
    // The placeholder is a real file without any cues, not just a path that was returned.
    EXPECT_EQ(QFileInfo(srt).size(), 0);
    EXPECT_EQ(w.statusBar()->currentMessage(),
              "Subtitle creation failed; using empty subtitle: clip.srt");
    EXPECT_TRUE(w.state()._detected_audio_languages_cache.isEmpty());
    EXPECT_TRUE(w.state()._subtitle_create_failed_msg.isEmpty());
    EXPECT_TRUE(world.rt.work_dirs("purlo_subs_").isEmpty());
    // The run stops before the speech script is started, so the runtime has recorded no calls.
    EXPECT_TRUE(world.rt.calls().isEmpty());
}

// Two runs on the same media. The first is left with Escape and must write nothing; in the second
// both possible places for the empty file are blocked, so proceeding has to end in an error
// report.
TEST(SubtitleCreation_Flow, EscapeSkipsAtOnceAndNeitherPathWritableReportsTheError)
{
    SubcreateWorld world;
    const QString media = world.media(false);
    const QString srt = QFileInfo(media).dir().filePath("clip.srt");
    MainWindow &w = world.w();
    // Escape in the recovery view: skip, before the guard time is over.
    poll_until(&w, [&] {
        WindowState &s = w.state();
        if (!s._subtitle_create_action_host || !s._subtitle_create_action_host->isVisible())
            return false;
        QTest::keyClick(s._subtitle_create_dialog.data(), Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(world.sc()._create_subtitles_for_video(media), std::nullopt);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Media skipped after subtitle creation failed.");
    EXPECT_FALSE(QFileInfo::exists(srt));

    // Both the target and the fallback are folders.
    QDir().mkpath(srt);
    // A folder with the file's name cannot be opened for writing, which makes both places fail
    // without touching permissions.
    const QString fallback = SubtitleCreation::_empty_subtitle_fallback_path(media, srt);
    QDir().mkpath(fallback);
    // Unlike the previous test, this poll waits until the button is enabled, so a single click is
    // enough.
    poll_until(&w, [&] {
        WindowState &s = w.state();
        // The button exists, hidden, from the start of the run.
        if (!s._subtitle_create_action_host || !s._subtitle_create_action_host->isVisible() ||
            !s._subtitle_create_proceed_button || !s._subtitle_create_proceed_button->isEnabled())
            return false;
        QTest::mouseClick(s._subtitle_create_proceed_button.data(), Qt::LeftButton);
        return true;
    });
    EXPECT_EQ(world.sc()._create_subtitles_for_video(media), std::nullopt);
    ASSERT_FALSE(world.dialogs->prompts().isEmpty());
    // The report is the latest prompt. Its text is matched with contains because more follows the
    // two paths after the blank line.
    const DialogPrompt report = world.dialogs->prompts().last();
    EXPECT_EQ(report.kind, "error_report");
    EXPECT_EQ(report.title, "Subtitle creation failed");
    EXPECT_EQ(report.start, "Create subtitles");
    EXPECT_TRUE(report.text.contains("Subtitle creation failed, and Purlo could not create an "
                                     "empty subtitle file.\n\nPreferred path: " +
                                     srt + "\nFallback path: " + fallback + "\n\n"));
    // The fallback lies in the application's data folder and not beside the media, so it is
    // removed here; left behind, it would block that path for later runs.
    QDir(fallback).removeRecursively();
}

// Escape must end the script and also the process the script started. Both would sleep for 60
// seconds, so finding them gone within the 5 seconds allowed below shows that they were stopped
// and did not finish by themselves.
TEST(SubtitleCreation_Flow, EscapeDuringTheRunCancelsTheChildTree)
{
    SubcreateWorld world(
        hello_fixture({{"faster_whisper", QJsonObject{{"sleep", 60}, {"grandchild", true}}}}));
#ifdef Q_OS_WIN
    // The script's part: a long transcription holding a grandchild.
    FakeStep sleeper;
    // The file names must match those the poll asks for: pid_file("faster_whisper_child") belongs
    // to faster_whisper_child.pid.
    sleeper.pid_file = world.rt.root() + "/faster_whisper_child.pid";
    sleeper.grandchild_sleep_s = 60;
    sleeper.grandchild_pid_file = world.rt.root() + "/faster_whisper_grandchild.pid";
    sleeper.sleep_s = 60;
    world.python_standin(sleeper);
#endif
    world.allow_creation();
    const QString media = world.media();
    world.dialogs->queueHandler(
        [&](const DialogPrompt &, QDialog *d) { return click_box(d, "Create Subtitles"); });
    MainWindow &w = world.w();
    qint64 child = 0, grandchild = 0;
    // Escape is sent only after both process ids are on file, since an earlier cancel could leave
    // no grandchild to check. A value of 0 or less counts as not yet written.
    poll_until(&w, [&] {
        if (world.rt.pid_file("faster_whisper_grandchild") <= 0 ||
            world.rt.pid_file("faster_whisper_child") <= 0 || !w.state()._subtitle_create_dialog)
            return false;
        child = world.rt.pid_file("faster_whisper_child");
        grandchild = world.rt.pid_file("faster_whisper_grandchild");
        QTest::keyClick(w.state()._subtitle_create_dialog.data(), Qt::Key_Escape);
        return true;
    });
    const auto [outcome, path] =
        world.sc()._prompt_subtitle_file_for_media(media, "Media + Subtitle");
    EXPECT_EQ(outcome, "skip");
    EXPECT_EQ(path, std::nullopt);
    // Looked up in the collected messages, because the status bar shows only the last one and that
    // is already the cancelled message.
    EXPECT_TRUE(world.statuses.contains("Cancelling subtitle creation..."));
    EXPECT_EQ(w.statusBar()->currentMessage(), "Subtitle creation cancelled.");
    // A process can take a moment to disappear after it is ended, so this waits instead of
    // checking once.
    EXPECT_TRUE(
        wait_until([&] { return !process_alive(child) && !process_alive(grandchild); }, 5000));
    EXPECT_TRUE(world.rt.work_dirs("purlo_subs_").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(media).dir().filePath("clip.srt")));
    // The single prompt is the opening question; a cancelled run brings up no error report.
    EXPECT_EQ(world.dialogs->prompts().size(), 1);
}

// A run in progress is faked by storing a started thread in the window's state, without a worker
// or a dialog.
TEST(SubtitleCreation_Flow, SecondRequestDuringARunIsRefused)
{
    SubcreateWorld world;
    MainWindow &w = world.w();
    QThread busy;
    busy.start();
    w.state()._subtitle_create_thread = &busy;
    // A marker value: if the refused request got as far as resetting the state for a new run, this
    // text would be lost.
    w.state()._subtitle_create_failed_msg = "kept";
    EXPECT_EQ(world.sc()._create_subtitles_for_video(world.rt.dir().file("x.mp4")), std::nullopt);
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts()[0].kind, "information");
    EXPECT_EQ(world.dialogs->prompts()[0].title, "Create Subtitles");
    EXPECT_EQ(world.dialogs->prompts()[0].text, "Subtitle creation is already in progress.");
    EXPECT_EQ(w.state()._subtitle_create_failed_msg, "kept");
    EXPECT_FALSE(w.state()._subtitle_create_dialog);
    // Destroying a QThread that still runs aborts the program, so it is stopped and waited for
    // before it goes out of scope.
    busy.quit();
    busy.wait();
    w.state()._subtitle_create_thread = nullptr;
}

// While the thread runs past the 50 ms allowed, cleanup must keep both pointers and log the
// timeout; once the thread has ended, the same call must clear them.
TEST(SubtitleCreation_Flow, ThreadCleanupKeepsAThreadThatStillRuns)
{
    SubcreateWorld world;
    MainWindow &w = world.w();
    const QString log = world.rt.dir().file("app.log");
    _override_app_log_file_path_for_tests(log);
    std::atomic<bool> release{false};
    // This thread runs a plain function without an event loop, so quit() has no effect on it and
    // only the release flag ends it. That makes the timeout certain.
    QThread *thread = QThread::create([&] {
        while (!release.load())
            QThread::msleep(10);
    });
    thread->setParent(&w);
    // Never started; it only fills the worker slot so the test can see whether cleanup keeps or
    // drops it.
    auto *worker = new SubtitleCreateWorker("a.mp4", "a.srt", "en");
    w.state()._subtitle_create_thread = thread;
    w.state()._subtitle_create_worker = worker;
    thread->start();
    world.sc()._cleanup_subtitle_create_thread(50, false);
    EXPECT_EQ(w.state()._subtitle_create_thread.data(), thread);
    EXPECT_EQ(w.state()._subtitle_create_worker.data(), worker);
#ifdef Q_OS_WIN
    const QByteArray line_end = "\r\n"; // the log's lines end as the platform's do
#else
    const QByteArray line_end = "\n";
#endif
    EXPECT_TRUE(read_file(log).contains("Subtitle worker thread did not stop in time during "
                                        "cleanup." +
                                        line_end));
    release = true;
    // The second cleanup must find a finished thread, so the test waits for the end instead of
    // relying on the 50 ms.
    ASSERT_TRUE(thread->wait(5000));
    world.sc()._cleanup_subtitle_create_thread(50, false);
    EXPECT_FALSE(w.state()._subtitle_create_thread);
    EXPECT_FALSE(w.state()._subtitle_create_worker);
    _override_app_log_file_path_for_tests({});
}

// The failure view fits its dialog: the details box ends above "Proceed
// anyway" and "Skip media", and all of it lies inside the dialog.
TEST(SubtitleCreation_Flow, FailureViewButtonsSitBelowTheDetails)
{
    SubcreateWorld world;
    const QString media = world.media(false);
    MainWindow &w = world.w();
    // Findings are collected as text with their coordinates, so comparing with an empty list
    // prints what was wrong.
    QStringList overlaps;
    // Without this flag the test would pass with an empty list even if the recovery view had never
    // appeared.
    bool looked = false;
    poll_until(&w, [&] {
        WindowState &s = w.state();
        if (!s._subtitle_create_action_host || !s._subtitle_create_action_host->isVisible())
            return false;
        QDialog *dialog = s._subtitle_create_dialog;
        // Lets pending layout work finish; otherwise the rectangles could be those from before the
        // view was switched.
        QCoreApplication::processEvents();
        // The widgets can have different parents, so their positions are converted to dialog
        // coordinates before they are compared.
        const auto rect_in = [dialog](QWidget *c) {
            return QRect(c->mapTo(dialog, QPoint(0, 0)), c->size());
        };
        const QRect details = rect_in(s._subtitle_create_details_box);
        for (QWidget *b : {static_cast<QWidget *>(s._subtitle_create_proceed_button),
                           static_cast<QWidget *>(s._subtitle_create_skip_button)}) {
            const QRect r = rect_in(b);
            // QRect counts its bottom row as inside: details from y 100 with height 200 end at
            // 299, so a button below them may start at 300, while one at 299 overlaps.
            if (r.intersects(details))
                overlaps << QStringLiteral("button at y %1 over details %2..%3")
                                .arg(r.y())
                                .arg(details.top())
                                .arg(details.bottom());
            if (!dialog->rect().contains(r))
                overlaps << QStringLiteral("button outside the dialog");
        }
        // Catches the other way to make room: buttons that clear the details only because the box
        // was pressed below its minimum height.
        if (details.height() < s._subtitle_create_details_box->minimumHeight())
            overlaps << QStringLiteral("details squeezed to %1").arg(details.height());
        looked = true;
        // Skips the media, which lets the blocked call below return without a path.
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(world.sc()._create_subtitles_for_video(media), std::nullopt);
    EXPECT_TRUE(looked);
    EXPECT_EQ(overlaps, QStringList());
}
