/*
 * Measures how much Malayalam and Devanagari script a text or SRT file holds, and merges a
 * Malayalam cue list into a base one. The script tests rest on counting code points in a Unicode
 * block, and the file variants read the file and hand its text to the text variants. The merge
 * runs from parsing through filtering, matching by overlap, cleaning and sorting to writing.
 * Standard exceptions while reading or writing come back as false, zero or no value.
 */
#include "subtitles/malayalam_script.h"

#include "model/python_semantics.h"
#include "services/json_values.h"
#include "subtitles/srt_parser.h"
#include "subtitles/text_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace purlo {

namespace {

int count_in_range(const QString &text, char32_t first, char32_t last)
{
    int count = 0;
    for (const char32_t c : text.toUcs4()) {
        if (c >= first && c <= last)
            ++count;
    }
    return count;
}

int malayalam_count(const QString &text)
{
    return count_in_range(text, 0x0D00, 0x0D7F);
}
int devanagari_count(const QString &text)
{
    return count_in_range(text, 0x0900, 0x097F);
}

std::optional<QString> read_whole(const QString &path)
{
    try {
        return decode_utf8_dropping_invalid(read_file_bytes(path));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

double overlap_ratio(const SrtCue &a, const SrtCue &b)
{
    const double common = std::max(0.0, std::min(a.end, b.end) - std::max(a.start, b.start));
    if (common <= 0.0)
        return 0.0;
    const double len_a = std::max(0.001, a.end - a.start);
    const double len_b = std::max(0.001, b.end - b.start);
    // Shared time over the length of the shorter cue. Cues 1.0-3.0 and 2.0-6.0 share 1.0 and the
    // shorter lasts 2.0, giving 0.5; a short cue wholly inside a long one gives 1.0.
    return common / std::max(0.001, std::min(len_a, len_b));
}

} // namespace

bool _is_malayalam_native_script_text(const QString &text)
{
    if (text.isEmpty())
        return true;
    const int d = devanagari_count(text);
    const int m = malayalam_count(text);
    const int total = d + m;
    if (m == 0)
        return false;
    // With fewer than eight script characters the shares say little, so any Devanagari rules the
    // text out and two Malayalam characters suffice.
    if (total < 8)
        return d == 0 && m >= 2;
    // Characters of other scripts are not in the total. 9 Malayalam and 1 Devanagari pass with 0.9
    // and 0.1; 8 and 2 fail because 0.2 exceeds 0.15.
    return double(m) / double(total) >= 0.55 && double(d) / double(total) <= 0.15;
}

bool _srt_is_malayalam_native_script(const QString &path)
{
    const auto text = read_whole(path);
    return text && _is_malayalam_native_script_text(*text);
}

int _count_script_chars(const QString &text, const QString &script)
{
    if (text.isEmpty())
        return 0;
    const QString name = py::lower(py::strip(script));
    if (name == QLatin1String("ml") || name == QLatin1String("malayalam"))
        return malayalam_count(text);
    if (name == QLatin1String("hi") || name == QLatin1String("devanagari"))
        return devanagari_count(text);
    return 0;
}

int _srt_script_char_count(const QString &path, const QString &script)
{
    const auto text = read_whole(path);
    return text ? _count_script_chars(*text, script) : 0;
}

bool _srt_has_malayalam_script(const QString &path, int min_chars)
{
    // The floor of 1 keeps an unreadable file, which counts 0, from passing when min_chars is zero
    // or negative.
    return _srt_script_char_count(path, QStringLiteral("ml")) >= std::max(1, min_chars);
}

std::optional<QString> _merge_malayalam_into_srt(const QString &base_srt, const QString &mal_srt,
                                                 const QString &out_srt)
{
    std::vector<SrtCue> base;
    std::vector<SrtCue> mal;
    try {
        base = parse_srt_file(base_srt);
        mal = parse_srt_file(mal_srt);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (base.empty() && mal.empty())
        return std::nullopt;
    std::vector<SrtCue> usable;
    for (const SrtCue &cue : mal) {
        if (!py::strip(cue.text).isEmpty() && malayalam_count(cue.text) >= 2 && cue.end > cue.start)
            usable.push_back(cue);
    }
    if (usable.empty()) {
        // The output file is not written on this path, so callers must use the returned path and
        // not assume out_srt.
        if (QFileInfo::exists(base_srt))
            return base_srt;
        return std::nullopt;
    }
    std::vector<bool> used(usable.size(), false);
    std::vector<SrtCue> emitted;
    for (const SrtCue &cue : base) {
        std::optional<std::size_t> best;
        double best_ratio = 0.0;
        for (std::size_t k = 0; k < usable.size(); ++k) {
            const double ratio = overlap_ratio(cue, usable[k]);
            // Strictly greater, so cues without overlap never match and the earlier one wins a
            // tie.
            if (ratio > best_ratio) {
                best_ratio = ratio;
                best = k;
            }
        }
        if (best && best_ratio >= 0.4) {
            used[*best] = true;
            // The base cue keeps its times and takes only the text. A match is not reserved, so
            // one long Malayalam cue can supply several base cues.
            emitted.push_back(SrtCue{cue.start, cue.end, py::strip(usable[*best].text)});
        } else {
            emitted.push_back(cue);
        }
    }
    // Malayalam cues that replaced nothing are added with their own times, even where they overlap
    // a base cue.
    for (std::size_t k = 0; k < usable.size(); ++k) {
        if (!used[k])
            emitted.push_back(usable[k]);
    }
    std::vector<SrtCue> kept;
    for (SrtCue &cue : emitted) {
        if (cue.end > cue.start && !py::strip(cue.text).isEmpty()) {
            cue.text = py::strip(cue.text);
            kept.push_back(std::move(cue));
        }
    }
    // Needed because the unmatched cues were appended after all base cues.
    std::stable_sort(kept.begin(), kept.end(), [](const SrtCue &a, const SrtCue &b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.end < b.end;
    });
    if (kept.empty())
        return std::nullopt;
    try {
        const QString folder = QFileInfo(out_srt).absolutePath();
        if (!QDir().mkpath(folder))
            return std::nullopt;
        write_text_file(out_srt, srt_blocks_text(kept));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (QFileInfo::exists(out_srt))
        return out_srt;
    return std::nullopt;
}

} // namespace purlo
