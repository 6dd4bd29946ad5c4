#pragma once

// Decoding of HTML character references as the HTML5 standard reads them in
// text: named references (longest legacy prefix for names without ";"),
// decimal and hexadecimal references with the standard's replacements.

#include <QString>

#include <cstddef>

namespace purlo {

struct HtmlNamedReference
{
    const char *name; // as listed, ";" included where the list has it
    char32_t first;
    char32_t second; // 0 when the reference stands for one character
};

// Sorted by name (byte order).
extern const HtmlNamedReference HTML5_NAMED_REFERENCES[];
extern const std::size_t HTML5_NAMED_REFERENCE_COUNT;

// The table entry of `name` exactly, or null.
const HtmlNamedReference *find_html_named_reference(const QString &name);

QString html_unescape(const QString &text);

} // namespace purlo
