#pragma once

// Unicode character classes of the word rules (ICU data, the same version as
// casefold and NFKC, because tokens built from them are compared for equality).

namespace purlo::py
{

// General category Lu, Ll, Lt, Lm or Lo.
bool is_letter(char32_t c);
// Any Unicode numeric type: decimal, digit or numeric (Roman numerals, fractions).
bool is_numeric_char(char32_t c);
// A letter or a numeric character; marks, punctuation, symbols and '_' are not.
bool is_word_char(char32_t c);
// A word character or the underscore: the class that pattern edges test.
bool is_pattern_word_char(char32_t c);

} // namespace purlo::py
