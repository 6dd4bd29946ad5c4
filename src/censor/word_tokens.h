#pragma once

// Word tokens: the one normalised form under which list entries, cue text and
// recognised words are compared.

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace purlo
{

// NFKC, trimmed, full case folding, word characters only (may be empty).
QString _normalize_word_token(const QString &text);

// Tokens of a text in reading order, duplicates kept.
QStringList _normalized_text_tokens(const QString &text);

// Indexes (into _normalized_text_tokens of the same text) of the tokens that
// are in `targets` and open a sentence.
QSet<qsizetype> _sentence_start_target_token_indexes(const QString &text,
                                                     const QSet<QString> &targets);

// One place where a target stands in a cue's token list.
struct TargetTokenPosition {
    qsizetype index = 0; // index of its (first) token
    QString token;       // the target token
    bool opens_sentence = false;
};

// The targets of a cue in text order. Besides single tokens this also takes
// tokens that the text glues together with punctuation only ("don't" gives
// don, t) when their concatenation is a target ("dont"), because list entries
// with inner punctuation have the joined token. Such a candidate stands at the
// index of its first token and opens a sentence when that token does.
std::vector<TargetTokenPosition> _cue_target_token_positions(const QString &text,
                                                             const QSet<QString> &targets);

// Code-point order of two texts (QString compares UTF-16 units).
bool _codepoint_less(const QString &a, const QString &b);

} // namespace purlo
