// Python's Unicode string rules (casefold, NFKC, lower, title, splitlines),
// built on ICU so that every area compares text with the same character data.

#include "model/python_semantics.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace purlo::py {

namespace {

// Runs one ICU call over s, first into a buffer with 8 spare units, then, on overflow, into one of
// the exact length ICU reported. Folding twenty "ß" needs 40 units, so the 28-unit buffer
// overflows and the second call fills 40. If ICU fails in another way, s comes back unchanged.
template <typename F> QString map_utf16(const QString &s, F &&icu_call)
{
    if (s.isEmpty())
        return s;
    const auto *src = reinterpret_cast<const UChar *>(s.utf16());
    const auto len = static_cast<int32_t>(s.size());
    QString out(len + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = icu_call(reinterpret_cast<UChar *>(out.data()),
                              static_cast<int32_t>(out.size()), src, len, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out = QString(needed, Qt::Uninitialized);
        // ICU functions return at once when the status already holds a failure, so it must be
        // cleared before the retry.
        status = U_ZERO_ERROR;
        needed = icu_call(reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()),
                          src, len, &status);
    }
    if (U_FAILURE(status))
        return s;
    // The buffer can be longer than the result, and its leftover units were never initialised.
    out.truncate(needed);
    return out;
}

// Holds whole code points, so title can test neighbours by index without splitting a surrogate
// pair.
struct CodePoints {
    std::u32string cps;
    explicit CodePoints(const QString &s)
    {
        const QList<uint> ucs4 = s.toUcs4();
        cps.reserve(static_cast<size_t>(ucs4.size()));
        for (uint c : ucs4)
            cps.push_back(static_cast<char32_t>(c));
    }
};

bool is_cased(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED);
}

bool is_case_ignorable(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE);
}

// Python's final-sigma test: cased before (skipping case-ignorables) and not after.
bool is_final_sigma(const std::u32string &cps, size_t i)
{
    // In "ΟΔΟΣ" the last sigma has a cased letter before it and nothing after, so it is final. An
    // apostrophe on either side is case-ignorable and skipped.
    size_t j = i;
    while (j > 0 && is_case_ignorable(cps[j - 1]))
        --j;
    if (j == 0 || !is_cased(cps[j - 1]))
        return false;
    size_t k = i + 1;
    while (k < cps.size() && is_case_ignorable(cps[k]))
        ++k;
    return k == cps.size() || !is_cased(cps[k]);
}

QString one_code_point(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// Sees one character without its neighbours, so a capital sigma would come out in its medial form;
// title picks the sigma itself before calling this.
QString full_lower_of(char32_t c)
{
    if (c < 0x80)
        return QString(QChar(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return lower(one_code_point(c));
}

// The result can be longer than one character: "ß" gives "Ss".
QString full_title_of(char32_t c)
{
    if (c < 0x80)
        return QString(QChar(c >= 'a' && c <= 'z' ? c - 32 : c));
    // One code point as a whole string: no word-break iterator needed.
    icu::UnicodeString one(static_cast<UChar32>(c));
    one.toTitle(nullptr, icu::Locale::getRoot(),
                U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT |
                    U_TITLECASE_NO_LOWERCASE);
    return QString(reinterpret_cast<const QChar *>(one.getBuffer()), one.length());
}

} // namespace

QString casefold(const QString &s)
{
    return map_utf16(s, [](UChar *dst, int32_t cap, const UChar *src, int32_t len, UErrorCode *st) {
        return u_strFoldCase(dst, cap, src, len, U_FOLD_CASE_DEFAULT, st);
    });
}

QString nfkc(const QString &s)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2 *norm = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || norm == nullptr)
        return s;
    // Read-only alias of the text in s, not a copy, so s must outlive it.
    const icu::UnicodeString in(false, reinterpret_cast<const UChar *>(s.utf16()),
                                static_cast<int32_t>(s.size()));
    const icu::UnicodeString out = norm->normalize(in, status);
    if (U_FAILURE(status))
        return s;
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

// ICU gets the whole string in one call because the form of a sigma depends on the letters around
// it.
QString lower(const QString &s)
{
    // Root locale: the unconditional special casings plus final sigma, as Python.
    return map_utf16(s, [](UChar *dst, int32_t cap, const UChar *src, int32_t len, UErrorCode *st) {
        return u_strToLower(dst, cap, src, len, "", st);
    });
}

// A character is title-cased when the one before it is not cased, and lower-cased otherwise. So
// "they're" becomes "They'Re" and "3d" becomes "3D", which word-break rules would not give.
QString title(const QString &s)
{
    const CodePoints text(s);
    QString out;
    out.reserve(s.size());
    bool previous_is_cased = false;
    for (size_t i = 0; i < text.cps.size(); ++i) {
        const char32_t c = text.cps[i];
        if (previous_is_cased) {
            if (c == U'\u03A3')
                out += is_final_sigma(text.cps, i) ? QChar(0x03C2) : QChar(0x03C3);
            else
                out += full_lower_of(c);
        } else {
            out += full_title_of(c);
        }
        // Tests the source character, not the text written for it, which may be several characters
        // long.
        previous_is_cased = is_cased(c);
    }
    return out;
}

// A terminator at the very end adds no empty last line: "a\r\nb\n" gives "a" and "b", or "a\r\n"
// and "b\n" with keepends. Empty text gives an empty list.
QStringList splitlines(const QString &s, bool keepends)
{
    QStringList lines;
    const qsizetype n = s.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        // Single UTF-16 units are enough here, since no line boundary lies outside the basic
        // plane.
        const char16_t c = s.at(i).unicode();
        qsizetype eol_len = 0;
        switch (c) {
        case u'\r':
            eol_len = (i + 1 < n && s.at(i + 1) == u'\n') ? 2 : 1;
            break;
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\x1c':
        case u'\x1d':
        case u'\x1e':
        case u'\x85':
        case u'\u2028':
        case u'\u2029':
            eol_len = 1;
            break;
        default:
            break;
        }
        if (eol_len == 0) {
            ++i;
            continue;
        }
        lines.append(s.mid(start, (keepends ? i + eol_len : i) - start));
        i += eol_len;
        start = i;
    }
    // Text after the last terminator is still a line.
    if (start < n)
        lines.append(s.mid(start));
    return lines;
}

} // namespace purlo::py
