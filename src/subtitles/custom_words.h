#pragma once

// The custom words file: per-language word groups, the shared word text rules
// (normal form, casefold key, list cleaning) and the flat lists the export uses.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace purlo {

// Ordered map from language code to words, in insertion order.
class WordGroups
{
public:
    using Entry = std::pair<QString, QStringList>;

    WordGroups() = default;
    WordGroups(std::initializer_list<Entry> entries) : entries_(entries) {}

    // The group of `code`, appended empty at the end when missing.
    QStringList &group(const QString &code);
    const QStringList *find(const QString &code) const;
    bool contains(const QString &code) const { return find(code) != nullptr; }
    QStringList codes() const;
    const std::vector<Entry> &entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    bool operator==(const WordGroups &other) const = default;

private:
    std::vector<Entry> entries_;
};

// NFKC, every run of white space made one blank, blanks at both ends removed.
QString _normalize_custom_word_text(const QString &value);
// The normalised word under full case folding: equal keys are the same word.
QString _custom_word_casefold_key(const QString &value);
// Normalised, non-empty words, first of each casefold key kept, in input order.
QStringList _dedupe_custom_word_entries(const QStringList &words);

// Reads the file's word groups ("mixed" always first). Throws TextFileError
// when the file cannot be read.
WordGroups parse_words_by_language(const QString &path);
// Writes the groups in the one written form, replacing the file whole (the old
// file survives a failed write). The folder must exist. Throws TextFileError.
void save_words_by_language(const QString &path, const WordGroups &groups);
// Existing groups cleaned, then incoming words appended per group where new.
// Returns the merged groups and the number of words appended.
std::pair<WordGroups, int> _merge_words_by_language(const WordGroups &existing,
                                                    const WordGroups &incoming);
// Merges the program folder's template into the user's file; the number of
// words added, 0 when nothing was added or the merge did not complete.
int _merge_bundled_custom_words_into(const QString &target_path);
// The same with the template read from `template_path`.
int _merge_custom_words_template_into(const QString &template_path, const QString &target_path);

// Every word of the file once, "mixed" first.
QStringList load_words(const QString &path);
// The words of "mixed" plus those of one language ("mixed": all groups).
QStringList merged_words_list(const QString &base_words,
                              const QString &language_code = QStringLiteral("mixed"));
// The words of "mixed" plus those of each listed language.
QStringList merged_words_list_for_languages(const QString &base_words,
                                            const QStringList &language_codes);

} // namespace purlo
