#pragma once

// HEVC packets read and copied through libavformat, without a child: the
// unit types and parameter sets the hybrid Smart Cut needs to splice copied
// groups of pictures between re-encoded ones, and the copy itself.

#include "media/video_packets.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace purlo {

// HEVC NAL unit types the splice reads or writes.
namespace hevc_nal {
constexpr int kRadlN = 6;
constexpr int kRadlR = 7;
constexpr int kRaslN = 8;
constexpr int kRaslR = 9;
constexpr int kBlaWLp = 16;
constexpr int kBlaWRadl = 17;
constexpr int kBlaNLp = 18;
constexpr int kIdrWRadl = 19;
constexpr int kIdrNLp = 20;
constexpr int kCra = 21;
} // namespace hevc_nal

struct HevcPacket
{
    VideoPacket packet;
    // The type of the packet's first picture (VCL) unit; -1 when it has none.
    int picture_type = -1;
    // The bytes of its units without their start codes, length fields or
    // zero bytes after them: the same whether the packet is stored as Annex B
    // (MPEG-TS) or as hvcC.
    long long unit_bytes = 0;
    // False while the parameter sets in effect, by type and id, are not the
    // stream's first ones (an in-band VPS, SPS or PPS that replaced or added
    // one), and after a new decoder configuration in the stream.
    bool first_parameter_sets = true;
};

// Every packet of the first video stream in decoding order. Throws
// std::runtime_error when the file cannot be read or is not HEVC;
// `cancelled`, asked between packets, ends the read the same way.
std::vector<HevcPacket> scan_hevc_packets(const QString &video,
                                          const std::function<bool()> &cancelled = {});

// Where a stream copy of an HEVC stream may start and end, from the
// packets' order and unit types. A copy starts at a key packet shown after
// every earlier packet and before every later one but its leading pictures;
// those are left out of the copy, so they must all be RASL pictures (which
// refer to the group before): an IDR or a CRA without leading pictures, or a
// CRA whose leading pictures are RASL ones, which the copy marks as a broken
// link. A copy ends before a key packet in decoding order where every earlier
// packet is shown before every later one; its display ends at the first
// picture shown from that packet on (the next CRA's first leading picture).
struct HevcCopyPoint
{
    std::size_t packet = 0; // the key packet, in decoding order
    // As a start: the key packet's time; the packets after it up to
    // `trailing_from` are its leading pictures.
    std::optional<double> start_s;
    std::size_t trailing_from = 0;
    bool marks_broken_link = false;
    // As an end: the first time shown from this packet on.
    std::optional<double> end_s;
};
// In decoding order; none when a packet has no time.
std::vector<HevcCopyPoint> hevc_copy_points(const std::vector<HevcPacket> &packets);

// The raw parameter sets (VPS, SPS, PPS units) of the first video stream's
// decoder configuration and first packet, sorted; two pieces with the same
// ones decode alike. Throws std::runtime_error when the file cannot be read.
std::vector<QByteArray> hevc_parameter_set_units(const QString &video);

// How many bytes give each unit's length in packets of a stream with this
// decoder configuration, as FFmpeg tells: an hvcC record (of any version)
// names it, and 0 stands for Annex B start codes. Throws std::runtime_error
// for a record cut short.
int hevc_unit_length_size(const QByteArray &configuration);

// The packet's CRA units made broken-link (BLA_W_RADL) units that keep the
// pictures decoded before them: their no_output_of_prior_pics_flag cleared,
// so a decoder shows the piece before's last pictures rather than dropping
// them. Returns how many units were changed.
int hevc_mark_broken_link(QByteArray &packet, int length_size);

// One stream-copied HEVC piece: packets of the source's first video stream,
// in decoding order, counted from the key packet shown at `first_pts_s`.
struct HevcCopyRequest
{
    QString source;
    QString output; // Matroska
    double first_pts_s = 0.0;
    // Offsets from that key packet of the packets written, ascending, and
    // each one's time, which the read must find there.
    std::vector<std::size_t> offsets;
    std::vector<double> pts_s;
    // The first packet's CRA units become broken-link (BLA_W_RADL) units:
    // decoders then start a new coded sequence there, with its own picture
    // count, and expect none of the leading pictures left out.
    bool mark_broken_link = false;
};

struct HevcCopyResult
{
    std::size_t packets_written = 0;
    // CRA units of the first packet marked as broken links.
    int units_rewritten = 0;
};

// Writes the piece; every packet byte for byte but the broken links marked.
// Throws std::runtime_error when a read or write fails, a packet is not
// where the request puts it, or `cancelled` says so.
HevcCopyResult copy_hevc_packets(const HevcCopyRequest &request,
                                 const std::function<bool()> &cancelled = {});

} // namespace purlo
