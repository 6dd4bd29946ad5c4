#pragma once

// A main window with recording dialogs for the word-list action tests, over a
// data folder of its own (settings file and default words file).

#include "env_guard.h"
#include "model/app_constants.h"
#include "services/settings.h"
#include "subtitles/words_file_location.h"
#include "temp_dir.h"
#include "ui/window/main_window.h"
#include "ui/window/words/word_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace purlo::test {

inline QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Points the data folder at a fresh folder. When this process fixed its data
// folder earlier, the settings and default words files there are put aside
// for the test and brought back after it.
class PrivateAppData
{
public:
    PrivateAppData()
    {
        env_.set("LOCALAPPDATA", QFile::encodeName(tmp_.path()));
        for (const QString &path : {CONFIG_FILE(), _default_words_path()}) {
            if (QFileInfo::exists(path)) {
                QFile::rename(path, path + QStringLiteral(".aside"));
                aside_.append(path);
            }
        }
    }
    ~PrivateAppData()
    {
        for (const QString &path : {CONFIG_FILE(), _default_words_path()}) {
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        for (const QString &path : aside_)
            QFile::rename(path + QStringLiteral(".aside"), path);
    }

private:
    TempDir tmp_;
    EnvGuard env_;
    QStringList aside_;
};

struct WordsWorld
{
    PrivateAppData app_data;
    TempDir tmp;
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::unique_ptr<MainWindow> window;

    WordsWorld()
    {
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        seams.tray_available = [] { return false; };
        window = std::make_unique<MainWindow>(false, seams);
    }
    MainWindow &w() { return *window; }
    WordActions &words() { return window->words(); }
    // Replaces the settings file with `cfg`.
    void settings(const QVariantMap &cfg)
    {
        QFile::remove(CONFIG_FILE());
        _save_config(cfg);
    }
};

} // namespace purlo::test
