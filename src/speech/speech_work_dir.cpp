/*
 * Creates a uniquely named folder for a speech step and deletes it when its owner goes out of
 * scope. Deletion goes through one replaceable function shared by the whole process, and its
 * failure becomes a false result and a log line rather than an exception.
 */
#include "speech/speech_work_dir.h"

#include "runtime/file_system.h"
#include "runtime/session_temp.h"
#include "services/app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace purlo {

namespace {

std::mutex g_remover_mutex;
SpeechWorkDirRemover g_remover;

bool default_remove(const QString &path)
{
    _safe_remove_path(path);
    // Success is judged by whether an entry is left on disk, not by what the removal call reports.
    return !path_entry_exists(path);
}

} // namespace

QString _make_speech_work_dir(const QString &prefix)
{
    // In the run folder: a run killed meanwhile leaves it to the next start,
    // which removes an ended run's folder whole.
    QTemporaryDir dir(
        QDir(_purlo_session_temp_dir()).filePath(prefix + QStringLiteral("XXXXXXXX")));
    if (!dir.isValid())
        throw std::runtime_error(("Could not create a temporary folder in " +
                                  _purlo_session_temp_dir() + ": " + dir.errorString())
                                     .toStdString());
    // The QTemporaryDir is about to go out of scope and would delete the folder; from here the
    // caller owns it.
    dir.setAutoRemove(false);
    return dir.path();
}

bool _remove_speech_work_dir(const QString &path)
{
    SpeechWorkDirRemover remover;
    {
        // Copied under the lock and called outside it, so a slow removal does not hold the mutex
        // and a remover may install another one.
        std::lock_guard lock(g_remover_mutex);
        remover = g_remover;
    }
    try {
        return remover ? remover(path) : default_remove(path);
    } catch (...) {
        return false;
    }
}

void _set_speech_work_dir_remover(SpeechWorkDirRemover remover)
{
    std::lock_guard lock(g_remover_mutex);
    g_remover = std::move(remover);
}

SpeechWorkDir::SpeechWorkDir(const QString &prefix) : path_(_make_speech_work_dir(prefix)) {}

SpeechWorkDir::~SpeechWorkDir()
{
    remove();
}

QString SpeechWorkDir::file(const QString &name) const
{
    return QDir(path_).filePath(name);
}

bool SpeechWorkDir::remove()
{
    if (removed_)
        return true;
    // Set before the attempt, so a failed removal is logged once; later calls, the destructor's
    // included, return true without trying again.
    removed_ = true;
    if (_remove_speech_work_dir(path_))
        return true;
    _log_text_line(QStringLiteral("[speech] Could not remove the temporary folder ") + path_);
    return false;
}

} // namespace purlo
