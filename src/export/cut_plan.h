#pragma once

// Source facts and the cut plan, and the small helpers the later stages
// share with them.

#include "export/export_run_context.h"
#include "export/export_worker.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace purlo {

// "-c:a <codec>", plus "-ac 2" for AAC from a source of more than two channels.
QStringList _audio_encode_args(const ExportRunContext &ctx, const QString &codec);
// The source's audio through the graph in `script` to its output `label`,
// without metadata or chapters; the encoder and the output follow.
QStringList _audio_graph_command(const ExportRunContext &ctx, const QString &script,
                                 const QString &label);
// "unknown", "<n> kbps" or "<x.xx> Mbps".
QString _fmt_bps(std::optional<long long> bps);
// Sum of the lengths, a negative length counting 0.
double _ranges_total(const std::vector<Range> &ranges);
// The extension with its point, as the last point of the file name gives it
// (a leading point does not start one); empty when there is none.
QString _path_extension(const QString &path);
// The audio-only codec an output suffix asks for.
QString _audio_only_codec_for_suffix(const QString &suffix);
// The keyframes a stream copy snaps to: 0 and the duration added, sorted,
// without duplicates.
std::vector<double> _keyframes_with_bounds(std::vector<double> keyframes, double dur);

} // namespace purlo
