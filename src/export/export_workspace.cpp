#include "export/export_workspace.h"

#include "export/daemon_thread.h"
#include "runtime/session_temp.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace purlo {

ExportTemporaryDirectory::ExportTemporaryDirectory(const QString &prefix,
                                                   std::function<bool()> should_cancel)
    : _should_cancel(std::move(should_cancel))
{
    const QString session = _purlo_session_temp_dir();
    QByteArray templ = QFile::encodeName(QDir(session).filePath(prefix + QStringLiteral("XXXXXX")));
    if (::mkdtemp(templ.data()) == nullptr) {
        const int err = errno;
        throw std::runtime_error("Could not create the export workspace in " +
                                 session.toStdString() + ": " + std::strerror(err));
    }
    _path = QFile::decodeName(templ);
}

ExportTemporaryDirectory::~ExportTemporaryDirectory()
{
    leave();
}

void ExportTemporaryDirectory::leave()
{
    if (left_)
        return;
    left_ = true;
    bool cancelled = false;
    try {
        cancelled = _should_cancel && _should_cancel();
    } catch (...) {
        cancelled = false;
    }
    if (!cancelled) {
        _safe_remove_path(_path);
        return;
    }
    // The killed FFmpeg may still hold files; the worker need not wait for that.
    const QString path = _path;
    try {
        start_daemon_thread("PurloCancelledExportCleanup", [path]() { _safe_remove_path(path); });
    } catch (...) {
        _safe_remove_path(path);
    }
}

} // namespace purlo
