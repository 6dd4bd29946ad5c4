#pragma once

// MPEG-TS keeps its time stamps well past 0 (FFmpeg's writer starts them at
// 1.4 s plus the decoding delay); a file written from such a source keeps the
// source's own, so the first picture is where the source has it.

#include <QString>
#include <QStringList>

namespace purlo {

class ExportWorker;
struct ExportRunContext;

// ".ts", ".m2ts" and ".mts", in any case.
bool is_mpegts_suffix(const QString &suffix);

// A source that starts this late keeps its own time stamps in an MPEG-TS
// file written from it: more than any decoding delay, so that no packet is
// written before 0.
inline constexpr double MPEGTS_OWN_TIMES_MIN_START_S = 0.5;

// The output options that write an MPEG-TS file's time stamps as the
// source's own: FFmpeg's time line of the command (which counts from the
// source's start) moved by that start, and the writer's own delay left out.
// Empty for another container, or a source that starts near 0, whose
// pictures could then get times before 0.
QStringList mpegts_source_times_args(const QString &source, const QString &out_suffix);

// True when `media` is an MPEG-TS file, by what FFmpeg reads it as.
bool is_mpegts_file(const QString &media);

// The file that re-encoded pieces of `media` are read from with a seek, and
// how much to add to a seek counted from `media`'s start to land on the same
// time stamp in it. FFmpeg's MPEG-TS reader seeks on any packet's decoding
// time, key packet or not, so a piece read from there starts on pictures
// that refer to ones it never read (and drops the leading pictures of the
// next CRA): an MPEG-TS file is read through a Matroska copy of its picture
// and first sound with the same time stamps, made once in the workspace,
// whose seeks land on key frames. Any other file is read as it is. Throws
// std::runtime_error when the copy fails.
struct SeekableSource
{
    QString path;
    double seek_shift_s = 0.0;
};
SeekableSource _seekable_source(ExportWorker &w, const ExportRunContext &ctx, const QString &media);

} // namespace purlo
