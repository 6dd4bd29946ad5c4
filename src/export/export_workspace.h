#pragma once

// The scratch folder of one export inside the session temporary folder. It
// goes when the export ends: at once, or on a background thread after a
// cancel so the worker can report without waiting for the removal.

#include <QString>

#include <functional>

namespace purlo {

class ExportTemporaryDirectory
{
public:
    // Creates "<session folder>/<prefix><random>"; throws std::runtime_error
    // when the session folder or the workspace cannot be made.
    ExportTemporaryDirectory(const QString &prefix, std::function<bool()> should_cancel);
    ~ExportTemporaryDirectory();
    ExportTemporaryDirectory(const ExportTemporaryDirectory &) = delete;
    ExportTemporaryDirectory &operator=(const ExportTemporaryDirectory &) = delete;

    const QString &path() const { return _path; }

    // Removes the folder (in the background when cancelled). Never throws;
    // later calls do nothing.
    void leave();

private:
    std::function<bool()> _should_cancel;
    QString _path;
    bool left_ = false;
};

} // namespace purlo
