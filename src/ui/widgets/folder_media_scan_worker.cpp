/*
 * Walks a folder tree and reports its media files in one `finished` signal, or a message in
 * `failed`. `run()` checks the root, keeps the entries with a supported suffix, drops those whose
 * identity key was already seen and sorts the rest. `cancel()` only raises an atomic flag; `run()`
 * reads it at each entry and before the result is sent, and returns without a signal when it finds
 * it set.
 */
#include "ui/widgets/folder_media_scan_worker.h"

#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "runtime/path_identity.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace purlo {

namespace {

// The part of the name from the last dot on; empty when that dot is the
// first or the last character.
QString media_suffix(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "Clip.Final.MP4" gives ".mp4", while ".mp4" (dot at 0) and "clip." (dot at the end) give an
    // empty suffix.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot).toLower();
}

QString identity_key(const QString &path)
{
    // A path that cannot be resolved is keyed as it stands, so the failure does not drop the file
    // from the list.
    try {
        return _path_identity_key(_resolve_path(path));
    } catch (const std::exception &) {
        return _path_identity_key(path);
    }
}

} // namespace

FolderMediaScanWorker::FolderMediaScanWorker(QString root_, int token_)
    : root(std::move(root_)), token(token_)
{
}

void FolderMediaScanWorker::cancel()
{
    _cancelled = true;
}

void FolderMediaScanWorker::run()
{
    try {
        const QFileInfo root_info(root);
        if (!root_info.isDir())
            throw std::runtime_error(QStringLiteral("Not a folder: %1").arg(root).toStdString());
        // The iterator passes over folders it cannot list without an error, so an unlistable root
        // would otherwise look like an empty one.
        if (!root_info.isReadable() || !root_info.isExecutable())
            throw std::runtime_error(
                QStringLiteral("Folder cannot be listed: %1").arg(root).toStdString());

        QStringList found;
        QSet<QString> keys;
        // Links to folders are not followed, so a link loop cannot recurse;
        // folders that cannot be listed are skipped by the iterator.
        QDirIterator it(root, {QStringLiteral("*")},
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            if (_cancelled)
                return;
            try {
                const QFileInfo info(entry);
                // QFileInfo follows links for isFile.
                if (!info.isFile())
                    continue;
                if (!SUPPORTED_MEDIA_EXTS.contains(media_suffix(info.fileName())))
                    continue;
                // The key serves only to spot duplicates; the list keeps the path as enumerated,
                // and the first of several entries with one key wins.
                const QString key = identity_key(entry);
                if (keys.contains(key))
                    continue;
                keys.insert(key);
                found.append(entry);
            } catch (const std::exception &) {
                continue;
            }
        }
        // Pairs hold the folded text beside the path, so folding runs once per path and not in
        // each comparison. Paths that fold alike, such as "A.mp4" and "a.mp4", keep their
        // enumeration order.
        std::vector<std::pair<QString, QString>> items;
        items.reserve(found.size());
        for (const QString &p : found)
            items.emplace_back(py::casefold(p), p);
        std::stable_sort(items.begin(), items.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList sorted;
        sorted.reserve(found.size());
        for (auto &item : items)
            sorted.append(item.second);
        if (_cancelled)
            return;
        emit finished(token, sorted);
    } catch (const SubprocessCancellationRequested &) {
    } catch (const std::exception &e) {
        log_exception(e);
        emit failed(token, QString::fromUtf8(e.what()));
    } catch (...) {
        log_exception(std::current_exception());
        emit failed(token, QStringLiteral("unexpected internal error"));
    }
}

} // namespace purlo
