/*
 * Makes a uniquely named scratch folder inside the session's temporary folder and removes it once.
 * Leaving, directly or through the destructor, asks the cancel test whether to delete on the
 * calling thread or on a background one.
 */
#include "export/export_workspace.h"

#include "export/daemon_thread.h"
#include "runtime/session_temp.h"

#include <QDir>
#include <QTemporaryDir>

#include <stdexcept>

namespace purlo {

ExportTemporaryDirectory::ExportTemporaryDirectory(const QString &prefix,
                                                   std::function<bool()> should_cancel)
    : _should_cancel(std::move(should_cancel))
{
    const QString session = _purlo_session_temp_dir();
    // Made like mkdtemp: a unique name, open to this user only.
    QTemporaryDir made(QDir(session).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!made.isValid())
        throw std::runtime_error("Could not create the export workspace in " +
                                 session.toStdString() + ": " + made.errorString().toStdString());
    // Otherwise the local object would delete the folder when the constructor returns.
    made.setAutoRemove(false);
    _path = made.path();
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
        // A cancel test that throws counts as not cancelled, so the removal runs here.
        cancelled = false;
    }
    if (!cancelled) {
        _safe_remove_path(_path);
        return;
    }
    // The killed FFmpeg may still hold files; the worker need not wait for that.
    const QString path = _path;
    // The thread holds its own copy of the path, since this object may be gone first.
    try {
        start_daemon_thread("PurloCancelledExportCleanup", [path]() { _safe_remove_path(path); });
    } catch (...) {
        _safe_remove_path(path);
    }
}

} // namespace purlo
