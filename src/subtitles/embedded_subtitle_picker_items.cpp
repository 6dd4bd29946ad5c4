/*
 * Turns the subtitle streams of a video into a list of maps for a picker, extracting text tracks
 * to SRT as it goes. The rows come from ffprobe_subtitle_streams, may be narrowed to one best row,
 * and then pass one by one through classification, extraction and item building. A track that
 * cannot be used still gets an item, marked as not selectable, so one bad track does not end the
 * scan. Progress and cancellation arrive as optional callbacks, and cancellation is polled between
 * the steps.
 */
#include "subtitles/embedded_subtitle_picker_items.h"

#include "model/python_semantics.h"
#include "subtitles/embedded_subtitle_extract.h"
#include "subtitles/embedded_subtitle_labels.h"
#include "subtitles/embedded_subtitle_streams.h"
#include "subtitles/text_file.h"

#include <QFileInfo>
#include <QVariantMap>

#include <array>

namespace purlo {

namespace {

std::array<int, 4> stream_rank(const SubtitleStreamRow &row)
{
    const QString language = py::lower(py::strip(row.language));
    const bool english = language == QLatin1String("en") || language == QLatin1String("eng") ||
                         language == QLatin1String("english");
    // Arrays compare element by element and the lowest rank wins: default tracks first, then
    // English, then tracks not forced, then the lower index. A default French track at index 3
    // ranks {0, 1, 0, 3} and beats a non-default English one at index 2 with {1, 0, 0, 2}.
    return {row.default_ != 0 ? 0 : 1, english ? 0 : 1, row.forced != 0 ? 1 : 0, row.index};
}

QVariantMap unusable_item(const QString &label, const QString &data)
{
    return {{QStringLiteral("label"), label},
            {QStringLiteral("data"), data},
            {QStringLiteral("path"), QVariant()},
            {QStringLiteral("selectable"), false}};
}

} // namespace

QVariantList _embedded_subtitle_picker_items_for_video_path(
    const QString &video, const std::function<void(const QString &)> &progress,
    const std::function<bool()> &is_cancelled, bool extract_best_only)
{
    auto cancelled = [&] {
        if (!is_cancelled)
            return false;
        try {
            // A callback that throws a std::exception counts as not cancelled, so the scan goes
            // on; other exception types pass through to the caller.
            return is_cancelled();
        } catch (const std::exception &) {
            return false;
        }
    };
    auto report = [&](const QString &message) {
        if (!progress || py::strip(message).isEmpty())
            return;
        try {
            progress(message);
        } catch (const std::exception &) {
        }
    };

    QVariantList items;
    if (cancelled())
        return items;
    report(QStringLiteral("Scanning embedded subtitles in media..."));
    std::vector<SubtitleStreamRow> rows;
    try {
        rows = ffprobe_subtitle_streams(video);
    } catch (const std::exception &) {
        report(QStringLiteral("Could not read embedded subtitle tracks from media."));
        return items;
    }
    if (cancelled())
        return items;

    if (extract_best_only) {
        const SubtitleStreamRow *best = nullptr;
        for (const SubtitleStreamRow &row : rows) {
            if (row.index < 0 || _subtitle_codec_is_known_image(row.codec_name))
                continue;
            if (!best || stream_rank(row) < stream_rank(*best))
                best = &row;
        }
        // With no usable text track the rows stay as they are, so the loop below still lists each
        // of them as unusable.
        if (best) {
            // The pointer leads into rows, which the next line replaces, so the row is copied
            // first and the message reads the copy.
            const SubtitleStreamRow chosen = *best;
            rows = {chosen};
            report(QStringLiteral("Fast embedded subtitle mode: extracting subtitle ") +
                   QString::number(chosen.subtitle_ordinal + 1) + QStringLiteral("..."));
        }
    }

    int total = 0;
    int candidates = 0;
    int unsupported = 0;
    int newly_extracted = 0;
    for (const SubtitleStreamRow &row : rows) {
        if (cancelled())
            return items;
        ++total;
        const int index = row.index;
        const int ordinal = row.subtitle_ordinal;
        // Ordinals count from 0 and the messages from 1; a row with a negative ordinal falls back
        // to its place in this loop.
        const int display_number = ordinal >= 0 ? ordinal + 1 : total;
        const QString codec = py::lower(py::strip(row.codec_name));
        QString language = py::lower(py::strip(row.language));
        if (language.isEmpty())
            language = QStringLiteral("und");
        const QString title = py::strip(row.title);

        if (index < 0) {
            ++unsupported;
            items.append(
                unusable_item(_embedded_subtitle_picker_label(row.language, row.title, ordinal, {},
                                                              QStringLiteral("unsupported")),
                              QStringLiteral("embedded-unsupported:unknown")));
            continue;
        }
        if (_subtitle_codec_is_known_image(codec)) {
            ++unsupported;
            items.append(
                unusable_item(_embedded_subtitle_picker_label(language, title, ordinal, index,
                                                              QStringLiteral("unsupported")),
                              QStringLiteral("embedded-unsupported:") + QString::number(index)));
            continue;
        }
        ++candidates;
        bool already = false;
        try {
            // Checked before the extraction, because afterwards a reused track could not be told
            // from a new one. It governs only the messages and the count of new files; the
            // extraction call below runs in both cases.
            already = file_has_content(_embedded_subtitle_extract_cache_path(video, index));
        } catch (const std::exception &) {
            already = false;
        }
        if (!already)
            report(QStringLiteral("Extracting embedded subtitle ") +
                   QString::number(display_number) + QStringLiteral("..."));
        std::optional<QString> path;
        try {
            path = extract_embedded_subtitle_stream_to_srt(
                video, index, ordinal >= 0 ? std::optional<long long>(ordinal) : std::nullopt,
                codec, row.stream_id);
        } catch (const std::exception &) {
            // A throw and an empty result mean the same from here on: one failed item, and the
            // loop moves to the next stream.
            path.reset();
        }
        // The flag may have changed during the extraction, so it is polled again before the result
        // is used. A cancelled scan returns the items gathered so far, without label deduplication
        // or the closing summary.
        if (cancelled())
            return items;
        if (!path) {
            items.append(
                unusable_item(_embedded_subtitle_picker_label(language, title, ordinal, index,
                                                              QStringLiteral("extraction failed")),
                              QStringLiteral("embedded-failed:") + QString::number(index)));
            continue;
        }
        if (!already) {
            ++newly_extracted;
            report(QStringLiteral("Extracted embedded subtitle ") +
                   QString::number(display_number) + QStringLiteral(": ") +
                   QFileInfo(*path).fileName());
        }
        items.append(QVariantMap{
            {QStringLiteral("label"),
             _embedded_subtitle_picker_label(language, title, ordinal, index)},
            {QStringLiteral("data"), *path},
            {QStringLiteral("path"), *path},
            {QStringLiteral("selectable"), true},
            {QStringLiteral("stream_index"), index},
            {QStringLiteral("subtitle_ordinal"), ordinal >= 0 ? ordinal : -1},
            {QStringLiteral("codec_name"), codec},
            {QStringLiteral("language"), language},
            {QStringLiteral("title"), title},
            {QStringLiteral("stream_id"), row.stream_id},
            {QStringLiteral("default"), row.default_},
            {QStringLiteral("forced"), row.forced},
        });
    }
    if (!items.isEmpty()) {
        // Runs on the finished list, so that a label can be compared with those of later items
        // too.
        _dedupe_embedded_subtitle_labels(items);
        report(QStringLiteral("Embedded subtitle tracks found: ") + QString::number(total) +
               QStringLiteral(" total, ") + QString::number(candidates) +
               QStringLiteral(" text/candidate, ") + QString::number(unsupported) +
               QStringLiteral(" image/unsupported") +
               (newly_extracted > 0 ? QStringLiteral(" (saved in temporary folder)") : QString()) +
               QStringLiteral("."));
    }
    return items;
}

} // namespace purlo
