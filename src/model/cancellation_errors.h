#pragma once

// Ordinary errors that carry a cancellation to the job that asked for it.
// (The subprocess layer's own cancellation signal is deliberately not a
// std::exception and lives with that layer.)

#include <stdexcept>
#include <string>

namespace purlo {

// Raised by nudity detection when its cancel test answers yes.
class AutoNudityCancelled : public std::runtime_error
{
public:
    AutoNudityCancelled() : std::runtime_error("Auto nudity censor cancelled.") {}
    explicit AutoNudityCancelled(const std::string &message) : std::runtime_error(message) {}
};

// Raised by mixed-language detection when it is cancelled.
class LanguageDetectionCancelled : public std::exception
{
public:
    LanguageDetectionCancelled() = default;
    explicit LanguageDetectionCancelled(std::string message) : message_(std::move(message)) {}
    const char *what() const noexcept override
    {
        return message_.empty() ? "Language detection cancelled." : message_.c_str();
    }

private:
    std::string message_;
};

} // namespace purlo
