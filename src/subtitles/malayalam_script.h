#pragma once

// Malayalam results of speech recognition: is a text written in Malayalam
// script, how many characters of a script it holds, and merging a Malayalam
// pass into a mixed-language subtitle file.

#include <QString>

#include <optional>

namespace purlo {

bool _is_malayalam_native_script_text(const QString &text);
bool _srt_is_malayalam_native_script(const QString &path);
// `script`: "ml"/"malayalam" or "hi"/"devanagari" (trimmed, any case).
int _count_script_chars(const QString &text, const QString &script);
int _srt_script_char_count(const QString &path, const QString &script);
bool _srt_has_malayalam_script(const QString &path, int min_chars = 8);

// `out_srt` when the merge was written, `base_srt` when nothing was usable to
// merge in, none when the merge failed or would be empty.
std::optional<QString> _merge_malayalam_into_srt(const QString &base_srt, const QString &mal_srt,
                                                 const QString &out_srt);

} // namespace purlo
