#pragma once

// Disposal of an original after a successful export: to the Recycle Bin
// (the Trash here), or overwritten once with random bytes and deleted.

#include <QString>

#include <optional>

namespace purlo {

// ok true with an empty message on success, else false with one line to show.
struct DisposalResult
{
    bool ok = false;
    QString message;
};

DisposalResult _send_file_to_recycle_bin(const QString &path);

// One pass of random bytes over the whole file, a file sync, then delete.
// chunk_size: bytes per write, none or 0 = 1 MiB, at least 4096.
DisposalResult _secure_wipe_file_one_pass(const QString &path,
                                          std::optional<qint64> chunk_size = std::nullopt);

} // namespace purlo
