#pragma once

// The profanity matcher: one word list compiled into case-insensitive search
// patterns and comparison keys, shared through a small process-wide cache.

#include "model/processing_defaults.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace purlo
{

struct PatternMatch {
    qsizetype start = 0;       // in code points
    qsizetype end = 0;         // in code points, exclusive
    qsizetype start_utf16 = 0; // the same span in QString units
    qsizetype end_utf16 = 0;
    QString text;
};

// One compiled list entry. Immutable and safe to use from several threads.
class ProfanityPattern
{
public:
    explicit ProfanityPattern(const QString &pattern);

    const QRegularExpression &regex() const { return regex_; }
    QString pattern() const { return regex_.pattern(); }

    // First match anywhere in the text.
    std::optional<PatternMatch> search(const QString &text) const;
    // Non-overlapping matches from left to right.
    std::vector<PatternMatch> finditer(const QString &text) const;
    // Every non-overlapping match replaced by repl(match).
    QString sub(const QString &text,
                const std::function<QString(const PatternMatch &)> &repl) const;

private:
    QRegularExpression regex_;
};

struct ProfanityMatcher {
    std::vector<ProfanityPattern> search_patterns;
    std::vector<std::pair<bool, ProfanityPattern>> replace_patterns; // (is phrase, pattern)
    QSet<QString> single_tokens;
    QSet<QString> phrase_targets;
};

std::shared_ptr<const ProfanityMatcher> _compiled_profanity_matcher(const QStringList &words);
QSet<QString> _single_word_profanity_tokens(const QStringList &words);
QSet<QString> _phrase_profanity_targets(const QStringList &words);

bool cue_has_profanity(const QString &text, const QStringList &words);
bool subtitle_file_text_has_profanity(const QString &path, const QStringList &words);
QString censor_text(const QString &text, const QStringList &words);

// The cache's size and emptying, for tests.
int _profanity_matcher_cache_size();
void _clear_profanity_matcher_cache();

// Regex pieces of the patterns, exposed for tests and for the review's use.
QString _pattern_word_class();
QString _whitespace_class();

} // namespace purlo
