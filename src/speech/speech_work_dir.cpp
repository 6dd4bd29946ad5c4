#include "speech/speech_work_dir.h"

#include "runtime/session_temp.h"
#include "services/app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace purlo
{

namespace
{

std::mutex g_remover_mutex;
SpeechWorkDirRemover g_remover;

std::runtime_error os_error(int err, const QString &path)
{
    return std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'")
                                  .arg(err)
                                  .arg(QString::fromLocal8Bit(std::strerror(err)), path)
                                  .toStdString());
}

// The base must be a real folder (no link) of this user, closed to others:
// scripts written for a child to run live in it.
void ensure_private_base(const QString &base)
{
    const QByteArray p = QFile::encodeName(base);
    QDir().mkpath(QFileInfo(base).absolutePath());
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        throw os_error(errno, base);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0))
        throw std::runtime_error(
            QStringLiteral("The temporary folder \"%1\" is not a private folder of this user; "
                           "Purlo will not use it.")
                .arg(QDir::toNativeSeparators(base))
                .toStdString());
}

bool default_remove(const QString &path)
{
    _safe_remove_path(path);
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0;
}

} // namespace

QString _make_speech_work_dir(const QString &prefix)
{
    const QString base = _purlo_temp_base_dir();
    ensure_private_base(base);
    QByteArray templ = QFile::encodeName(QDir(base).filePath(prefix + QStringLiteral("XXXXXXXX")));
    if (::mkdtemp(templ.data()) == nullptr)
        throw os_error(errno, QFile::decodeName(templ));
    return QFile::decodeName(templ);
}

bool _remove_speech_work_dir(const QString &path)
{
    SpeechWorkDirRemover remover;
    {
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
    removed_ = true;
    if (_remove_speech_work_dir(path_))
        return true;
    _log_text_line(QStringLiteral("[speech] Could not remove the temporary folder ") + path_);
    return false;
}

} // namespace purlo
