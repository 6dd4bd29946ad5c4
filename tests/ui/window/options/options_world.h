#pragma once

// A main window with recording dialogs over a settings folder of its own, an
// autostart folder of its own and no speech engines.

#include "env_guard.h"
#include "model/app_constants.h"
#include "services/settings.h"
#include "subtitles/words_file_location.h"
#include "temp_dir.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace purlo::test::options {

inline QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void write_config(const QByteArray &text)
{
    QDir().mkpath(QFileInfo(CONFIG_FILE()).path());
    QFile f(CONFIG_FILE());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
}

inline QJsonObject stored()
{
    return QJsonDocument::fromJson(read_bytes(CONFIG_FILE())).object();
}

// The settings and default words files of this process put aside for a test.
class OwnSettings
{
public:
    OwnSettings()
    {
        env_.set("XDG_CONFIG_HOME", QFile::encodeName(tmp_.file("config")));
        env_.set("ProgramData", QFile::encodeName(tmp_.file("ProgramData")));
        for (const QString &path : {CONFIG_FILE(), _default_words_path()}) {
            if (QFileInfo::exists(path)) {
                QFile::rename(path, path + QStringLiteral(".aside"));
                aside_.append(path);
            }
        }
    }
    ~OwnSettings()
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
    QString file(const QString &name) const { return tmp_.file(name); }
    QString autostartEntry() const { return tmp_.file("config/autostart/Purlo.desktop"); }

private:
    TempDir tmp_;
    EnvGuard env_;
    QStringList aside_;
};

struct OptionsWindow
{
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::unique_ptr<MainWindow> window;

    OptionsWindow()
    {
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        seams.tray_available = [] { return false; };
        // FFmpeg is there, no speech engine is.
        seams.find_tool = [](const QString &name) -> std::optional<QString> {
            const QString path = QStringLiteral("/usr/bin/") + name;
            if (name == QLatin1String("whisperx") || !QFileInfo::exists(path))
                return std::nullopt;
            return path;
        };
        window = std::make_unique<MainWindow>(false, seams);
    }
    MainWindow &w() { return *window; }
};

} // namespace purlo::test::options
