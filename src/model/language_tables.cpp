/*
 * Holds two constant tables of language codes and serves them as Qt containers. Each accessor
 * builds its container on the first call and returns a reference to that same static object from
 * then on, so callers share it and pay for the conversion once. The code list and the name hash
 * come from one table, which keeps them in step. The lookups chain: a track tagged "ger" gives
 * "de" through the aliases, and "de" gives "german" through the names.
 */
#include "model/language_tables.h"

#include <iterator>

namespace purlo {

namespace {

struct CodeName {
    const char *code;
    const char *name;
};

// The order matters, because the code list is filled from top to bottom. "yue" stands after "zh",
// so sorting the rows by code would change what callers get. Not every code has two letters: "haw"
// and "yue" have three.
constexpr CodeName kFallbackLanguages[] = {
    {"af", "afrikaans"},      {"am", "amharic"},     {"ar", "arabic"},
    {"as", "assamese"},       {"az", "azerbaijani"}, {"ba", "bashkir"},
    {"be", "belarusian"},     {"bg", "bulgarian"},   {"bn", "bengali"},
    {"bo", "tibetan"},        {"br", "breton"},      {"bs", "bosnian"},
    {"ca", "catalan"},        {"cs", "czech"},       {"cy", "welsh"},
    {"da", "danish"},         {"de", "german"},      {"el", "greek"},
    {"en", "english"},        {"es", "spanish"},     {"et", "estonian"},
    {"eu", "basque"},         {"fa", "persian"},     {"fi", "finnish"},
    {"fo", "faroese"},        {"fr", "french"},      {"gl", "galician"},
    {"gu", "gujarati"},       {"ha", "hausa"},       {"haw", "hawaiian"},
    {"he", "hebrew"},         {"hi", "hindi"},       {"hr", "croatian"},
    {"ht", "haitian creole"}, {"hu", "hungarian"},   {"hy", "armenian"},
    {"id", "indonesian"},     {"is", "icelandic"},   {"it", "italian"},
    {"ja", "japanese"},       {"jw", "javanese"},    {"ka", "georgian"},
    {"kk", "kazakh"},         {"km", "khmer"},       {"kn", "kannada"},
    {"ko", "korean"},         {"la", "latin"},       {"lb", "luxembourgish"},
    {"ln", "lingala"},        {"lo", "lao"},         {"lt", "lithuanian"},
    {"lv", "latvian"},        {"mg", "malagasy"},    {"mi", "maori"},
    {"mk", "macedonian"},     {"ml", "malayalam"},   {"mn", "mongolian"},
    {"mr", "marathi"},        {"ms", "malay"},       {"mt", "maltese"},
    {"my", "myanmar"},        {"ne", "nepali"},      {"nl", "dutch"},
    {"nn", "nynorsk"},        {"no", "norwegian"},   {"oc", "occitan"},
    {"pa", "punjabi"},        {"pl", "polish"},      {"ps", "pashto"},
    {"pt", "portuguese"},     {"ro", "romanian"},    {"ru", "russian"},
    {"sa", "sanskrit"},       {"sd", "sindhi"},      {"si", "sinhala"},
    {"sk", "slovak"},         {"sl", "slovenian"},   {"sn", "shona"},
    {"so", "somali"},         {"sq", "albanian"},    {"sr", "serbian"},
    {"su", "sundanese"},      {"sv", "swedish"},     {"sw", "swahili"},
    {"ta", "tamil"},          {"te", "telugu"},      {"tg", "tajik"},
    {"th", "thai"},           {"tk", "turkmen"},     {"tl", "tagalog"},
    {"tr", "turkish"},        {"tt", "tatar"},       {"uk", "ukrainian"},
    {"ur", "urdu"},           {"uz", "uzbek"},       {"vi", "vietnamese"},
    {"yi", "yiddish"},        {"yo", "yoruba"},      {"zh", "chinese"},
    {"yue", "cantonese"},
};

// Several languages have two three-letter codes, and both need a row: "fre" and "fra" give "fr",
// "chi" and "zho" give "zh". Each target is also a code in kFallbackLanguages, so a name can be
// found for it; keep that true when adding a row.
constexpr CodeName kTrackAliases[] = {
    {"alb", "sq"}, {"sqi", "sq"}, {"amh", "am"}, {"eng", "en"}, {"arm", "hy"}, {"hye", "hy"},
    {"baq", "eu"}, {"eus", "eu"}, {"ben", "bn"}, {"bos", "bs"}, {"bul", "bg"}, {"cat", "ca"},
    {"cze", "cs"}, {"ces", "cs"}, {"dan", "da"}, {"dut", "nl"}, {"nld", "nl"}, {"est", "et"},
    {"fin", "fi"}, {"fre", "fr"}, {"fra", "fr"}, {"ger", "de"}, {"deu", "de"}, {"gre", "el"},
    {"ell", "el"}, {"heb", "he"}, {"hin", "hi"}, {"hrv", "hr"}, {"hun", "hu"}, {"ice", "is"},
    {"isl", "is"}, {"ind", "id"}, {"ita", "it"}, {"jpn", "ja"}, {"kor", "ko"}, {"lav", "lv"},
    {"lit", "lt"}, {"mac", "mk"}, {"mkd", "mk"}, {"may", "ms"}, {"msa", "ms"}, {"nor", "no"},
    {"per", "fa"}, {"fas", "fa"}, {"pol", "pl"}, {"por", "pt"}, {"rum", "ro"}, {"ron", "ro"},
    {"rus", "ru"}, {"scr", "hr"}, {"scc", "sr"}, {"srp", "sr"}, {"slo", "sk"}, {"slk", "sk"},
    {"slv", "sl"}, {"spa", "es"}, {"swe", "sv"}, {"tha", "th"}, {"tur", "tr"}, {"ukr", "uk"},
    {"vie", "vi"}, {"chi", "zh"}, {"zho", "zh"}, {"ara", "ar"},
};

// Takes the half-open span from begin up to end. A code that appeared twice would keep the name of
// its later row, since insert replaces the value of an existing key.
QHash<QString, QString> to_hash(const CodeName *begin, const CodeName *end)
{
    QHash<QString, QString> out;
    // The conversion reads one byte as one character, so table texts have to stay within Latin-1.
    for (const CodeName *e = begin; e != end; ++e)
        out.insert(QString::fromLatin1(e->code), QString::fromLatin1(e->name));
    return out;
}

} // namespace

const QStringList &_FALLBACK_ASR_LANGUAGE_CODES()
{
    // The initialiser runs once even when several threads make the first call together, as C++
    // guarantees for a local static.
    static const QStringList codes = [] {
        QStringList out;
        for (const CodeName &e : kFallbackLanguages)
            out.append(QString::fromLatin1(e.code));
        return out;
    }();
    return codes;
}

// A hash has no order of its own; code that needs the table's order has to walk the code list and
// look each name up here.
const QHash<QString, QString> &_FALLBACK_ASR_LANGUAGE_NAMES()
{
    static const QHash<QString, QString> names =
        to_hash(std::begin(kFallbackLanguages), std::end(kFallbackLanguages));
    return names;
}

// Keys are lower case and the lookup is exact, so "GER" finds nothing unless the caller lowers it
// first.
const QHash<QString, QString> &SUBTITLE_LANGUAGE_CODE_ALIASES()
{
    static const QHash<QString, QString> aliases =
        to_hash(std::begin(kTrackAliases), std::end(kTrackAliases));
    return aliases;
}

} // namespace purlo
