#pragma once

// What shows that an install works, tried as the user once its installer has
// reported success: the speech tool run, or the pack's inference runtime and
// detector model loaded. A file that is there may still not load (a package
// missing below it, a library that does not match), so being found is not
// enough for "completed". The check runs on a thread of its own; the progress
// poll asks without waiting.

#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <optional>

namespace purlo {

class InstallProof
{
public:
    // What went wrong, or none when the feature works.
    using Check = std::function<std::optional<QString>()>;
    // Starts `check` at once.
    explicit InstallProof(Check check);
    // Waits for a check still running.
    ~InstallProof();
    InstallProof(const InstallProof &) = delete;
    InstallProof &operator=(const InstallProof &) = delete;

    bool finished() const;
    // Once finished; an exception of the check reads as its text.
    std::optional<QString> failure();

private:
    std::future<std::optional<QString>> result_;
};

// Runs `tool --help` with the environment `env` ("NAME=value" items), which
// loads WhisperX, faster-whisper and torch, within `timeout_s`. None when it
// ends with 0; else why not ("it ended with exit code 1: <its last error
// line>", "it did not finish within 300 seconds", the start error).
std::optional<QString> _prove_speech_tool(const QString &tool, const QStringList &env,
                                          double timeout_s);

// Loads the pack's inference runtime and the detector model afresh (nothing
// cached is used or kept). None when both load; else the loader's text.
std::optional<QString> _prove_pack_runtime();

} // namespace purlo
