/*
 * Compiles a word list into edge-guarded regular expressions plus lookup sets, and uses them to
 * detect or mask listed words in text. Callers reach a compiled record through
 * `_compiled_profanity_matcher`, which deduplicates the list, looks it up in a mutex-guarded cache
 * and builds it on a miss. Matches carry two sets of offsets: UTF-16 units for cutting strings and
 * code points for counting characters. Masking runs the patterns one after another over the result
 * so far, so list order can affect the outcome.
 */
#include "censor/profanity_matcher.h"

#include "censor/word_tokens.h"
#include "model/python_semantics.h"
#include "subtitles/custom_words.h"
#include "subtitles/text_file.h"

#include <map>
#include <mutex>

namespace purlo
{

namespace
{

// Combining marks are not in this class, so a mark beside an entry does not count as part of a
// word.
constexpr auto kWordClass = "[\\p{L}\\p{N}_]";

// Gives the regex form of one code point in hexadecimal: a space becomes \x{20}.
QString hex_escape(char32_t c)
{
    return QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
}

QString build_whitespace_class()
{
    // The same set the text rules call white space, so phrases split and match
    // on exactly the characters that normalisation collapses.
    QString cls = QStringLiteral("[");
    char32_t c = 0;
    while (c <= 0x10FFFF) {
        if (!py::is_space(c)) {
            ++c;
            continue;
        }
        const char32_t first = c;
        // Neighbouring characters are folded into one span, so a run from 9 to 13 is written as
        // \x{9}-\x{d}. `c` stops on the last member of the run.
        while (c + 1 <= 0x10FFFF && py::is_space(c + 1))
            ++c;
        cls += hex_escape(first);
        if (c != first)
            cls += QLatin1Char('-') + hex_escape(c);
        ++c;
    }
    cls += QLatin1Char(']');
    return cls;
}

// Built on first use and kept, as the scan visits over 1.1 million code points. Initialisation of
// a function-local static is thread-safe.
const QString &whitespace_class()
{
    static const QString cls = build_whitespace_class();
    return cls;
}

QStringList split_on_whitespace(const QString &text)
{
    QStringList parts;
    QString current;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        // A surrogate pair has to be tested as one code point; its halves alone would never be
        // recognised as the character they form. An unpaired half is treated as a character of its
        // own.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (py::is_space(c)) {
            if (!current.isEmpty())
                parts.append(current);
            current.clear();
        } else {
            current += text.mid(i, width);
        }
        // Skips the second half of a pair; the loop's own step covers the first unit.
        i += width - 1;
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

// Lookarounds refuse a word character on either side without consuming anything: "cat" is found in
// "cat," but not in "cats", and both words of "cat cat" match although they share one space.
// Unlike \b, this also works when the entry itself begins or ends with a non-word character.
QString edged(const QString &body)
{
    const QString w = QString::fromLatin1(kWordClass);
    return QStringLiteral("(?<!") + w + QStringLiteral(")") + body + QStringLiteral("(?!") + w +
           QStringLiteral(")");
}

qsizetype code_point_count(QStringView s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

// Maps UTF-16 offsets to code-point offsets while walking forward.
class CodePointCounter
{
public:
    // Keeps a reference, so the text must outlive the counter.
    explicit CodePointCounter(const QString &text) : text_(text) {}
    qsizetype at(qsizetype utf16)
    {
        // A step backwards restarts from the beginning. Forward calls count just the new stretch,
        // which keeps a pass over many matches linear.
        if (utf16 < unit_) {
            unit_ = 0;
            count_ = 0;
        }
        count_ += code_point_count(QStringView(text_).mid(unit_, utf16 - unit_));
        unit_ = utf16;
        return count_;
    }

private:
    const QString &text_;
    qsizetype unit_ = 0;
    qsizetype count_ = 0;
};

PatternMatch to_match(const QRegularExpressionMatch &m, CodePointCounter &counter)
{
    PatternMatch out;
    out.start_utf16 = m.capturedStart();
    out.end_utf16 = m.capturedEnd();
    // Start is asked for before end so that the counter moves forward. If a two-unit emoji and a
    // space precede the match, start_utf16 is 3 and start is 2.
    out.start = counter.at(out.start_utf16);
    out.end = counter.at(out.end_utf16);
    out.text = m.captured();
    return out;
}

std::shared_ptr<const ProfanityMatcher> build_matcher(const QStringList &entries)
{
    auto matcher = std::make_shared<ProfanityMatcher>();
    for (const QString &raw : entries) {
        const QString entry = _normalize_custom_word_text(raw);
        if (entry.isEmpty())
            continue;
        const QStringList parts = split_on_whitespace(entry);
        if (parts.isEmpty())
            continue;
        if (parts.size() > 1) {
            QStringList escaped;
            for (const QString &p : parts)
                escaped.append(QRegularExpression::escape(p));
            // Words are escaped and therefore literal, while the gap accepts any run of white
            // space. "foo bar" is thus also found with several spaces or a line break between the
            // words.
            const ProfanityPattern pattern(
                edged(escaped.join(whitespace_class() + QLatin1Char('+'))));
            matcher->search_patterns.push_back(pattern);
            matcher->replace_patterns.emplace_back(true, pattern);
            matcher->phrase_targets.insert(entry);
        } else {
            // Entries with a non-word character at an end get the same edge
            // test, so '#tag' or a word ending in a vowel sign is found alone.
            const ProfanityPattern pattern(edged(QRegularExpression::escape(entry)));
            matcher->search_patterns.push_back(pattern);
            matcher->replace_patterns.emplace_back(false, pattern);
            const QString token = _normalize_word_token(entry);
            // An entry without a usable token can still be found in text through its pattern, but
            // it does not appear in `single_tokens`.
            if (!token.isEmpty())
                matcher->single_tokens.insert(token);
        }
    }
    return matcher;
}

// Process-wide; guarded because an export ending and the next one starting, or
// the review collecting its list, can reach it from two threads.
std::mutex g_cache_mutex;
// The key is the deduplicated list including its order. The shared pointers keep a record alive
// for its users after the cache has dropped it.
std::map<QStringList, std::shared_ptr<const ProfanityMatcher>> g_cache;

} // namespace

// A pattern that does not compile raises no error here; the validity checks in `search` and
// `finditer` make it match nothing.
ProfanityPattern::ProfanityPattern(const QString &pattern)
    : regex_(pattern, QRegularExpression::CaseInsensitiveOption |
                          QRegularExpression::UseUnicodePropertiesOption)
{
    // Compile now so that threads sharing the record only ever read it.
    regex_.optimize();
}

std::optional<PatternMatch> ProfanityPattern::search(const QString &text) const
{
    if (!regex_.isValid())
        return std::nullopt;
    const QRegularExpressionMatch m = regex_.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    CodePointCounter counter(text);
    return to_match(m, counter);
}

std::vector<PatternMatch> ProfanityPattern::finditer(const QString &text) const
{
    std::vector<PatternMatch> out;
    if (!regex_.isValid())
        return out;
    // One counter serves all matches, which arrive from left to right.
    CodePointCounter counter(text);
    QRegularExpressionMatchIterator it = regex_.globalMatch(text);
    while (it.hasNext())
        out.push_back(to_match(it.next(), counter));
    return out;
}

QString ProfanityPattern::sub(const QString &text,
                              const std::function<QString(const PatternMatch &)> &repl) const
{
    // Cuts by UTF-16 offsets because QStringView counts in those units. All matches are found in
    // the original text first, so what `repl` returns is not searched again by this pattern.
    const std::vector<PatternMatch> matches = finditer(text);
    if (matches.empty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    for (const PatternMatch &m : matches) {
        out += QStringView(text).mid(pos, m.start_utf16 - pos);
        out += repl(m);
        pos = m.end_utf16;
    }
    out += QStringView(text).mid(pos);
    return out;
}

std::shared_ptr<const ProfanityMatcher> _compiled_profanity_matcher(const QStringList &words)
{
    const QStringList key = _dedupe_custom_word_entries(words);
    {
        std::lock_guard lock(g_cache_mutex);
        const auto it = g_cache.find(key);
        if (it != g_cache.end())
            return it->second;
    }
    // Compiled without holding the lock, so other threads can use the cache meanwhile. Two threads
    // may build the same list; the second lookup makes both return the record stored first.
    std::shared_ptr<const ProfanityMatcher> built = build_matcher(key);
    std::lock_guard lock(g_cache_mutex);
    const auto it = g_cache.find(key);
    if (it != g_cache.end())
        return it->second; // another thread stored it meanwhile
    // A full cache is emptied outright instead of dropping single records, which costs a rebuild
    // for lists still in use.
    if (g_cache.size() >= size_t(_PROFANITY_MATCHER_CACHE_MAX))
        g_cache.clear();
    g_cache.emplace(key, built);
    return built;
}

QSet<QString> _single_word_profanity_tokens(const QStringList &words)
{
    // Returned by value, so the set stays valid after the record itself is gone.
    return _compiled_profanity_matcher(words)->single_tokens;
}

QSet<QString> _phrase_profanity_targets(const QStringList &words)
{
    return _compiled_profanity_matcher(words)->phrase_targets;
}

bool cue_has_profanity(const QString &text, const QStringList &words)
{
    const auto matcher = _compiled_profanity_matcher(words);
    for (const ProfanityPattern &p : matcher->search_patterns) {
        if (p.search(text))
            return true;
    }
    return false;
}

bool subtitle_file_text_has_profanity(const QString &path, const QStringList &words)
{
    if (words.isEmpty())
        return false;
    QString text;
    try {
        // Read exactly as the SRT reader does, so both see the same text.
        text = read_subtitle_text(path);
    } catch (const std::exception &) {
        // An unreadable file gives the same answer as one without a match; callers cannot tell the
        // two apart.
        return false;
    }
    return cue_has_profanity(text, words);
}

QString censor_text(const QString &text, const QStringList &words)
{
    const auto matcher = _compiled_profanity_matcher(words);
    QString out = text;
    // Each pattern sees the stars left by earlier ones. With "foo bar" listed before "foo", "foo
    // bar foo" becomes "*** ***"; with "foo" first it becomes "*** bar ***", as the phrase no
    // longer matches.
    for (const auto &[is_phrase, pattern] : matcher->replace_patterns) {
        if (is_phrase) {
            out = pattern.sub(out, [](const PatternMatch &) { return QStringLiteral("***"); });
        } else {
            // One star per code point, so a character stored as two UTF-16 units still gets a
            // single star. Phrases get three stars whatever their length.
            out = pattern.sub(out, [](const PatternMatch &m) {
                return QString(m.end - m.start, QLatin1Char('*'));
            });
        }
    }
    return out;
}

int _profanity_matcher_cache_size()
{
    std::lock_guard lock(g_cache_mutex);
    return int(g_cache.size());
}

void _clear_profanity_matcher_cache()
{
    std::lock_guard lock(g_cache_mutex);
    g_cache.clear();
}

QString _pattern_word_class()
{
    return QString::fromLatin1(kWordClass);
}

QString _whitespace_class()
{
    return whitespace_class();
}

} // namespace purlo
