/*
 * Answers character-class questions from ICU property data, with the word tests built out of the
 * letter and numeric tests.
 */
#include "model/text_classes.h"

#include <unicode/uchar.h>

namespace purlo::py
{

bool is_letter(char32_t c)
{
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

bool is_numeric_char(char32_t c)
{
    // Wider than decimal digits: U+00BD, the fraction one half, has a numeric type and counts.
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_word_char(char32_t c)
{
    return is_letter(c) || is_numeric_char(c);
}

bool is_pattern_word_char(char32_t c)
{
    return c == U'_' || is_word_char(c);
}

} // namespace purlo::py
