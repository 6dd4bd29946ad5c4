/*
 * Runs a check on a thread of its own through a std::async future, and supplies two such checks:
 * one starts a tool, the other loads the detector runtime. Both checks turn a std::exception into
 * text, so a failure normally arrives as a value. The owner asks finished() until it is true and
 * then takes failure() once, because get() empties the future.
 */
#include "ui/window/updates/install_proof.h"

#include "detect/detector_runtime.h"
#include "runtime/subprocess.h"

#include <chrono>
#include <exception>
#include <mutex>

namespace purlo {

InstallProof::InstallProof(Check check) : result_(std::async(std::launch::async, std::move(check)))
{
}

InstallProof::~InstallProof()
{
    // After failure() has taken the result the future is no longer valid, and waiting on it would
    // be undefined.
    if (result_.valid())
        result_.wait();
}

bool InstallProof::finished() const
{
    // A zero wait only reads the state. It needs a valid future, so don't ask again after
    // failure().
    return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::optional<QString> InstallProof::failure()
{
    try {
        return result_.get();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("the check failed");
    }
}

namespace {

QString last_line(const QString &text)
{
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // SkipEmptyParts keeps lines of blanks, hence the trim: "a\nb\n  \n" gives "b".
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return {};
}

} // namespace

std::optional<QString> _prove_speech_tool(const QString &tool, const QStringList &env,
                                          double timeout_s)
{
    StartOptions options;
    options.env = env;
    options.capture_output = true;
    options.text = true;
    // Rounded to whole seconds, as in the timeout message below: 2.6 becomes 3 in both.
    options.timeout = Timeout::whole(qRound64(timeout_s));
    try {
        const ProcessResult result = _run({tool, QStringLiteral("--help")}, options);
        if (result.returncode == 0)
            return std::nullopt;
        const QString why = last_line(result.stderr_.as_text());
        return QStringLiteral("it ended with exit code %1").arg(result.returncode) +
               (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    } catch (const ProcessTimeoutError &) {
        return QStringLiteral("it did not finish within %1 seconds").arg(qRound64(timeout_s));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

std::optional<QString> _prove_pack_runtime()
{
    try {
        // Held for the whole load, so that it can't overlap with other work done under this lock.
        std::lock_guard<std::mutex> lock(_AUTO_NUDITY_DETECTOR_RUNTIME_LOCK);
        (void)_load_auto_nudity_detector_runtime_uncached();
        return std::nullopt;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace purlo
