#pragma once

// A main window with scripted seams for the export control tests, its own settings and
// Trash folders, and helpers that load a media and subtitle pair into the editor.

#include "env_guard.h"
#include "export/export_worker.h"
#include "install_pack_archive.h"
#include "recycle_bin.h"
#include "runtime/optional_modules.h"
#include "services/app_log.h"
#include "services/settings.h"
#include "temp_dir.h"
#include "ui/widgets/keyframe_scan_worker.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace purlo::test {

struct ExportWorld
{
    TempDir dir;
    EnvGuard env;
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::unique_ptr<MainWindow> window;
    QVariantMap saved_config;

    explicit ExportWorld(std::function<void(WindowSeams &)> tweak = {})
    {
        env.set("LOCALAPPDATA", dir.file("appdata").toUtf8());
        env.set("XDG_CONFIG_HOME", dir.file("xdg_config").toUtf8());
        use_own_recycle_bin(env, dir.file("xdg_data"));
        QDir().mkpath(dir.file("appdata"));
        // The built Additional Features pack, so masking counts as installed.
        env.set(
            "ProgramData",
            QFile::encodeName(QDir(built_additional_features_pack() + "/../..").absolutePath()));
        _forget_loaded_optional_modules_for_tests();
        // The settings folder is fixed on first use in a process: put back what a test
        // changed, so tests run together do not see each other's clean-up options.
        saved_config = _load_config();
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        seams.tray_available = [] { return false; };
        if (tweak)
            tweak(seams);
        window = std::make_unique<MainWindow>(false, seams);
        QCoreApplication::processEvents();
    }
    ~ExportWorld()
    {
        if (window && window->state().worker)
            window->exportControl().stop_export(true);
        pump_for(100);
        window.reset();
        _save_config(saved_config);
    }
    MainWindow &w() { return *window; }
    WindowState &s() { return window->state(); }
    WindowControls &c() { return window->ui(); }
    ExportControl &ec() { return window->exportControl(); }
    QString status() { return window->statusBar()->currentMessage(); }
    // The time-out of the message shown now, -1 when it has none.
    int statusTimeout()
    {
        for (QTimer *t : window->statusBar()->findChildren<QTimer *>())
            if (t->isActive())
                return t->interval();
        return -1;
    }

    static bool pump_until(const std::function<bool()> &done, int timeout_ms = 60000)
    {
        QDeadlineTimer deadline(timeout_ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(2);
        }
        return true;
    }
    static void pump_for(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(2);
        }
    }
    bool prompted(const QString &kind, const QString &title)
    {
        for (const DialogPrompt &p : dialogs->prompts())
            if (p.kind == kind && p.title == title)
                return true;
        return false;
    }
    // Every prompt so far, one "kind: title: text" a line.
    std::string prompt_dump()
    {
        QStringList all;
        for (const DialogPrompt &p : dialogs->prompts())
            all << p.kind + ": " + p.title + ": " + p.text;
        return all.join("\n").toStdString();
    }

    // The real GStreamer player: loading a file ends when the player has it.
    static void real_player(WindowSeams &seams)
    {
        seams.make_player = [](QObject *parent) -> PreviewPlayer * {
            return new QtPreviewPlayer(parent);
        };
        seams.make_audio = [](QObject *parent) -> PreviewAudioOutput * {
            return new QtPreviewAudioOutput(parent);
        };
    }

    void show_window()
    {
        w().resize(1280, 800);
        w().show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w()));
    }

    // `video` and its subtitle are the editor's pair, and Export can start.
    bool loaded(const QString &video)
    {
        return s().video_path == video && s().srt_path && !w().batchList()._is_load_in_progress() &&
               c().btn_export->isEnabled();
    }
    // Censoring on, Smart Cut keyframes off.
    void censor_without_keyframes()
    {
        c().chk_keyframes->setChecked(false);
        c().chk_censor->setChecked(true);
    }
    // "Add Media + Subtitle": the picker answers `video`; the subtitle beside it is taken. The
    // test goes on once the pair is loaded and `also` holds, with censoring chosen.
    void open(const QString &video, const std::function<bool()> &also = {})
    {
        dialogs->queue(video);
        QTest::mouseClick(c().btn_open_video, Qt::LeftButton);
        ASSERT_TRUE(pump_until([&] { return loaded(video) && (!also || also()); }))
            << status().toStdString();
        censor_without_keyframes();
    }

    // No export runs, and its worker and thread are gone.
    bool idle()
    {
        return !s()._export_busy && !s()._batch_export_active && !s().worker && !s().thread;
    }
    // What an export that is not idle still holds, and the log's export lines, for a
    // failed wait.
    std::string export_state()
    {
        auto yes = [](bool b) { return b ? "yes" : "no"; };
        QString text =
            QStringLiteral("status \"%1\"; busy %2, batch %3, keyframe scan %4, "
                           "waiting for keyframes %5, worker %6 (ended %7), thread %8")
                .arg(status(), yes(s()._export_busy), yes(s()._batch_export_active),
                     yes(s()._loading_keyframes), yes(s()._pending_export_after_keyframes),
                     yes(s().worker), yes(s()._export_worker_terminal),
                     s().thread ? (s().thread->isRunning() ? "running" : "ended") : "none");
        auto child = [](const ChildProcessPtr &p) {
            if (!p)
                return QStringLiteral("none");
            const std::optional<int> code = p->poll();
            return QStringLiteral("%1 (pid %2, %3)")
                .arg(p->args().value(0), QString::number(p->pid()),
                     code ? QStringLiteral("ended %1").arg(*code) : QStringLiteral("running"));
        };
        if (s().worker)
            text += QStringLiteral("; export child ") + child(s().worker->_current_proc());
        if (s()._keyframe_worker)
            text +=
                QStringLiteral("; keyframe child ") + child(s()._keyframe_worker->_current_proc());
        QFile log(app_log_file_path());
        if (log.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QByteArray &line : log.readAll().split('\n'))
                if (line.contains("[EXPORT]"))
                    text += QStringLiteral("\n") + QString::fromUtf8(line);
        return text.toStdString();
    }
};

inline QString sha1_of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
}

} // namespace purlo::test
