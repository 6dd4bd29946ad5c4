#pragma once

// A main window with recording dialogs over a settings folder of its own, a
// start-with-the-system entry of its own and no speech engines.

#include "env_guard.h"
#include "media/tool_lookup.h"
#include "model/app_constants.h"
#include "own_autostart.h"
#include "services/settings.h"
#include "subtitles/words_file_location.h"
#include "temp_dir.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QListWidgetItem>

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
    const OwnAutostart &autostart() const { return autostart_; }

private:
    TempDir tmp_;
    EnvGuard env_;
    QStringList aside_;
    OwnAutostart autostart_{tmp_.file("config")};
};

struct OptionsWindow
{
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::unique_ptr<MainWindow> window;

    // `managed_speech`: the speech tool is looked up in the managed runtime the
    // test laid out; otherwise no speech engine is there.
    explicit OptionsWindow(bool managed_speech = false)
    {
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        seams.tray_available = [] { return false; };
        seams.find_tool = [managed_speech](const QString &name) -> std::optional<QString> {
            if (name == QLatin1String("whisperx"))
                return managed_speech ? find_tool(name) : std::nullopt;
            const QString path = QStringLiteral("/usr/bin/") + name;
            if (!QFileInfo::exists(path))
                return std::nullopt;
            return path;
        };
        window = std::make_unique<MainWindow>(false, seams);
    }
    MainWindow &w() { return *window; }
    // The texts of the warnings shown so far.
    QStringList warnings() const
    {
        QStringList out;
        for (const DialogPrompt &p : dialogs->prompts())
            if (p.kind == QLatin1String("warning"))
                out << p.text;
        return out;
    }

    // A batch row as the intake writes it, with optional stored outputs.
    QListWidgetItem *add_row(const QString &video, const QString &srt,
                             const QString &out_video = QString(),
                             const QString &out_srt = QString())
    {
        auto *item = new QListWidgetItem(QFileInfo(video).fileName());
        QVariantList payload{video, srt, 0};
        if (!out_video.isEmpty())
            payload << out_video << out_srt;
        item->setData(Qt::UserRole, payload);
        w().ui().list_batches->addItem(item);
        w().batchList()._index_batch_item(item);
        return item;
    }
    // The media and subtitle outputs a row stores.
    static std::pair<QString, QString> outputs(QListWidgetItem *item)
    {
        const QVariantList p = item->data(Qt::UserRole).toList();
        return {p.value(3).toString(), p.value(4).toString()};
    }
};

} // namespace purlo::test::options
