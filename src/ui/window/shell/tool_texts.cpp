/*
 * Builds status lines from a list of missing tool names, with one shared ending that tells the
 * user how to put FFmpeg in place.
 */
#include "ui/window/shell/tool_texts.h"

#include "model/app_constants.h"

namespace purlo {

namespace {

QString extract_hint()
{
    return QStringLiteral(". Extract FFmpeg to ") + FFMPEG_FOLDER_TEXT +
           QStringLiteral(", then click Check next to Smart Cut.");
}

} // namespace

QString missing_tools_text(const QStringList &missing)
{
    // The match is case-sensitive. "ffmpeg" and "ffprobe" together give "FFMPEG", "ffprobe" alone
    // gives "FFPROBE", and an empty list gives an empty string.
    if (missing.contains(QStringLiteral("ffmpeg")))
        return QStringLiteral("FFMPEG");
    QStringList upper;
    for (const QString &name : missing)
        upper.append(name.toUpper());
    return upper.join(QStringLiteral(", "));
}

QString missing_tools_status_text(const QStringList &missing)
{
    return QStringLiteral("Missing: ") + missing_tools_text(missing) + extract_hint();
}

QString export_blocked_status_text(const QStringList &missing)
{
    return QStringLiteral("Cannot export. Missing: ") + missing_tools_text(missing) +
           extract_hint();
}

} // namespace purlo
