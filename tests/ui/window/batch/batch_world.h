#pragma once

// A main window with scripted seams for the batch list tests, in a private settings folder.

#include "env_guard.h"
#include "model/app_constants.h"
#include "temp_dir.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QStatusBar>
#include <QThread>

#include <functional>
#include <memory>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace purlo::test {

struct BatchWorld
{
    TempDir dir;
    EnvGuard env;
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
    std::unique_ptr<MainWindow> window;

    BatchWorld()
    {
        QDir().mkpath(dir.file("appdata"));
        env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
        WindowSeams seams = WindowSeams::scripted();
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

inline bool pump_until(const std::function<bool()> &done, int timeout_ms = 30000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

inline void pump_for(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

} // namespace purlo::test
