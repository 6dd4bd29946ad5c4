// The ranges file: one media file's cut and mask ranges with their masks as
// UTF-8 text, written whole and read leniently.

#include "ui/window/ranges/range_editing.h"

#include "model/python_semantics.h"
#include "model/time_text.h"
#include "runtime/file_writes.h"
#include "runtime/safe_names.h"
#include "services/folder_sync.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/ranges_internal.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStatusBar>
#include <QStringDecoder>

#include <exception>
#include <stdexcept>

namespace purlo {

using namespace ranges_detail;

namespace {

// With Unicode properties \d, \s and \b cover more than ASCII, and ignoring case lets "c1" and
// "m1" label records too.
constexpr auto kRegexOptions =
    QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption;

// Matches a time anywhere in the text, with an optional fraction of one to three digits after a
// dot or comma. Further digits are left out of the match: "00:00:01.2345" gives "00:00:01.234".
// The pattern is compiled once, on first use.
const QRegularExpression &time_regex()
{
    static const QRegularExpression re(QStringLiteral("\\d{2}:\\d{2}:\\d{2}(?:[.,]\\d{1,3})?"),
                                       kRegexOptions);
    return re;
}

// Tells whether a line is meant as a mask record, even if the rest of it can't be read. "M1", " m
// 2" and a bare "M" match; "Mask" doesn't, as no word boundary follows its first letter. The
// importer relies on this to tell a damaged mask line from text it may skip.
const QRegularExpression &mask_look_regex()
{
    static const QRegularExpression re(QStringLiteral("^\\s*M\\s*\\d*\\b"), kRegexOptions);
    return re;
}

// The same label test for both kinds, capturing the letter. A line without a label can still be a
// record and then counts as a cut.
const QRegularExpression &kind_regex()
{
    static const QRegularExpression re(QStringLiteral("^\\s*([CM])\\s*\\d*\\b"), kRegexOptions);
    return re;
}

// Has to cover every break that py::splitlines honours, since the importer splits with it; a
// character left out here could let a video name spill onto a line of its own. All of them fit in
// one UTF-16 unit, so testing single QChars is enough.
bool is_line_boundary(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// UTF-8 with every invalid byte sequence dropped, as a lenient reader wants.
QString decode_utf8_dropping_invalid(const QByteArray &bytes)
{
    // Valid sequences are copied over whole and the decoder sees only those, so no replacement
    // characters turn up in the text.
    QByteArray clean;
    clean.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            clean.append(char(lead));
            ++i;
            continue;
        }
        int need = 0;
        // The range allowed for the first continuation byte; later ones may be anything from 0x80
        // to 0xBF. The lead bytes below narrow it: E0 and F0 raise the lower end to refuse
        // overlong forms, ED lowers the upper end to refuse surrogates, and F4 does so to stop at
        // U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0)
                lo = 0xA0;
            if (lead == 0xED)
                hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0)
                lo = 0x90;
            if (lead == 0xF4)
                hi = 0x8F;
        } else {
            // A stray continuation byte or one that can't start a sequence is dropped alone.
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned char lower = k == 0 ? lo : 0x80;
            const unsigned char upper = k == 0 ? hi : 0xBF;
            // A sequence cut off by the end of the input fails here as well, before p[j] is read.
            if (j >= n || p[j] < lower || p[j] > upper) {
                ok = false;
                break;
            }
        }
        if (ok)
            clean.append(bytes.constData() + i, j - i);
        // After a failure j stands on the byte that broke the sequence, which is then looked at
        // afresh. For E2 82 41 the first two bytes are dropped and the 41 is kept as "A". j is at
        // least i + 1, so the loop always moves on.
        i = j;
    }
    // A byte-order mark stays at the head of the first line.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(clean);
}

// The bound cut down to whole milliseconds in the file's own terms: the
// largest count whose text reads back at or below it. A plain truncation of
// seconds * 1000 loses a millisecond for many bounds read from a file
// (1.001 * 1000 is 1000.9999999999999), so a file exported, imported and
// exported again would move them.
QString time_text(double seconds)
{
    long long ms = truncated_ms(seconds);
    // For 1.001 read from a file the truncation gives 1000, but the text for 1001 reads back as
    // 1.001, which is not above the bound, so 1001 is written. For 1.0005 the next millisecond
    // would read back too high and 1000 stays. Negative values keep the plain truncation.
    if (ms >= 0 && hms_ms_to_seconds(ms_to_hms_ms(ms + 1)) <= seconds)
        ++ms;
    return ms_to_hms_ms(ms);
}

// The folder a picker last returned from while it is there, else the pickers' own start.
QString picker_folder(const QString &last)
{
    return !last.isEmpty() && QFileInfo(last).isDir() ? last
                                                      : RangeEditing::_ranges_file_dialog_dir();
}

// The noun is singular and brings its own leading space: 1 with " cut range" gives "1 cut range",
// while 0 and 2 take the "s".
QString plural(qsizetype n, const char *noun)
{
    return QString::number(n) + QLatin1String(noun) + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// Starting point for both pickers until they have a remembered folder that still exists.
QString RangeEditing::_ranges_file_dialog_dir()
{
    const QString home = QDir::homePath();
    const QString desktop = QDir(home).filePath(QStringLiteral("Desktop"));
    return QFileInfo(desktop).isDir() ? desktop : home;
}

// Suggests a name built from the video's stem plus "_ranges". Without a video, or if building the
// stem throws, the name is cut_ranges.txt, so the export dialog can still open.
QString RangeEditing::_default_ranges_export_path()
{
    QString stem = QStringLiteral("cut_ranges");
    try {
        if (const auto &path = w_.state().video_path)
            stem = _safe_stem_for_path(*path, QStringLiteral("video")) + QStringLiteral("_ranges");
    } catch (const std::exception &) {
        stem = QStringLiteral("cut_ranges");
    }
    return QDir(picker_folder(ranges_export_folder_)).filePath(stem + QStringLiteral(".txt"));
}

// Reads the first two times found in the line and ignores what stands around them, so the label,
// its number and the arrow are not checked here. "C1 00:00:01.000 -> 00:00:02.500" gives 1.0 to
// 2.5 seconds, and so does the same line without "C1". Blank lines and lines starting with "#"
// give none.
std::optional<Range> RangeEditing::_parse_range_line(const QString &line)
{
    const QString s = py::strip(line);
    if (s.isEmpty() || s.startsWith(QLatin1Char('#')))
        return std::nullopt;
    QRegularExpressionMatchIterator it = time_regex().globalMatch(s);
    QStringList times;
    while (it.hasNext() && times.size() < 2)
        times << it.next().captured(0);
    if (times.size() < 2)
        return std::nullopt;
    double start = 0.0;
    double end = 0.0;
    // The pattern checks only the shape of a time, so the conversion may still refuse it. That
    // makes the line no record instead of ending the whole import.
    try {
        start = hms_ms_to_seconds(times.at(0));
        end = hms_ms_to_seconds(times.at(1));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // Refuses empty and reversed ranges; the bounds are not swapped. Written this way round, the
    // test would also refuse a NaN.
    if (!(end > start))
        return std::nullopt;
    return Range(start, end);
}

// Adds the kind and, for masks, the payload to the range. A mask with no bar, or with nothing
// after it, is a valid record with an empty payload. A payload that is present but isn't a JSON
// object makes the whole line no record, which the importer reports as an error for a mask line.
std::optional<RangeRecord> RangeEditing::_parse_range_record(const QString &line)
{
    const std::optional<Range> range = _parse_range_line(line);
    if (!range)
        return std::nullopt;
    const QRegularExpressionMatch m = kind_regex().match(line);
    const bool mask = m.hasMatch() && m.captured(1).toUpper() == QLatin1String("M");
    RangeRecord record{mask ? QStringLiteral("mask") : QStringLiteral("cut"), *range, {}};
    if (!mask)
        return record;
    const qsizetype bar = line.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return record;
    // Only the first bar separates, so bars inside the JSON survive. The "mask=" prefix is
    // optional and may be in any case.
    QString text = py::strip(line.mid(bar + 1));
    if (text.left(5).toLower() == QLatin1String("mask="))
        text = py::strip(text.mid(5));
    if (text.isEmpty())
        return record;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    // Export normalizes payloads through the same function, so both directions agree on their
    // form.
    record.payload = normalized_blur_mask_payload(doc.object().toVariantMap());
    return record;
}

QString RangeEditing::_ranges_file_text(const std::optional<QString> &video_path,
                                        const std::vector<Range> &cuts,
                                        const std::vector<Range> &mask_ranges,
                                        const QList<QVariantMap> &masks)
{
    QStringList lines{QStringLiteral("# Purlo Ranges v3"),
                      QStringLiteral("# Cut: C# HH:MM:SS.mmm -> HH:MM:SS.mmm"),
                      QStringLiteral("# Mask: M# HH:MM:SS.mmm -> HH:MM:SS.mmm | mask={JSON}")};
    if (video_path) {
        // A line boundary in the name would start a line the reader takes as a record.
        // The reader never looks at this line: it is there for the user to read.
        QString shown = QDir::toNativeSeparators(*video_path);
        for (QChar &c : shown)
            if (is_line_boundary(c))
                c = QLatin1Char('?');
        lines << QStringLiteral("# Video: ") + shown;
    }
    // The numbers count from 1 for the reader's eye; parsing ignores them and takes records in
    // file order.
    for (size_t i = 0; i < cuts.size(); ++i)
        lines << QStringLiteral("C") + QString::number(i + 1) + QLatin1Char(' ') +
                     time_text(cuts[i].start_s()) + QStringLiteral(" -> ") +
                     time_text(cuts[i].end_s());
    // Brings the payloads to one for each range, so that index i means the same row in both lists.
    const QList<QVariantMap> payloads = payload_list(masks, int(mask_ranges.size()));
    for (size_t i = 0; i < mask_ranges.size(); ++i) {
        const QString json =
            blur_mask_payload_text(normalized_blur_mask_payload(payloads.value(int(i))));
        // JSON has no NaN or infinity, and the import parser would refuse the line. The throw
        // comes before the export opens its target, so a file already there stays as it was.
        if (json.contains(QLatin1String("nan")) || json.contains(QLatin1String("inf")))
            throw std::invalid_argument("Out of range float values are not JSON compliant");
        lines << QStringLiteral("M") + QString::number(i + 1) + QLatin1Char(' ') +
                     time_text(mask_ranges[i].start_s()) + QStringLiteral(" -> ") +
                     time_text(mask_ranges[i].end_s()) + QStringLiteral(" | mask=") + json;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Runs in a fixed order: normalize the lists, ask for a target, settle the suffix, build the whole
// text, then write it. Failures from settling the suffix onwards end in one error dialog.
void RangeEditing::export_ranges()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    // Comes before the empty check and the writing, so both see the normalized lists, as do the
    // counts in the closing message.
    _normalize_current_range_models();
    if (s.cut_ranges.empty() && s.blur_ranges.empty()) {
        w_.dialogs().information(&w_, QStringLiteral("No ranges"),
                                 QStringLiteral("There are no cut or mask ranges to export."));
        return;
    }
    const QString chosen = w_.dialogs().saveFileNameWithSuffix(
        &w_, QStringLiteral("Export Cut and Mask Ranges"), _default_ranges_export_path(),
        QStringLiteral("Text Files (*.txt)"), QStringLiteral("txt"));
    if (chosen.isEmpty())
        return;
    // Remembered as soon as a name is chosen, even if the write fails later.
    ranges_export_folder_ = QFileInfo(chosen).absolutePath();
    try {
        QString path = chosen;
        const QFileInfo info(chosen);
        const QString suffix = info.suffix();
        // Any suffix but txt is replaced, not extended: "notes.csv" becomes "notes.txt" and
        // "notes" gets the suffix added. A dot at the very start doesn't count as a separator, so
        // ".ranges" becomes ".ranges.txt". "CLIP.TXT" is kept as chosen.
        if (suffix.compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0) {
            const QString name = info.fileName();
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            const QString base = dot > 0 ? name.left(dot) : name;
            path = info.dir().filePath(base + QStringLiteral(".txt"));
        }
        // The dialog confirmed only the name it returned.
        if (path != chosen && QFileInfo::exists(path)) {
            const auto answer = w_.dialogs().question(
                &w_, QStringLiteral("Export Cut and Mask Ranges"),
                QFileInfo(path).fileName() +
                    QStringLiteral(" already exists.\nDo you want to replace it?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            // Anything but Yes gives up the export; the picker isn't opened again.
            if (answer != QMessageBox::Yes)
                return;
        }
        const QByteArray data = platform_line_ends(
            _ranges_file_text(s.video_path, s.cut_ranges, s.blur_ranges, s.blur_range_masks)
                .toUtf8());
        // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed
        // open, write or commit leaves an existing file untouched.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !write_all(file, data) || !file.commit())
            throw std::runtime_error(QStringLiteral("Could not write %1: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
        // Has to follow the commit, as only then does the path name the new content.
        sync_folder_of_written(path);
        status(QStringLiteral("Exported ") + plural(qsizetype(s.cut_ranges.size()), " cut range") +
                   QStringLiteral(" and ") +
                   plural(qsizetype(s.blur_ranges.size()), " mask range") + QStringLiteral("."),
               3000);
    } catch (const std::exception &e) {
        // The messages thrown above went through toStdString, which encodes UTF-8, so fromUtf8
        // restores paths with non-ASCII names.
        w_.dialogs().errorReport(&w_, QStringLiteral("Export error"), QString::fromUtf8(e.what()),
                                 QStringLiteral("Export cut and mask ranges"));
    }
}

// Reads and checks the entire file before it touches the state, so an unreadable file or a bad
// mask line leaves the present ranges as they were. What it imports replaces the current lists and
// isn't added to them.
void RangeEditing::import_ranges()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    // The imported ranges are stored under the current video, so one has to be loaded and ready.
    if (!s.video_path || s.video_path->isEmpty() || !s._media_ready) {
        status(QStringLiteral("Load media first."), 2000);
        return;
    }
    // The preview stops before the picker opens, and stays stopped if the user cancels.
    w_.playback()._stop_range_preview(true, QString());
    const QString path = w_.dialogs().openFileName(
        &w_, QStringLiteral("Import Cut and Mask Ranges"), picker_folder(ranges_import_folder_),
        QStringLiteral("Text Files (*.txt)"));
    if (path.isEmpty())
        return;
    ranges_import_folder_ = QFileInfo(path).absolutePath();
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Could not read %1: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
        const QByteArray bytes = file.readAll();
        // readAll returns what it got even when reading fails midway, so the error is checked
        // apart; otherwise a truncated file could pass as complete.
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(QStringLiteral("Could not read %1: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
        const QStringList lines = py::splitlines(decode_utf8_dropping_invalid(bytes));

        // Decides whether the mask list is replaced too. A v3 header on any line, or any line that
        // looks like a mask, sets it. A v3 file holding only cuts therefore empties the mask list,
        // while a plain list of times without the header leaves the masks alone.
        bool combined = false;
        for (const QString &line : lines)
            if (py::lower(py::strip(line)).startsWith(QLatin1String("# purlo ranges v3"))) {
                combined = true;
                break;
            }
        std::vector<Range> cuts;
        std::vector<Range> mask_ranges;
        QVariantList masks;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            const bool looks_mask = mask_look_regex().match(line).hasMatch();
            if (looks_mask)
                combined = true;
            const std::optional<RangeRecord> record = _parse_range_record(line);
            if (!record) {
                // A damaged mask line stops the import, with its number counted from 1. Other
                // lines that give no record, such as comments, blanks and damaged cuts, are passed
                // over.
                if (looks_mask)
                    throw std::runtime_error(QStringLiteral("Invalid mask range record on line %1. "
                                                            "The file was not imported.")
                                                 .arg(i + 1)
                                                 .toStdString());
                continue;
            }
            if (record->kind == QLatin1String("mask")) {
                mask_ranges.push_back(record->range);
                // One payload is added for each mask range, empty or not, so the two lists stay in
                // step.
                masks.append(QVariant(record->payload));
            } else {
                cuts.push_back(record->range);
            }
        }
        if (cuts.empty() && mask_ranges.empty()) {
            w_.dialogs().information(
                &w_, QStringLiteral("No ranges found"),
                QStringLiteral("No valid ranges were found in the file.\n\nExpected formats:\n"
                               "C1 00:00:01.000 -> 00:00:02.500\n"
                               "M1 00:00:03.000 -> 00:00:04.500 | mask={...}"));
            return;
        }
        // The first change to the state; nothing below rejects the file's content line by line any
        // more.
        s.cut_ranges = merge_ranges(cuts);
        refresh_range_list(-1);
        _store_current_ranges();
        if (combined) {
            // Ranges and payloads are normalized as pairs and replaced together, since the rest of
            // the code matches them by row.
            BlurRangesWithMasks pairs =
                normalize_blur_ranges_with_masks(as_variant(mask_ranges), QVariant(masks), true);
            s.blur_ranges = std::move(pairs.ranges);
            s.blur_range_masks = std::move(pairs.masks);
            // Markers, pending context and the drawn mask belong to the old list and are dropped
            // before the new state is stored and the preview brought up to date.
            s._pending_blur_mask_context = false;
            _clear_pending_blur_markers();
            refresh_blur_range_list(-1);
            if (s.video_view)
                s.video_view->clearBlurMask();
            _store_current_blur_state();
            _update_blur_preview_visibility_for_ms();
        }
        // The counts come from the lists after merging and normalizing, so they can differ from
        // the number of records in the file.
        QString text =
            QStringLiteral("Imported ") + plural(qsizetype(s.cut_ranges.size()), " cut range");
        if (combined)
            text +=
                QStringLiteral(" and ") + plural(qsizetype(s.blur_ranges.size()), " mask range");
        text += QLatin1Char('.');
        // Only the message changes here; the imported cuts are not aligned at this point.
        if (w_.ui().chk_keyframes && w_.ui().chk_keyframes->isChecked() && !s.cut_ranges.empty())
            text += QStringLiteral(" Smart Cut alignment will be applied on export.");
        status(text, 3000);
    } catch (const std::exception &e) {
        w_.dialogs().errorReport(&w_, QStringLiteral("Import error"), QString::fromUtf8(e.what()),
                                 QStringLiteral("Import cut and mask ranges"));
    }
}

} // namespace purlo
