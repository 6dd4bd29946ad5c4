#pragma once

// The working folders of the speech steps: uniquely named, with a fixed prefix
// per step, inside the run folder, removed when the step ends.

#include <QString>

#include <functional>

namespace purlo {

// Creates "<run folder>/<prefix>XXXXXXXX" (mode 0700) and returns its path.
// Throws std::runtime_error when the base is not a private folder of this
// user or the folder cannot be made.
QString _make_speech_work_dir(const QString &prefix);

// Removes the folder with everything in it; true when nothing is left.
bool _remove_speech_work_dir(const QString &path);

// Replaces the removal (tests make it fail); an empty function restores it.
using SpeechWorkDirRemover = std::function<bool(const QString &path)>;
void _set_speech_work_dir_remover(SpeechWorkDirRemover remover);

// Owns one working folder for a scope. A folder that cannot be removed is
// logged and left: the step's result does not depend on it.
class SpeechWorkDir
{
public:
    explicit SpeechWorkDir(const QString &prefix);
    ~SpeechWorkDir();
    SpeechWorkDir(const SpeechWorkDir &) = delete;
    SpeechWorkDir &operator=(const SpeechWorkDir &) = delete;

    const QString &path() const { return path_; }
    QString file(const QString &name) const;
    // Removes now; later calls do nothing. False (and a log line) on failure.
    bool remove();

private:
    QString path_;
    bool removed_ = false;
};

} // namespace purlo
