#pragma once

// A file opened for appending so that each write lands whole at its end, also
// while other processes append to it (two Purlo processes share app.log).
// The C runtime's append mode on Windows seeks to the end and then writes, so
// two writers there can overwrite each other's lines; append-only access
// (FILE_APPEND_DATA) makes the system put every write at the end, and a lock
// shared by every appender keeps that so under Wine too.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace purlo {

class AppendFile
{
public:
    // Creates the file when missing; null when it cannot be opened.
    static std::unique_ptr<AppendFile> open(const QString &path);
    ~AppendFile();
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    bool is_open() const;
    // One system write for the whole text where it can; false on failure.
    bool write(const QByteArray &bytes);
    void close();

private:
    explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
    bool write_all(const QByteArray &bytes);
    std::intptr_t handle_; // a HANDLE on Windows, a descriptor elsewhere; -1 when closed
};

} // namespace purlo
