/*
 * Reads, merges and writes a text file of words grouped under "@lang:" lines, and flattens the
 * groups into lists without repeats. Words are put through _normalize_custom_word_text and
 * compared by their casefolded form, so the parser, the merge and the list builders agree on what
 * a repeat is. The template merge parses both files, joins them in memory and saves only when the
 * target is missing or gained words. The list builders parse the file afresh on each call and let
 * its read errors reach the caller.
 */
#include "subtitles/custom_words.h"
#include "subtitles/code_points.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"
#include "services/json_values.h"
#include "subtitles/language_codes.h"
#include "subtitles/text_file.h"
#include "subtitles/words_file_location.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace purlo {

// The returned reference points into the vector. A later call that appends a group may move the
// entries, so a reference must not be kept across calls with other codes.
QStringList &WordGroups::group(const QString &code)
{
    for (auto &entry : entries_) {
        if (entry.first == code)
            return entry.second;
    }
    entries_.emplace_back(code, QStringList{});
    return entries_.back().second;
}

// Unlike group(), adds nothing: a missing code gives null. The pointer is good only until a group
// is added.
const QStringList *WordGroups::find(const QString &code) const
{
    for (const auto &entry : entries_) {
        if (entry.first == code)
            return &entry.second;
    }
    return nullptr;
}

QStringList WordGroups::codes() const
{
    QStringList out;
    for (const auto &entry : entries_)
        out.append(entry.first);
    return out;
}

// NFKC must come before the white space loop, because it can itself produce blanks: the
// ideographic space U+3000 becomes U+0020. Two of them between "a" and "b" thus end as "a b".
QString _normalize_custom_word_text(const QString &value)
{
    const QString folded = py::nfkc(value);
    QString out;
    out.reserve(folded.size());
    bool in_space = false;
    for (const char32_t c : folded.toUcs4()) {
        if (py::is_space(c)) {
            if (!in_space)
                out.append(QChar(u' '));
            in_space = true;
            continue;
        }
        in_space = false;
        append_code_point(out, c);
    }
    return py::strip(out);
}

QString _custom_word_casefold_key(const QString &value)
{
    return py::casefold(_normalize_custom_word_text(value));
}

// The first spelling wins and is returned in normal form: "Foo", " foo ", "Bar" gives "Foo",
// "Bar".
QStringList _dedupe_custom_word_entries(const QStringList &words)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &word : words) {
        const QString normalized = _normalize_custom_word_text(word);
        if (normalized.isEmpty())
            continue;
        const QString key = py::casefold(normalized);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(normalized);
    }
    return out;
}

// Words above the first "@lang:" line belong to the mixed group, which is created up front so that
// it exists, and comes first, even when it stays empty.
WordGroups parse_words_by_language(const QString &path)
{
    static const QRegularExpression piece_separators(QStringLiteral("[,\\n\\r]+"));
    WordGroups groups;
    groups.group(MIXED_LANGUAGE_CODE);
    // Keys are kept per group, so one word may stand in several languages, and a language whose
    // "@lang:" line appears twice goes on with the keys it already has.
    QHash<QString, QSet<QString>> seen;
    QString current = MIXED_LANGUAGE_CODE;

    // The byte-order mark stays: a first line behind it is read as words.
    const QString text = decode_utf8_dropping_invalid(read_file_bytes(path));
    for (const QString &raw : py::splitlines(text)) {
        const QString line = py::strip(raw);
        if (line.isEmpty() || line.startsWith(QChar(u'#')))
            continue;
        // The directive is matched without regard to case, and what follows the first colon is the
        // code. The group is created even if no words follow.
        if (py::lower(line).startsWith(QLatin1String("@lang:"))) {
            current = _normalize_language_code(line.mid(line.indexOf(QChar(u':')) + 1));
            groups.group(current);
            continue;
        }
        // Fetched again for every line, since a directive may have added a group and moved the
        // vector's contents.
        QStringList &words = groups.group(current);
        QSet<QString> &keys = seen[current];
        // The split runs before NFKC folding, so a full-width comma stays inside its word and only
        // then becomes an ASCII one. "a, b,,c" gives three words, the empty piece being skipped.
        for (const QString &piece : line.split(piece_separators)) {
            const QString word = _normalize_custom_word_text(piece);
            if (word.isEmpty() || word.startsWith(QChar(u'#')))
                continue;
            const QString key = py::casefold(word);
            if (keys.contains(key))
                continue;
            keys.insert(key);
            words.append(word);
        }
    }
    return groups;
}

namespace {

// A word as a line that reads back as that word: the reader splits at ASCII
// commas and takes "#" and "@lang:" at a line's start as a comment and a
// directive, so those characters are written in their full-width forms,
// which the reader's NFKC folding turns back into the same word.
QString word_line(const QString &word)
{
    QString line = word;
    // "1,000" would be read back as two words; with the full-width comma it stays one, and folding
    // restores the ASCII comma.
    line.replace(QChar(u','), QChar(0xFF0C));
    if (line.startsWith(QChar(u'#')))
        line[0] = QChar(0xFF03);
    else if (py::lower(line).startsWith(QLatin1String("@lang:")))
        line[0] = QChar(0xFF20);
    return line;
}

} // namespace

// Groups without a usable word are left out, so a group that was only created by a directive
// vanishes on saving.
void save_words_by_language(const QString &path, const WordGroups &groups)
{
    // Holds pointers to the word lists inside `groups`, which must stay unchanged until the lines
    // are built.
    std::vector<std::pair<QString, const QStringList *>> ordered;
    for (const auto &[code, words] : groups.entries())
        ordered.emplace_back(_normalize_language_code(code), &words);
    // Puts mixed first and the rest in code order: "fr", "mixed", "en" becomes "mixed", "en",
    // "fr". Being stable, the sort keeps entries with the same normalised code in their given
    // order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        const bool a_rest = a.first != MIXED_LANGUAGE_CODE;
        const bool b_rest = b.first != MIXED_LANGUAGE_CODE;
        if (a_rest != b_rest)
            return !a_rest;
        return a.first < b.first;
    });
    QStringList lines;
    for (const auto &[code, words] : ordered) {
        const QStringList cleaned = _dedupe_custom_word_entries(*words);
        if (cleaned.isEmpty())
            continue;
        lines.append(QStringLiteral("@lang:") + code);
        for (const QString &word : cleaned)
            lines.append(word_line(word));
        lines.append(QString());
    }
    // Stripping removes the blank line after the last group, then one newline ends the file. With
    // no words at all, the text written is empty.
    QString text = py::strip(lines.join(QChar(u'\n')));
    if (!text.isEmpty())
        text.append(QChar(u'\n'));
    write_text_file(path, text);
}

// Existing spellings win over incoming ones: "Foo" merged with "foo" and "Bar" gives "Foo", "Bar"
// and a count of 1.
std::pair<WordGroups, int> _merge_words_by_language(const WordGroups &existing,
                                                    const WordGroups &incoming)
{
    WordGroups merged;
    for (const auto &[code, words] : existing.entries())
        merged.group(_normalize_language_code(code)) = _dedupe_custom_word_entries(words);
    int added = 0;
    for (const auto &[code, words] : incoming.entries()) {
        QStringList &target = merged.group(_normalize_language_code(code));
        // Built from the target as it stands now, so words added by an earlier incoming entry with
        // the same normalised code count as known.
        QSet<QString> keys;
        for (const QString &word : target) {
            const QString normalized = _normalize_custom_word_text(word);
            if (!normalized.isEmpty())
                keys.insert(py::casefold(normalized));
        }
        for (const QString &word : words) {
            const QString normalized = _normalize_custom_word_text(word);
            if (normalized.isEmpty())
                continue;
            const QString key = py::casefold(normalized);
            if (keys.contains(key))
                continue;
            keys.insert(key);
            target.append(normalized);
            ++added;
        }
    }
    return {merged, added};
}

int _merge_bundled_custom_words_into(const QString &target_path)
{
    return _merge_custom_words_template_into(
        QDir(BASE_DIR()).filePath(QStringLiteral("custom_words.txt")), target_path);
}

// Failures to read either file or to save are reported as 0, the same as finding nothing new. The
// path from _ensure_writable_words_path is the one read and written from there on.
int _merge_custom_words_template_into(const QString &source, const QString &target_path)
{
    if (!QFileInfo::exists(source))
        return 0;
    WordGroups bundled;
    try {
        bundled = parse_words_by_language(source);
    } catch (const std::exception &) {
        return 0;
    }
    const QString target = _ensure_writable_words_path(target_path);
    WordGroups existing{{MIXED_LANGUAGE_CODE, {}}};
    if (QFileInfo::exists(target)) {
        // An unreadable user file is never replaced by the template's words.
        try {
            existing = parse_words_by_language(target);
        } catch (const std::exception &) {
            return 0;
        }
    }
    const auto [merged, added] = _merge_words_by_language(existing, bundled);
    // A missing target is written even when no words were added. An existing one with nothing new
    // is left untouched, which matters because the parser drops "#" lines and a save would lose
    // them.
    if (!QFileInfo::exists(target) || added > 0) {
        try {
            save_words_by_language(target, merged);
        } catch (const std::exception &) {
            return 0;
        }
    }
    return added;
}

namespace {

// Keeps the first word of each casefold key, dropping empty keys.
QStringList first_per_key(const QStringList &words)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &word : words) {
        const QString normalized = _normalize_custom_word_text(word);
        const QString key = py::casefold(normalized);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        out.append(normalized);
    }
    return out;
}

// Plain concatenation in group order; a word found in several groups repeats here, so callers
// remove repeats afterwards.
QStringList all_group_words(const WordGroups &groups)
{
    QStringList joined;
    for (const auto &entry : groups.entries())
        joined.append(entry.second);
    return joined;
}

} // namespace

QStringList load_words(const QString &path)
{
    return _dedupe_custom_word_entries(all_group_words(parse_words_by_language(path)));
}

// Mixed words are joined first, so their spelling wins over the same word in the language's own
// group. A code without a group yields the mixed words alone.
QStringList merged_words_list(const QString &base_words, const QString &language_code)
{
    const QString code = _normalize_language_code(language_code);
    const WordGroups groups = parse_words_by_language(base_words);
    QStringList joined;
    if (code == MIXED_LANGUAGE_CODE) {
        joined = all_group_words(groups);
    } else {
        if (const QStringList *mixed = groups.find(MIXED_LANGUAGE_CODE))
            joined.append(*mixed);
        if (const QStringList *own = groups.find(code))
            joined.append(*own);
    }
    return first_per_key(joined);
}

QStringList merged_words_list_for_languages(const QString &base_words,
                                            const QStringList &language_codes)
{
    const WordGroups groups = parse_words_by_language(base_words);
    QStringList joined;
    if (const QStringList *mixed = groups.find(MIXED_LANGUAGE_CODE))
        joined.append(*mixed);
    // Codes are compared after normalising, and mixed is skipped because its words are already in:
    // "en", "mixed", "en" appends the "en" group once.
    QSet<QString> met;
    for (const QString &raw : language_codes) {
        const QString code = _normalize_language_code(raw);
        if (code == MIXED_LANGUAGE_CODE || met.contains(code))
            continue;
        met.insert(code);
        if (const QStringList *own = groups.find(code))
            joined.append(*own);
    }
    return first_per_key(joined);
}

} // namespace purlo
