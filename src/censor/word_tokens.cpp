/*
 * Cuts text into normalised word tokens and finds the targets among them. A single scanner walks
 * the NFKC form, gathers runs of word characters and notes for each token whether it opens a
 * sentence and whether whitespace separates it from the one before. The token list and both target
 * searches build on that scan, so an index from one is valid in the others for the same text.
 * Targets are matched by plain equality and so must already be in normalised form.
 */
#include "censor/word_tokens.h"

#include "model/python_semantics.h"
#include "model/text_classes.h"

#include <algorithm>

namespace purlo
{

namespace
{

// Calls fn(code point) for every code point of s; a lone surrogate is passed
// through as its own value.
template <typename Fn> void for_each_code_point(QStringView s, Fn &&fn)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        fn(c);
    }
}

void append_code_point(QString &out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

bool is_sentence_end(char32_t c)
{
    return c == U'.' || c == U'!' || c == U'?' || c == U';' || c == U'\n' || c == U'\r';
}

// Characters that may stand between a sentence end and the next word without cancelling the
// sentence start: in 'Stop. (Go' the token go still opens one.
bool is_opening(char32_t c)
{
    return c == U'"' || c == U'\'' || c == U'(' || c == U'[' || c == U'{' || c == U'<';
}

struct ScannedToken {
    QString token;
    bool opens_sentence = false;
    // Only non-whitespace characters stand between this token and the previous one.
    bool joined_to_previous = false;
};

// One pass over the NFKC text: the token list with the sentence-start flag and
// the glue to the previous token.
std::vector<ScannedToken> scan_tokens(const QString &text)
{
    std::vector<ScannedToken> tokens;
    QString run;
    // The first token of a text counts as a sentence start.
    bool sentence_start = true;
    bool space_since_token = false;

    auto flush = [&] {
        if (run.isEmpty())
            return;
        QString token = _normalize_word_token(run);
        run.clear();
        // A run that normalises to nothing adds no token and leaves both flags as they were, so
        // they go on describing the gap since the last stored token.
        if (token.isEmpty())
            return;
        ScannedToken t;
        t.token = std::move(token);
        t.opens_sentence = sentence_start;
        // Must be read before the reset below. The first token has nothing before it and is never
        // joined.
        t.joined_to_previous = !tokens.empty() && !space_since_token;
        tokens.push_back(std::move(t));
        sentence_start = false;
        space_since_token = false;
    };

    for_each_code_point(py::nfkc(text), [&](char32_t c) {
        if (py::is_word_char(c)) {
            append_code_point(run, c);
            return;
        }
        // The run is closed before this character touches the flags, because they belong to the
        // next token. In "a. b" the flush stores a and clears sentence_start, then the full stop
        // sets it again for b.
        flush();
        if (is_sentence_end(c))
            sentence_start = true;
        else if (!py::is_space(c) && !is_opening(c))
            sentence_start = false;
        if (py::is_space(c))
            space_since_token = true;
    });
    // The last run may reach the end of the text with no character after it to close it.
    flush();
    return tokens;
}

} // namespace

QString _normalize_word_token(const QString &text)
{
    const QString folded = py::casefold(py::strip(py::nfkc(text)));
    QString out;
    out.reserve(folded.size());
    // The filter runs after folding, on the characters that folding produced. "Don't" becomes
    // dont, and text made of punctuation alone becomes empty.
    for_each_code_point(folded, [&](char32_t c) {
        if (py::is_word_char(c))
            append_code_point(out, c);
    });
    return out;
}

QStringList _normalized_text_tokens(const QString &text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    // The scanned vector is a temporary that lives until the loop ends, so its strings can be
    // moved out.
    for (ScannedToken &t : scan_tokens(text))
        out.append(std::move(t.token));
    return out;
}

QSet<qsizetype> _sentence_start_target_token_indexes(const QString &text,
                                                     const QSet<QString> &targets)
{
    QSet<qsizetype> out;
    if (targets.isEmpty())
        return out;
    const std::vector<ScannedToken> tokens = scan_tokens(text);
    for (qsizetype i = 0; i < qsizetype(tokens.size()); ++i) {
        if (tokens[i].opens_sentence && targets.contains(tokens[i].token))
            out.insert(i);
    }
    return out;
}

std::vector<TargetTokenPosition> _cue_target_token_positions(const QString &text,
                                                             const QSet<QString> &targets)
{
    std::vector<TargetTokenPosition> out;
    if (targets.isEmpty() || text.isEmpty())
        return out;
    // Counted in UTF-16 units, as is joined.size() below.
    qsizetype longest = 0;
    for (const QString &t : targets)
        longest = std::max(longest, t.size());

    const std::vector<ScannedToken> tokens = scan_tokens(text);
    const qsizetype n = qsizetype(tokens.size());
    // Tries each token alone and then with its glued successors one by one. With the targets don
    // and dont, "don't" gives two entries, both at the index of don.
    for (qsizetype i = 0; i < n; ++i) {
        QString joined = tokens[i].token;
        for (qsizetype j = i;;) {
            if (targets.contains(joined))
                out.push_back({i, joined, tokens[i].opens_sentence});
            ++j;
            if (j >= n || !tokens[j].joined_to_previous)
                break;
            joined += tokens[j].token;
            // A concatenation longer than every target can match none.
            if (joined.size() > longest)
                break;
        }
    }
    return out;
}

bool _codepoint_less(const QString &a, const QString &b)
{
    // UTF-16 order differs from code-point order only where a surrogate meets
    // a unit of U+E000..U+FFFF: a surrogate always stands for the larger one.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        const bool xs = QChar::isSurrogate(x);
        const bool ys = QChar::isSurrogate(y);
        // U+FF5E against U+1F600 compares the units FF5E and D83D. Plain unit order would put the
        // second text first; returning ys puts U+FF5E first.
        if (xs != ys)
            return ys;
        return x < y;
    }
    // Equal up to the shorter length: a prefix sorts first, and equal texts give false, as a
    // strict ordering for sorting requires.
    return a.size() < b.size();
}

} // namespace purlo
