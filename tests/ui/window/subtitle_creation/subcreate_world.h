#pragma once

// A window with scripted seams and the stand-in speech runtime, for the
// subtitle creation tests.

#include "ui/window/main_window.h"
#include "ui/window/subtitle_creation/subtitle_creation.h"

#include "../../../speech/standin_runtime.h"
#include "env_guard.h"
#include "fake_tool.h"
#include "media_fixtures.h"
#include "temp_dir.h"

#include "media/faster_whisper_check.h"
#include "services/settings.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStatusBar>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace purlo::test {

inline QJsonObject hello_fixture(QJsonObject extra = {})
{
    extra.insert("language", "en");
    extra.insert("segments", QJsonArray{QJsonObject{
                                 {"start", 0.3}, {"end", 1.2}, {"text", "Hello from the clip"}}});
    return extra;
}

inline const QByteArray kHelloCue = "1\n00:00:00,300 --> 00:00:01,200\nHello from the clip\n";

struct SubcreateWorld
{
    explicit SubcreateWorld(const QJsonObject &fixture = hello_fixture())
        : rt(fixture), saved_config(_load_config())
    {
        env.set("XDG_DATA_HOME", QFile::encodeName(rt.dir().file("xdg-data")));
        QDir().mkpath(rt.dir().file("xdg-data"));
#ifdef Q_OS_WIN
        // The stand-in runtime has no Python here; its faster-whisper package
        // folder is what says the feature is installed.
        QDir().mkpath(rt.root() + "/Lib/site-packages/faster_whisper");
        _reset_faster_whisper_cache();
#endif
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        seams.tray_available = [] { return false; };
        window = std::make_unique<MainWindow>(false, seams);
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window.get(),
                         [this](const QString &m) {
                             if (!m.isEmpty())
                                 statuses << m;
                         });
    }

    ~SubcreateWorld()
    {
        window.reset();
        _save_config(saved_config);
    }

#ifdef Q_OS_WIN
    // There is no Windows Python here: a stand-in python.exe in the runtime
    // plays the subtitle script's part (what it prints and writes).
    void python_standin(const FakeStep &step) const
    {
        write_fake_tool(rt.root(), QStringLiteral("python"), step);
    }
#endif

    MainWindow &w()
    {
        return *window;
    }
    SubtitleCreation &sc()
    {
        return window->subtitleCreation();
    }

    void allow_creation(bool on = true)
    {
        _save_config(QVariantMap{{"show_create_subtitles_when_missing_subtitle", on}});
    }

    // A media file "clip.mp4" in its own folder: lavfi video with spoken
    // audio from espeak-ng, or video alone.
    QString media(bool speech = true, const QString &name = QStringLiteral("clip.mp4"))
    {
        const QString folder = rt.dir().file("media");
        QDir().mkpath(folder);
        const QString out = QDir(folder).filePath(name);
        QStringList args{
            "-hide_banner", "-loglevel", "error", "-y",
            "-f",           "lavfi",     "-i",    "testsrc2=size=160x120:rate=10:duration=2"};
#ifdef Q_OS_WIN
        // The stand-in python.exe does not listen: a tone will do.
        if (speech)
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << "sine=frequency=440:sample_rate=16000:duration=2"
                 << "-c:a"
                 << "aac"
                 << "-shortest";
#else
        if (speech) {
            const QString wav = rt.dir().file("speech.wav");
            if (run_program("/usr/bin/espeak-ng", {"-w", wav, "Hello from the clip"}) != 0)
                throw std::runtime_error("espeak-ng failed");
            args << "-i" << wav << "-c:a"
                 << "aac"
                 << "-shortest";
        }
#endif
        args << "-c:v"
             << "libx264"
             << "-pix_fmt"
             << "yuv420p" << out;
        if (run_program(ffmpeg_path(), args) != 0)
            throw std::runtime_error("ffmpeg failed");
        return out;
    }

    StandinRuntime rt;
    QVariantMap saved_config;
    EnvGuard env;
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::unique_ptr<MainWindow> window;
    QStringList statuses;
};

// Runs `fn` every 20 ms on the GUI thread until it returns true.
inline void poll_until(QObject *context, std::function<bool()> fn)
{
    auto *timer = new QTimer(context);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, context, [timer, fn] {
        if (fn()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

inline QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace purlo::test
