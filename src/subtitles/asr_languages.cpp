/*
 * Supplies the language codes, names and sorted choices for speech recognition. Each list is
 * looked up in a process-wide cache first, then in the source text of the installed packages, and
 * last in the built-in tables; the result is stored whichever source it came from. The choice list
 * joins the codes of the selected mode with the WhisperX names and is kept until either input
 * differs. Display names are looked up in that list first and then fall back to the plain name
 * map.
 */
#include "subtitles/asr_languages.h"

#include "model/language_tables.h"
#include "model/python_semantics.h"
#include "runtime/speech_runtime_folders.h"
#include "subtitles/code_points.h"
#include "subtitles/python_literal.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <optional>
#include <tuple>

namespace purlo {

namespace {

// The process-wide language cache: one lock per look-up or store, never held
// while package files are read.
struct LanguageCache
{
    // Guards every field below. It is not recursive, so code holding it must not call cached(),
    // store() or a function that uses them.
    QMutex mutex;
    // Unset until the first look-up has finished; the same holds for the two code lists.
    std::optional<LanguageMap> whisperx_language_map;
    std::optional<QStringList> faster_whisper_language_codes;
    std::optional<QStringList> whisperx_language_codes;
    // The sorted choices of each mode with the codes and names they came
    // from: the selectors refill on every toggle and at every start.
    struct Choices
    {
        // Codes and names act as the key: the sorted list is reused only while both equal the
        // current ones.
        QStringList codes;
        LanguageMap names;
        std::vector<LanguageChoice> sorted;
    };
    std::optional<Choices> accurate_choices;
    std::optional<Choices> fast_choices;
};

// The function-local static is built on first use, and the language makes that initialisation
// thread-safe.
LanguageCache &cache()
{
    static LanguageCache instance;
    return instance;
}

// The member pointer selects which field to read. The result is copied while the lock is held,
// since the reference must not be used after it is released. An empty list counts as a miss.
template <typename T> std::optional<T> cached(std::optional<T> LanguageCache::*slot)
{
    LanguageCache &c = cache();
    QMutexLocker lock(&c.mutex);
    const std::optional<T> &value = c.*slot;
    if (value && !value->empty())
        return value;
    return std::nullopt;
}

// Two threads may both miss and compute the same list; the later store simply replaces the earlier
// one.
template <typename T> void store(std::optional<T> LanguageCache::*slot, const T &value)
{
    LanguageCache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.*slot = value;
}

QStringList fallback_codes()
{
    return _FALLBACK_ASR_LANGUAGE_CODES();
}

// The built-in names in the built-in code order; a code without a name is its own.
LanguageMap fallback_names()
{
    LanguageMap names;
    const auto &table = _FALLBACK_ASR_LANGUAGE_NAMES();
    for (const QString &code : _FALLBACK_ASR_LANGUAGE_CODES())
        names.emplace_back(code, table.value(code, code));
    return names;
}

// A linear search that returns the first match. No value means the code is absent, which lets
// callers choose their own fallback.
std::optional<QString> map_name(const LanguageMap &map, const QString &code)
{
    for (const auto &[key, name] : map) {
        if (key == code)
            return name;
    }
    return std::nullopt;
}

// Anything but a dict gives an empty map, which the caller takes as a sign to try the next folder.
LanguageMap language_map_from_literal(const PyLiteral &value)
{
    LanguageMap out;
    if (value.kind != PyLiteral::Kind::Dict)
        return out;
    for (const auto &[key, name] : value.entries) {
        const QString code = _normalize_language_code(key.text());
        if (code == MIXED_LANGUAGE_CODE)
            continue;
        QString text = py::strip(name.text());
        if (text.isEmpty())
            text = code;
        // When two keys normalise to the same code, the later name wins but the row keeps its
        // first position, as in a Python dict.
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const auto &row) { return row.first == code; });
        if (it != out.end())
            it->second = text;
        else
            out.emplace_back(code, text);
    }
    return out;
}

// Accepts a list or a tuple and keeps the first occurrence of each normalised code, in source
// order.
QStringList codes_from_literal(const PyLiteral &value)
{
    QStringList out;
    if (value.kind != PyLiteral::Kind::List && value.kind != PyLiteral::Kind::Tuple)
        return out;
    for (const PyLiteral &item : value.items) {
        const QString code = _normalize_language_code(item.text());
        if (code == MIXED_LANGUAGE_CODE || out.contains(code))
            continue;
        out.append(code);
    }
    return out;
}

// Trimming comes before the empty test, so a mode made only of blanks also becomes "accurate".
QString normalized_mode(const QString &mode)
{
    const QString m = py::lower(py::strip(mode));
    return m.isEmpty() ? QStringLiteral("accurate") : m;
}

} // namespace

// The order is significant, because callers stop at the first folder that gives a usable list.
// Folders are listed without checking that they hold the packages.
QStringList _site_packages_candidates()
{
    const QDir root(_wordlevel_python_root());
    QStringList out{root.filePath(QStringLiteral("Lib/site-packages")),
                    root.filePath(QStringLiteral("lib/site-packages"))};
    // The venv layout of this platform.
    const QDir lib(root.filePath(QStringLiteral("lib")));
    // Sorted by name and not by version number, so python3.10 comes before python3.9.
    const QStringList versions =
        lib.entryList({QStringLiteral("python3.*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &version : versions)
        out.append(lib.filePath(version + QStringLiteral("/site-packages")));
    return out;
}

LanguageMap _whisperx_language_map()
{
    if (auto hit = cached(&LanguageCache::whisperx_language_map))
        return *hit;
    for (const QString &folder : _site_packages_candidates()) {
        const auto value = _load_python_assignment_literal(
            QDir(folder).filePath(QStringLiteral("whisperx/utils.py")),
            QStringLiteral("LANGUAGES"));
        // A missing file, a value of another kind and an empty dict are handled alike: the search
        // moves on to the next folder.
        if (!value || value->kind != PyLiteral::Kind::Dict || value->entries.empty())
            continue;
        const LanguageMap map = language_map_from_literal(*value);
        // A dict with entries can still give an empty map if its keys all normalise to the mixed
        // code, so the result is tested again.
        if (!map.empty()) {
            store(&LanguageCache::whisperx_language_map, map);
            return map;
        }
    }
    const LanguageMap map = fallback_names();
    // The fallback is cached too, so a package installed later is not noticed until the process
    // restarts.
    store(&LanguageCache::whisperx_language_map, map);
    return map;
}

// Follows the same steps as the WhisperX map, but reads a list or tuple of bare codes. Their names
// come from elsewhere.
QStringList _faster_whisper_language_codes()
{
    if (auto hit = cached(&LanguageCache::faster_whisper_language_codes))
        return *hit;
    for (const QString &folder : _site_packages_candidates()) {
        const auto value = _load_python_assignment_literal(
            QDir(folder).filePath(QStringLiteral("faster_whisper/tokenizer.py")),
            QStringLiteral("_LANGUAGE_CODES"));
        if (!value || value->items.empty() ||
            (value->kind != PyLiteral::Kind::List && value->kind != PyLiteral::Kind::Tuple))
            continue;
        const QStringList codes = codes_from_literal(*value);
        if (!codes.isEmpty()) {
            store(&LanguageCache::faster_whisper_language_codes, codes);
            return codes;
        }
    }
    const QStringList codes = fallback_codes();
    store(&LanguageCache::faster_whisper_language_codes, codes);
    return codes;
}

// Derived from the keys of the name map, so the codes keep the map's order and both come from the
// same source.
QStringList _whisperx_language_codes()
{
    if (auto hit = cached(&LanguageCache::whisperx_language_codes))
        return *hit;
    QStringList codes;
    for (const auto &[code, name] : _whisperx_language_map()) {
        if (!code.isEmpty() && code != MIXED_LANGUAGE_CODE)
            codes.append(code);
    }
    if (codes.isEmpty())
        codes = fallback_codes();
    store(&LanguageCache::whisperx_language_codes, codes);
    return codes;
}

std::vector<LanguageChoice> _word_level_asr_language_choices(const QString &mode)
{
    const bool fast = normalized_mode(mode) == QLatin1String("fast");
    const QStringList codes = fast ? _faster_whisper_language_codes() : _whisperx_language_codes();
    // Names come from the WhisperX map in both modes. A fast-mode code missing from it is named
    // after the code itself.
    const LanguageMap names = _whisperx_language_map();
    std::optional<LanguageCache::Choices> LanguageCache::*slot =
        fast ? &LanguageCache::fast_choices : &LanguageCache::accurate_choices;
    {
        LanguageCache &c = cache();
        QMutexLocker lock(&c.mutex);
        // Both inputs were fetched before locking because their functions take the same lock. The
        // block ends before the sort, so other threads are not held up by it.
        const std::optional<LanguageCache::Choices> &kept = c.*slot;
        if (kept && kept->codes == codes && kept->names == names)
            return kept->sorted;
    }

    // (case-folded name, case-folded code, choice), so each key is folded once.
    std::vector<std::tuple<QString, QString, LanguageChoice>> keyed;
    QStringList taken;
    for (const QString &raw : codes) {
        const QString code = _normalize_language_code(raw);
        if (code == MIXED_LANGUAGE_CODE || taken.contains(code))
            continue;
        taken.append(code);
        const QString name = py::strip(map_name(names, code).value_or(code));
        // A name that is blank after trimming is replaced by the code, unchanged; other names are
        // title-cased, so "english" is shown as "English".
        LanguageChoice choice(code, name.isEmpty() ? code : py::title(name));
        // The move is only a cast at this point: both folded keys are computed before the tuple
        // takes over the choice's strings.
        keyed.emplace_back(py::casefold(choice.second), py::casefold(choice.first),
                           std::move(choice));
    }
    // The code decides between languages with the same folded name, which keeps the order the same
    // from call to call.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (std::get<0>(a) != std::get<0>(b))
            return codepoint_less(std::get<0>(a), std::get<0>(b));
        return codepoint_less(std::get<1>(a), std::get<1>(b));
    });
    std::vector<LanguageChoice> choices;
    choices.reserve(keyed.size());
    for (auto &row : keyed)
        choices.push_back(std::move(std::get<2>(row)));

    LanguageCache &c = cache();
    QMutexLocker lock(&c.mutex);
    // Stored together with the inputs it was built from, so the next call can tell whether it
    // still applies.
    c.*slot = LanguageCache::Choices{codes, names, choices};
    return choices;
}

QString _language_display_name(const QString &code, const QString &mode)
{
    const QString normalized = _normalize_language_code(code);
    // Answered first because the choice list never contains the mixed code.
    if (normalized == MIXED_LANGUAGE_CODE)
        return QStringLiteral("Mixed (All Languages)");
    // An exception here is swallowed on purpose of the fallback: the name map below gets its own
    // try.
    try {
        for (const auto &[choice_code, name] : _word_level_asr_language_choices(mode)) {
            if (_normalize_language_code(choice_code) == normalized)
                return py::strip(name);
        }
    } catch (const std::exception &) {
    }
    // Reached for a code outside the mode's list or after an error. A code with no name is
    // title-cased, so "xx" gives "Xx"; if this look-up throws as well, the result is "XX".
    try {
        return py::title(
            py::strip(map_name(_whisperx_language_map(), normalized).value_or(normalized)));
    } catch (const std::exception &) {
        return normalized.toUpper();
    }
}

} // namespace purlo
