/*
 * Lists the subtitle files in a video's own folder whose names equal the video's or extend it
 * after a separator. Each directory entry is filtered, given a match rank and a format rank, and
 * kept as a Candidate; one sort over these then fixes the order of the returned paths. Names are
 * compared case-folded.
 */
#include "subtitles/sidecar_subtitles.h"

#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "services/app_log.h"
#include "subtitles/code_points.h"
#include "subtitles/embedded_subtitle_extract.h"
#include "subtitles/text_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace purlo {

namespace {

// Position in the preference list, lower being better. An extension that is not listed gets 7, the
// list's size, and so sorts after all the listed ones.
int format_rank(const QString &ext)
{
    static const QStringList order{QStringLiteral(".srt"), QStringLiteral(".vtt"),
                                   QStringLiteral(".ass"), QStringLiteral(".ssa"),
                                   QStringLiteral(".sub"), QStringLiteral(".ttml"),
                                   QStringLiteral(".dfxp")};
    const qsizetype rank = order.indexOf(ext);
    return rank < 0 ? int(order.size()) : int(rank);
}

// One accepted file with its sort keys, declared in the order in which the comparison uses them.
struct Candidate
{
    int match_rank;
    int format_rank;
    QString name_cf;
    QString path;
};

QString file_name_of(const QString &path)
{
    return path.mid(path.lastIndexOf(QChar(u'/')) + 1);
}

} // namespace

QStringList _matching_subtitles_for_video_path(const QString &video)
{
    if (video.isEmpty() || !QFileInfo::exists(video))
        return {};
    try {
        const QFileInfo video_info(video);
        const QString base =
            py::casefold(file_name_of(path_without_extension(video_info.filePath())));
        // An empty base would be a prefix of every name in the folder.
        if (base.isEmpty())
            return {};
        static const QString separators = QStringLiteral("._- ([");
        std::vector<Candidate> kept;
        // File-system order, as the folder lists it.
        QDirIterator it(video_info.absolutePath(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString entry = it.next();
            const QString ext = file_extension_lower(entry);
            bool wanted = false;
            // An exception while checking one entry drops that entry alone; the outer handler
            // would give up the whole list.
            try {
                wanted = SUPPORTED_SUB_EXTS.contains(ext) && QFileInfo(entry).isFile() &&
                         !_is_purlo_embedded_extracted_subtitle(entry);
            } catch (const std::exception &) {
                wanted = false;
            }
            if (!wanted)
                continue;
            const QString stem_cf = py::casefold(file_name_of(path_without_extension(entry)));
            int match_rank = -1;
            if (stem_cf == base)
                match_rank = 0;
            else if (stem_cf.size() > base.size() && stem_cf.startsWith(base) &&
                     separators.contains(stem_cf.at(base.size())))
                match_rank = 1;
            if (match_rank < 0)
                continue;
            kept.push_back(
                {match_rank, format_rank(ext), py::casefold(file_name_of(entry)), entry});
        }
        // A stable sort leaves files with equal keys in the order the folder listed them.
        std::stable_sort(kept.begin(), kept.end(), [](const Candidate &a, const Candidate &b) {
            if (a.match_rank != b.match_rank)
                return a.match_rank < b.match_rank;
            if (a.format_rank != b.format_rank)
                return a.format_rank < b.format_rank;
            return codepoint_less(a.name_cf, b.name_cf);
        });
        QStringList out;
        for (const Candidate &c : kept)
            out.append(c.path);
        return out;
    } catch (const std::exception &e) {
        log_exception(e);
        return {};
    }
}

} // namespace purlo
