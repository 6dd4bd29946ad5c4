#pragma once

// Which software encoder makes the same codec as a probed source stream, and
// the encoder profile value for a source profile name. Re-encoded pieces
// that are joined by stream copy with untouched ones must match the source.

#include "export/export_run_context.h"

#include <QString>

#include <optional>

namespace purlo {

// h264/avc/avc1 -> libx264, hevc/h265 -> libx265, vp9 -> libvpx-vp9.
std::optional<QString> _source_encoder_for_codec(const std::optional<QString> &codec_name);
// libx265 or libvpx-vp9 for the run's HEVC or VP9 source, none otherwise.
std::optional<QString> _hybrid_source_encoder(const ExportRunContext &ctx);
std::optional<QString> _hybrid_source_encoder_for(const std::optional<QString> &source_vcodec);

std::optional<QString> _h264_profile_from_source(const std::optional<QString> &profile);
std::optional<QString> _x265_profile_from_source(const std::optional<QString> &profile);
std::optional<QString> _vp9_profile_from_source(const std::optional<QString> &profile);

} // namespace purlo
