#pragma once

// A main window with scripted seams for the batch list tests, in a private settings folder.

#include "env_guard.h"
#include "batch_intake_wait.h"
#include "event_pump.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "recycle_bin.h"
#include "services/settings.h"
#include "temp_dir.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace purlo::test {

// A path as the batch list holds and shows it: with the platform's separators.
inline QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

struct BatchWorld
{
    TempDir dir;
    EnvGuard env;
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
    std::unique_ptr<MainWindow> window;

    // `real_player`: the real preview player (GStreamer) instead of the scripted one.
    explicit BatchWorld(bool real_player = false)
    {
        QDir().mkpath(dir.file("appdata"));
        env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
        WindowSeams seams = WindowSeams::scripted();
        if (real_player) {
            seams.make_player = nullptr;
            seams.make_audio = nullptr;
        }
        seams.dialogs = dialogs;
        seams.clock = clock;
        seams.tray_available = [] { return false; };
        QFile::remove(CONFIG_FILE());
        window = std::make_unique<MainWindow>(false, seams);
    }
    ~BatchWorld()
    {
        window.reset();
        QFile::remove(CONFIG_FILE());
    }
    MainWindow &w() { return *window; }
    WindowState &s() { return window->state(); }
    WindowControls &c() { return window->ui(); }
    BatchList &b() { return window->batchList(); }
    QListWidget *list() { return window->ui().list_batches; }
    ScriptedPreviewPlayer &player() { return *static_cast<ScriptedPreviewPlayer *>(s().player); }
    QString status() { return window->statusBar()->currentMessage(); }
    QString touch(const QString &name, const QByteArray &bytes = "x")
    {
        return dir.write(name, bytes);
    }
    // A short real video without sound under `name` (the intake tells a file that is no
    // media).
    QString media(const QString &name)
    {
        const QString path = dir.file(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QFile::copy(media_fixture(video_only_recipe(1.0, 160, 120)), path);
        return path;
    }
    QStringList texts()
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out.append(list()->item(i)->text());
        return out;
    }
    // A row as the intake writes it, without loading it.
    QListWidgetItem *add_row(const QString &video, const QString &srt, int track = 0)
    {
        auto *item =
            new QListWidgetItem(QFileInfo(video).fileName() + "  +  " + QFileInfo(srt).fileName());
        item->setData(Qt::UserRole, QVariantList{video, srt, track});
        item->setToolTip(BatchList::_batch_item_tooltip(video, srt, track));
        list()->addItem(item);
        b()._index_batch_item(item);
        return item;
    }
    QStringList prompt_texts(const QString &kind = QString())
    {
        QStringList out;
        for (const DialogPrompt &p : dialogs->prompts())
            if (kind.isEmpty() || p.kind == kind)
                out.append(p.text);
        return out;
    }
};

// A status-bar text as shown, with its time-out (-1: none) and the Smart Cut box then.
struct ShownStatus
{
    QString text;
    int ms = -1;
    bool smart_cut = false;
};

// A batch world for whole runs through the real export: its own output folder,
// words file and Trash, the processing switches set, and a log of every status text.
struct BatchRoad : BatchWorld
{
    QList<ShownStatus> shown;
    // Title, text and informative text of each box run through exec().
    struct Box
    {
        QString title, text, info;
    };
    QList<Box> boxes;

    explicit BatchRoad(bool real_player = false) : BatchWorld(real_player)
    {
        use_own_recycle_bin(env, dir.file("xdg_data"));
        QDir().mkpath(dir.file("out"));
        QVariantMap cfg = _load_config();
        cfg.insert("output_dir", dir.file("out"));
        cfg.insert("words_file_path", dir.write("words.txt", "@lang:en\ndamn\n"));
        cfg.insert("recycle_originals_after_success", false);
        cfg.insert("secure_wipe_originals_after_success", false);
        _save_config(cfg);
        for (QCheckBox *box : {c().chk_word_level, c().chk_smart_review, c().chk_blur_standalone,
                               c().chk_keyframes}) {
            QSignalBlocker block(box);
            box->setChecked(false);
        }
        {
            QSignalBlocker block(c().chk_censor);
            c().chk_censor->setChecked(true);
        }
        QObject::connect(w().statusBar(), &QStatusBar::messageChanged, w().statusBar(),
                         [this](const QString &m) {
                             if (!m.isEmpty())
                                 shown.append({m, statusTimeout(), c().chk_keyframes->isChecked()});
                         });
        // The scripted preview loads each source at once, as a quick real player would.
        if (!real_player)
            QObject::connect(&player(), &PreviewPlayer::mediaStatusChanged, w().statusBar(),
                             [this](QMediaPlayer::MediaStatus st) {
                                 if (st == QMediaPlayer::LoadingMedia)
                                     player().finishLoading(1000);
                             });
        // Every box run through exec() is recorded and closed with OK.
        for (int i = 0; i < 40; ++i)
            dialogs->queueHandler([this](const DialogPrompt &p, QDialog *d) {
                auto *box = qobject_cast<QMessageBox *>(d);
                if (p.kind == "exec")
                    boxes.append({p.title, box ? box->text() : QString(),
                                  box ? box->informativeText() : QString()});
                return p.kind == "exec" ? QVariant(int(QMessageBox::Ok)) : QVariant();
            });
    }
    ~BatchRoad()
    {
        if (s().worker)
            w().exportControl().stop_export(true);
        pump_until([this] { return !s().worker && !s().thread; }, 20000);
    }
    // The time-out of the message shown now, -1 when it has none.
    int statusTimeout()
    {
        for (QTimer *t : w().statusBar()->findChildren<QTimer *>())
            if (t->isActive())
                return t->interval();
        return -1;
    }
    // A fixture copied to `name` under the world's folder (a path no probe has seen).
    QString copy_in(const QString &fixture, const QString &name)
    {
        const QString target = dir.file(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        QFile::copy(fixture, target);
        return target;
    }
    void cut(const QString &video, std::vector<Range> ranges)
    {
        s()._ranges_by_video[RangeEditing::_video_store_key(video)] = std::move(ranges);
    }
    Box box(const QString &title)
    {
        for (const Box &b : boxes)
            if (b.title == title)
                return b;
        return {};
    }
    // The time-out the text was last shown with; -2 when it was never shown.
    int shown_ms(const QString &text)
    {
        for (auto it = shown.crbegin(); it != shown.crend(); ++it)
            if (it->text == text)
                return it->ms;
        return -2;
    }
    int count_shown(const QString &text)
    {
        int n = 0;
        for (const ShownStatus &st : shown)
            n += st.text == text;
        return n;
    }
    // What a run still waits on, for a wait that ran out.
    std::string run_state()
    {
        const WindowState &st = s();
        std::ostringstream out;
        out << "status \"" << status().toStdString() << "\", run active " << st._batch_export_active
            << ", busy " << st._export_busy << ", jobs done " << st._batch_export_done << "/"
            << st._batch_export_total << ", worker " << bool(st.worker) << ", thread "
            << (st.thread ? (st.thread->isRunning() ? "running" : "ended") : "none")
            << ", keyframes loading " << st._loading_keyframes << ", export after keyframes "
            << st._pending_export_after_keyframes << ", media loading " << st._loading_media
            << ", probe " << st._loading_probe << ", subtitle " << st._loading_srt << ", picker "
            << st._loading_subtitle_picker;
        return out.str();
    }
    // Waits until the run has ended, its worker and thread gone.
    ::testing::AssertionResult wait_run_end(int timeout_ms)
    {
        if (pump_until(
                [this] {
                    worker_seen = worker_seen || s().worker;
                    return !s()._batch_export_active && !s().worker && !s().thread;
                },
                timeout_ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the run did not end: " << run_state();
    }
    // Clicks "Export Batch" and waits until the run has ended; the bound stays
    // below the test's own time limit, so a run that hangs fails with its state.
    ::testing::AssertionResult run_batch(int timeout_ms = 120000)
    {
        c().btn_export_batch->setEnabled(true);
        QTest::mouseClick(c().btn_export_batch, Qt::LeftButton);
        return wait_run_end(timeout_ms);
    }
    bool worker_seen = false;
    // A row with explicit outputs (empty: none), as the batch list stores them.
    QListWidgetItem *add_job(const QString &video, const QString &srt, int track = 0,
                             const QString &out_video = {}, const QString &out_srt = {})
    {
        QListWidgetItem *item = add_row(video, srt, track);
        if (!out_video.isEmpty() || !out_srt.isEmpty())
            item->setData(Qt::UserRole, QVariantList{video, srt, track, out_video, out_srt});
        return item;
    }
};

// Smart Cut as each job's "Starting export..." status showed it.
inline QStringList smart_cut_at_each_start(const BatchRoad &t)
{
    QStringList out;
    for (const ShownStatus &st : t.shown)
        if (st.text.endsWith("]: Starting export...") && st.ms == 4000)
            out << (st.smart_cut ? "on" : "off");
    return out;
}

} // namespace purlo::test
