#pragma once

// What the end-to-end export tests run against: a worker run on its own
// thread through run, an FFmpeg wrapper that records every command and
// filter script (and can stall or fail the censor pass), the speech
// stand-ins laid out as a managed runtime, and level measurements of the
// decoded output audio.

#include "env_guard.h"
#include "export_test_support.h"
#include "fake_tool.h"
#include "standin_python.h"
#include "filter_graph_path.h"
#include "media/faster_whisper_check.h"
#include "media_fixtures.h"
#include "temp_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace purlo::test {

inline QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `w` on a thread of its own until it ends; `on_progress` sees every
// status line on the test's thread as it arrives.
inline void run_export(ExportWorker &w, SignalRecorder &rec,
                       const std::function<void(const QString &)> &on_progress = {},
                       int timeout_ms = 300000)
{
    QThread thread;
    w.moveToThread(&thread);
    if (on_progress)
        QObject::connect(&w, &ExportWorker::progress, &rec, on_progress);
    QObject::connect(&thread, &QThread::started, &w, &ExportWorker::run);
    thread.start();
    const bool ended = wait_until([&] { return rec.terminal_count() > 0; }, timeout_ms);
    thread.quit();
    thread.wait();
    wait_until([] { return false; }, 50);
    ASSERT_TRUE(ended) << "export did not end";
    ASSERT_EQ(rec.terminal_count(), 1);
}

// An `ffmpeg` in the tool override folder that logs its arguments, keeps a
// copy of every filter script, and then runs the real FFmpeg. With
// `censor_action` "sleep" or "fail" the censor pass stalls or exits 3.
class FfmpegWrapper
{
public:
    explicit FfmpegWrapper(const QString &dir, const QString &censor_action = {}) : dir_(dir)
    {
        const FakeStep logged{
            .log = {{QStringLiteral("{dir}/calls.txt"), QStringLiteral("{args}")}},
            .copy_after_flag = QStringLiteral("-filter_complex_script"),
            .copy_to = QStringLiteral("{dir}/graph_{pid}_{name_after:-filter_complex_script}")};
        FakeStep real = logged;
        real.exec = exec_real(ffmpeg_path());
        FakeTool tool{.run = real};
        FakeStep censor = logged;
        if (censor_action == QStringLiteral("sleep")) {
            censor.sleep_s = 120;
        } else if (censor_action == QStringLiteral("fail")) {
            censor.stdout_text = "censor pass broke\n";
            censor.exit_code = 3;
        }
        if (!censor_action.isEmpty())
            tool.cases.push_back({FakeWhen{.flag = QStringLiteral("-filter_complex_script"),
                                           .flag_value = QStringLiteral("censor_")},
                                  censor});
        write_fake_tool(dir_, QStringLiteral("ffmpeg"), tool);
        env_.set(kToolOverrideEnv, QFile::encodeName(dir_));
    }

    QStringList calls() const
    {
        return QString::fromUtf8(read_bytes(QDir(dir_).filePath("calls.txt")))
            .split('\n', Qt::SkipEmptyParts);
    }
    // Copies of the scripts whose name holds `stem`, oldest first.
    QStringList graphs(const QString &stem) const
    {
        QStringList out;
        const QDir d(dir_);
        for (const QString &name :
             d.entryList({QStringLiteral("graph_*")}, QDir::Files, QDir::Time | QDir::Reversed))
            if (name.contains(stem))
                out << QString::fromUtf8(read_bytes(d.filePath(name)));
        return out;
    }

private:
    QString dir_;
    EnvGuard env_;
};

// The stand-in faster_whisper and whisperx packages as a managed runtime under
// ProgramData (and the temporary folder) inside `dir`; `fixture` is their standin.json.
class SpeechStandins
{
public:
    SpeechStandins(const QString &dir, const QJsonObject &fixture)
    {
        const QString program_data = QDir(dir).filePath("programdata");
        const QString tmp = QDir(dir).filePath("tmp");
        QDir().mkpath(tmp);
        env_.set("ProgramData", QFile::encodeName(program_data));
        env_.set_temp_dir(tmp);
        env_.unset("PURLO_WHISPERX_DEVICE");
        root_ = QDir(program_data).filePath("Purlo/python");
        QDir().mkpath(root_ + "/bin");
        QByteArray version;
        run_program("/usr/bin/python3",
                    {"-c", "import sys; print('python%d.%d' % sys.version_info[:2])"}, &version);
        const QString real = QFileInfo("/usr/bin/python3").canonicalFilePath();
        write(root_ + "/pyvenv.cfg", "home = " + QFile::encodeName(QFileInfo(real).absolutePath()) +
                                         "\ninclude-system-site-packages = false\n");
        QFile::link(real, root_ + "/bin/python3");
        const QString site =
            root_ + "/lib/" + QString::fromUtf8(version).trimmed() + "/site-packages";
        const QString source =
            QStringLiteral(PURLO_TEST_SOURCE_DIR "/../speech/standin/site-packages");
        if (!QFileInfo(source).isDir())
            throw std::runtime_error("speech stand-ins missing at " + source.toStdString());
        copy_tree(source, site);
        write(root_ + "/bin/whisperx",
              "#!/bin/sh\nexec \"$(dirname \"$0\")/python3\" -m whisperx \"$@\"\n");
        QFile::setPermissions(root_ + "/bin/whisperx",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(root_ + "/standin.json", QJsonDocument(fixture).toJson());
        _reset_faster_whisper_cache();
    }

    int transcriptions() const
    {
        return int(QString::fromUtf8(read_bytes(root_ + "/calls.jsonl")).count("\"transcribe\""));
    }

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write " + path.toStdString());
    }
    static void copy_tree(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains("__pycache__"))
                continue;
            const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
            if (QFileInfo(path).isDir())
                QDir().mkpath(target);
            else
                QFile::copy(path, target);
        }
    }

    EnvGuard env_;
    QString root_;
};

// RMS level in dBFS of the first audio stream of `media` over [from_s, to_s),
// after the optional audio filter `filter`; -200 for digital silence.
inline double mean_volume_db(const QString &media, double from_s, double to_s,
                             const QString &filter = {})
{
    const TempDir dir;
    const QString printed = dir.file(QStringLiteral("levels.txt"));
    const QString stats = QStringLiteral("astats=metadata=1:reset=0,ametadata=mode=print:"
                                         "key=lavfi.astats.Overall.RMS_level:file=") +
                          graph_path_value(printed);
    // The window is cut inside the graph: output-side -ss/-to would let the
    // statistics see everything before the window too.
    const QString window = QStringLiteral("atrim=start=%1:end=%2,")
                               .arg(QString::number(from_s, 'f', 3), QString::number(to_s, 'f', 3));
    const QString af = (filter.isEmpty() ? QString() : filter + QLatin1Char(',')) + window + stats;
    run_program(ffmpeg_path(), {"-hide_banner", "-nostats", "-loglevel", "error", "-i", media,
                                "-map", "0:a:0", "-af", af, "-f", "null", "-"});
    const QByteArray out = read_bytes(printed);
    const QString text = QString::fromUtf8(out);
    const qsizetype at = text.lastIndexOf(QStringLiteral("RMS_level="));
    if (at < 0)
        throw std::runtime_error("no level measured: " + out.toStdString());
    const QString value = text.mid(at + 10).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (value.startsWith(QStringLiteral("-inf")))
        return -200.0;
    bool ok = false;
    const double db = value.toDouble(&ok);
    if (!ok)
        throw std::runtime_error("unreadable level: " + value.toStdString());
    return db;
}

// A 6 s 320x240 H.264 video with a 440 Hz tone at the sine source's level.
inline QString tone_video()
{
    return h264_fixture(6.0, QStringLiteral(".mp4"), true, 25);
}

inline QString srt_text(const std::vector<std::tuple<double, double, QString>> &cues)
{
    auto stamp = [](double t) {
        const int ms = int(t * 1000.0 + 0.5);
        return QStringLiteral("%1:%2:%3,%4")
            .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
            .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    };
    QString text;
    int n = 1;
    for (const auto &[s, e, t] : cues)
        text += QStringLiteral("%1\n%2 --> %3\n%4\n\n").arg(n++).arg(stamp(s), stamp(e), t);
    return text;
}

// A temporary folder of the test's own, so its workspaces can be counted.
class PrivateTmp
{
public:
    explicit PrivateTmp(const TempDir &dir) : path_(dir.file(QStringLiteral("private-tmp")))
    {
        QDir().mkpath(path_);
        env_.set_temp_dir(path_);
    }
    const QString &path() const { return path_; }

private:
    QString path_;
    EnvGuard env_;
};

// Folders named cut_gui_* anywhere under `root`.
inline int leftover_workspaces(const QString &root)
{
    int n = 0;
    QDirIterator it(root, {QStringLiteral("cut_gui_*")}, QDir::Dirs | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace purlo::test
