#include "media/hevc_packets.h"

#include "media/media_input_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace purlo {

namespace {

constexpr int kVps = 32;
constexpr int kSps = 33;
constexpr int kPps = 34;

std::runtime_error failure(const std::string &what, int code = 0)
{
    if (code == 0)
        return std::runtime_error(what);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::runtime_error(what + ": " + text);
}

struct InputCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct PacketFree
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

struct Opened
{
    Input input;
    int stream = -1;
};

Opened open_video(const QString &video)
{
    AVFormatContext *raw = nullptr;
    const QByteArray path = _ffmpeg_input_path(video).toUtf8();
    const std::string name = "file:" + path.toStdString();
    if (const int rc = avformat_open_input(&raw, name.c_str(), nullptr, nullptr); rc < 0)
        throw failure("Could not open " + path.toStdString(), rc);
    Opened o{Input(raw), -1};
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(raw->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            o.stream = int(i);
            break;
        }
    if (o.stream < 0 || raw->streams[o.stream]->codecpar->codec_id != AV_CODEC_ID_HEVC)
        throw failure("No HEVC video stream in " + path.toStdString());
    // A stream without a decoder configuration of its own (MPEG-TS) gets
    // the one its first packets hold, which a Matroska piece needs. The
    // other streams are read too while it is found, or the reader tells of
    // each one it could not learn.
    if (raw->streams[o.stream]->codecpar->extradata_size == 0)
        avformat_find_stream_info(raw, nullptr);
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (int(i) != o.stream)
            raw->streams[i]->discard = AVDISCARD_ALL;
    return o;
}

// Where each NAL unit's two-byte header lies in a packet: length-prefixed
// units (hvcC, as Matroska and MP4 store them) or Annex B start codes.
struct UnitLayout
{
    int length_size = 0; // 0: Annex B
};

UnitLayout layout_of(const AVCodecParameters *par)
{
    return {hevc_unit_length_size(
        QByteArray::fromRawData(reinterpret_cast<const char *>(par->extradata),
                                qsizetype(std::max(0, par->extradata_size))))};
}

struct Unit
{
    std::size_t offset = 0; // of the header
    std::size_t size = 0;   // header and payload
};

std::vector<Unit> units_of(const uint8_t *data, std::size_t size, UnitLayout layout)
{
    std::vector<Unit> units;
    if (layout.length_size > 0) {
        std::size_t at = 0;
        const auto n = std::size_t(layout.length_size);
        while (at + n <= size) {
            std::size_t length = 0;
            for (std::size_t k = 0; k < n; ++k)
                length = (length << 8) | data[at + k];
            at += n;
            if (length < 2 || at + length > size)
                break;
            units.push_back({at, length});
            at += length;
        }
        return units;
    }
    // Annex B: a unit runs from after its start code to the next one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 2 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
        while (end > starts[k] && data[end - 1] == 0)
            --end;
        if (end >= starts[k] + 2)
            units.push_back({starts[k], end - starts[k]});
    }
    return units;
}

int unit_type(const uint8_t *header)
{
    return (header[0] >> 1) & 0x3f;
}

bool is_parameter_set(int type)
{
    return type == kVps || type == kSps || type == kPps;
}

// A parameter set as the decoder keys it: its type, layer and own id.
struct SetKey
{
    int type = 0;
    int layer = 0;
    int id = -1; // -1: not readable
    friend auto operator<=>(const SetKey &, const SetKey &) = default;
};

// Reads the bits of a unit's payload with its emulation prevention bytes
// taken out; past the end it reads zeros and says so.
class PayloadBits
{
public:
    PayloadBits(const uint8_t *data, std::size_t size)
    {
        int zeros = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            bytes_.push_back(data[i]);
        }
    }
    bool ok() const { return ok_; }
    uint32_t bits(int n)
    {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k) {
            const std::size_t byte = at_ / 8;
            int bit = 0;
            if (byte < bytes_.size())
                bit = (bytes_[byte] >> (7 - at_ % 8)) & 1;
            else
                ok_ = false;
            v = (v << 1) | uint32_t(bit);
            ++at_;
        }
        return v;
    }
    void skip(std::size_t n) { at_ += n; }
    uint32_t ue()
    {
        int zeros = 0;
        while (ok_ && bits(1) == 0)
            if (++zeros > 31)
                ok_ = false;
        return ok_ ? (uint32_t(1) << zeros) - 1 + bits(zeros) : 0;
    }

private:
    std::vector<uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

SetKey set_key(const uint8_t *unit, std::size_t size)
{
    SetKey key{unit_type(unit), ((unit[0] & 1) << 5) | (unit[1] >> 3), -1};
    PayloadBits b(unit + 2, size - 2);
    int id = -1;
    if (key.type == kVps) {
        id = int(b.bits(4));
    } else if (key.type == kPps) {
        id = int(b.ue());
    } else if (key.type == kSps) {
        b.bits(4); // sps_video_parameter_set_id
        const int sub_layers = int(b.bits(3));
        b.bits(1);
        // profile_tier_level: the general profile and level, then each
        // sub-layer's as its flags say.
        b.skip(88 + 8);
        std::vector<std::pair<bool, bool>> present;
        for (int i = 0; i < sub_layers; ++i) {
            const bool profile = b.bits(1) != 0;
            const bool level = b.bits(1) != 0;
            present.emplace_back(profile, level);
        }
        if (sub_layers > 0)
            b.skip(std::size_t(2 * (8 - sub_layers)));
        for (const auto &[profile, level] : present)
            b.skip((profile ? 88 : 0) + (level ? 8 : 0));
        id = int(b.ue());
    }
    if (b.ok())
        key.id = id;
    return key;
}

// A set's unit without the zero bytes after it, which belong to no unit.
QByteArray set_bytes(const uint8_t *unit, std::size_t size)
{
    while (size > 2 && unit[size - 1] == 0)
        --size;
    return QByteArray(reinterpret_cast<const char *>(unit), qsizetype(size));
}

using SetsInEffect = std::map<SetKey, QByteArray>;

void put_set(SetsInEffect &sets, const uint8_t *unit, std::size_t size)
{
    sets[set_key(unit, size)] = set_bytes(unit, size);
}

// The parameter sets of a decoder configuration (hvcC arrays or Annex B).
SetsInEffect configuration_sets(const AVCodecParameters *par)
{
    SetsInEffect sets;
    const uint8_t *d = par->extradata;
    const std::size_t size = std::size_t(std::max(0, par->extradata_size));
    if (layout_of(par).length_size > 0) {
        std::size_t at = 23;
        const int arrays = size > 22 ? d[22] : 0;
        for (int a = 0; a < arrays && at + 3 <= size; ++a) {
            const int count = (d[at + 1] << 8) | d[at + 2];
            at += 3;
            for (int n = 0; n < count && at + 2 <= size; ++n) {
                const std::size_t length = std::size_t((d[at] << 8) | d[at + 1]);
                at += 2;
                if (at + length > size || length < 2)
                    return sets;
                if (is_parameter_set(unit_type(d + at)))
                    put_set(sets, d + at, length);
                at += length;
            }
        }
        return sets;
    }
    for (const Unit &u : units_of(d, size, {}))
        if (is_parameter_set(unit_type(d + u.offset)))
            put_set(sets, d + u.offset, u.size);
    return sets;
}

double seconds(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE ? NAN : double(ts) * av_q2d(tb);
}

} // namespace

std::vector<HevcPacket> scan_hevc_packets(const QString &video,
                                          const std::function<bool()> &cancelled)
{
    Opened o = open_video(video);
    AVStream *st = o.input->streams[o.stream];
    UnitLayout layout = layout_of(st->codecpar);
    // The sets in effect, by type and id, against the stream's first ones:
    // a set sent again as it was changes nothing, and a stream whose sets
    // come back to its first ones decodes with them again.
    SetsInEffect first = configuration_sets(st->codecpar);
    SetsInEffect current = first;
    bool extradata_changed = false;
    bool pictures_seen = false;
    std::vector<HevcPacket> out;
    Packet pkt(av_packet_alloc());
    while (true) {
        if (cancelled && cancelled())
            throw failure("The packet scan was cancelled.");
        const int rc = av_read_frame(o.input.get(), pkt.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            throw failure("Could not read the video packets", rc);
        if (pkt->stream_index != o.stream) {
            av_packet_unref(pkt.get());
            continue;
        }
        // A new decoder configuration in the stream is a change of sets.
        size_t side_size = 0;
        if (av_packet_get_side_data(pkt.get(), AV_PKT_DATA_NEW_EXTRADATA, &side_size) &&
            side_size > 0 && pictures_seen)
            extradata_changed = true;
        HevcPacket h;
        h.packet.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        h.packet.size = pkt->size;
        if (const double t = seconds(pkt->pts, st->time_base); std::isfinite(t))
            h.packet.pts_s = t;
        for (const Unit &u : units_of(pkt->data, std::size_t(pkt->size), layout)) {
            // A unit ends with its stop bit: zero bytes after it belong to
            // the framing, which a writer converting Annex B may keep.
            std::size_t size = u.size;
            while (size > 2 && pkt->data[u.offset + size - 1] == 0)
                --size;
            h.unit_bytes += (long long)(size);
            const int type = unit_type(pkt->data + u.offset);
            if (type < 32 && h.picture_type < 0)
                h.picture_type = type;
            if (!is_parameter_set(type))
                continue;
            put_set(current, pkt->data + u.offset, u.size);
            // Before the first picture, in-band sets are the stream's first
            // ones (a stream without a configuration of its own).
            if (!pictures_seen)
                put_set(first, pkt->data + u.offset, u.size);
        }
        if (h.picture_type >= 0)
            pictures_seen = true;
        h.first_parameter_sets = !extradata_changed && current == first;
        out.push_back(h);
        av_packet_unref(pkt.get());
    }
    return out;
}

std::vector<HevcCopyPoint> hevc_copy_points(const std::vector<HevcPacket> &packets)
{
    for (const HevcPacket &p : packets)
        if (!p.packet.pts_s)
            return {};
    const std::size_t n = packets.size();
    std::vector<double> later_min(n + 1, INFINITY);
    for (std::size_t i = n; i-- > 0;)
        later_min[i] = std::min(later_min[i + 1], *packets[i].packet.pts_s);
    std::vector<HevcCopyPoint> points;
    double earlier_max = -INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
        const HevcPacket &p = packets[i];
        const double t = *p.packet.pts_s;
        if (p.packet.key) {
            HevcCopyPoint point;
            point.packet = i;
            if (earlier_max < later_min[i])
                point.end_s = later_min[i];
            std::size_t trailing = i + 1;
            bool rasl_only = true;
            while (trailing < n && *packets[trailing].packet.pts_s < t) {
                const int type = packets[trailing].picture_type;
                rasl_only = rasl_only && (type == hevc_nal::kRaslN || type == hevc_nal::kRaslR);
                ++trailing;
            }
            const bool leading = trailing > i + 1;
            const bool cra = p.picture_type == hevc_nal::kCra;
            const bool irap =
                p.picture_type >= hevc_nal::kBlaWLp && p.picture_type <= hevc_nal::kCra;
            if (earlier_max < t && later_min[trailing] > t && irap &&
                (!leading || (cra && rasl_only))) {
                point.start_s = t;
                point.trailing_from = trailing;
                point.marks_broken_link = cra;
            }
            if (point.start_s || point.end_s)
                points.push_back(point);
        }
        earlier_max = std::max(earlier_max, t);
    }
    return points;
}

std::vector<QByteArray> hevc_parameter_set_units(const QString &video)
{
    Opened o = open_video(video);
    AVStream *st = o.input->streams[o.stream];
    SetsInEffect sets = configuration_sets(st->codecpar);
    Packet pkt(av_packet_alloc());
    while (av_read_frame(o.input.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == o.stream) {
            for (const Unit &u :
                 units_of(pkt->data, std::size_t(pkt->size), layout_of(st->codecpar)))
                if (is_parameter_set(unit_type(pkt->data + u.offset)))
                    put_set(sets, pkt->data + u.offset, u.size);
            av_packet_unref(pkt.get());
            break;
        }
        av_packet_unref(pkt.get());
    }
    std::vector<QByteArray> units;
    for (const auto &[key, unit] : sets)
        units.push_back(unit);
    std::sort(units.begin(), units.end());
    return units;
}

int hevc_unit_length_size(const QByteArray &configuration)
{
    // As FFmpeg's decoder tells them apart: a record that opens otherwise
    // than with a start code is hvcC, whatever its version byte says.
    const auto *d = reinterpret_cast<const uint8_t *>(configuration.constData());
    if (configuration.size() > 3 && (d[0] != 0 || d[1] != 0 || d[2] > 1)) {
        if (configuration.size() < 23)
            throw failure("The stream's HEVC decoder configuration is cut short.");
        return (d[21] & 3) + 1;
    }
    return 0;
}

int hevc_mark_broken_link(QByteArray &packet, int length_size)
{
    auto *data = reinterpret_cast<uint8_t *>(packet.data());
    int rewritten = 0;
    for (const Unit &u : units_of(data, std::size_t(packet.size()), {length_size})) {
        uint8_t *unit = data + u.offset;
        if (unit_type(unit) != hevc_nal::kCra)
            continue;
        if (u.size < 3)
            throw failure("A CRA unit of the piece's first packet is cut short.");
        unit[0] = uint8_t((unit[0] & 0x81) | (hevc_nal::kBlaWRadl << 1));
        // The slice header's second bit, no_output_of_prior_pics_flag: a
        // broken link that obeys it drops the pictures decoded before it
        // but not yet shown, which are the piece before's last ones.
        const uint8_t cleared = unit[2] & uint8_t(~0x40);
        if (cleared == 0 && unit[2] != 0)
            throw failure("A CRA unit of the piece's first packet cannot be marked.");
        unit[2] = cleared;
        ++rewritten;
    }
    return rewritten;
}

HevcCopyResult copy_hevc_packets(const HevcCopyRequest &request,
                                 const std::function<bool()> &cancelled)
{
    if (request.offsets.empty() || request.offsets.size() != request.pts_s.size())
        throw failure("A copied piece needs its packets.");
    Opened o = open_video(request.source);
    const AVStream *in = o.input->streams[o.stream];
    const UnitLayout layout = layout_of(in->codecpar);
    // The key packet at or before the piece's first one; a file that cannot
    // seek is read from its start. MPEG-TS seeks on decoding times, which
    // come before the picture's own, and lands where it finds one, key
    // packet or not: the seek aims a second early, and a read that still
    // misses the key packet starts again from the file's start.
    const int64_t target = int64_t(std::floor((request.first_pts_s - 1.0) / av_q2d(in->time_base)));
    bool seeked = av_seek_frame(o.input.get(), o.stream, target, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!seeked)
        av_seek_frame(o.input.get(), o.stream, 0, AVSEEK_FLAG_BACKWARD);

    AVFormatContext *raw_out = nullptr;
    const QByteArray out_path = _ffmpeg_input_path(request.output).toUtf8();
    const std::string out_name = "file:" + out_path.toStdString();
    if (const int rc =
            avformat_alloc_output_context2(&raw_out, nullptr, "matroska", out_name.c_str());
        rc < 0 || !raw_out)
        throw failure("Could not start " + out_path.toStdString(), rc);
    struct OutputCloser
    {
        AVFormatContext *c;
        ~OutputCloser()
        {
            if (c->pb)
                avio_closep(&c->pb);
            avformat_free_context(c);
        }
    } closer{raw_out};
    AVStream *st = avformat_new_stream(raw_out, nullptr);
    if (!st)
        throw failure("Could not add the video stream.");
    if (const int rc = avcodec_parameters_copy(st->codecpar, in->codecpar); rc < 0)
        throw failure("Could not copy the stream's parameters", rc);
    st->codecpar->codec_tag = 0;
    st->time_base = in->time_base;
    st->avg_frame_rate = in->avg_frame_rate;
    st->r_frame_rate = in->r_frame_rate;
    if (const int rc = avio_open(&raw_out->pb, out_name.c_str(), AVIO_FLAG_WRITE); rc < 0)
        throw failure("Could not write " + out_path.toStdString(), rc);
    AVDictionary *options = nullptr;
    // The pictures' times as they are: the join takes each piece from its
    // start, and a shift would move them by the B-frames' decoding delay.
    av_dict_set(&options, "avoid_negative_ts", "disabled", 0);
    // The CRC-32 of every cluster costs a third of a copy; nothing reads it.
    av_dict_set(&options, "write_crc32", "0", 0);
    const int header_rc = avformat_write_header(raw_out, &options);
    av_dict_free(&options);
    if (header_rc < 0)
        throw failure("Could not write the piece's header", header_rc);

    HevcCopyResult result;
    Packet pkt(av_packet_alloc());
    bool found = false;
    std::size_t offset = 0;
    std::size_t next = 0;
    int64_t origin = 0;
    // Matroska keeps no decoding times (its reader gives each packet's own
    // time), but its writer needs them rising and never after the packet's
    // time: the times shown in order, delayed by the most any packet is
    // shown before its turn.
    std::vector<int64_t> ticks;
    for (double t : request.pts_s)
        ticks.push_back(int64_t(std::llround(t / av_q2d(in->time_base))));
    std::vector<int64_t> rising = ticks;
    std::sort(rising.begin(), rising.end());
    int64_t delay = 0;
    for (std::size_t k = 0; k < ticks.size(); ++k)
        delay = std::max(delay, rising[k] - ticks[k]);
    const double tolerance = std::max(1e-4, av_q2d(in->time_base));
    while (next < request.offsets.size()) {
        if (cancelled && cancelled())
            throw failure("The copy was cancelled.");
        const int rc = av_read_frame(o.input.get(), pkt.get());
        if (rc == AVERROR_EOF && !found && seeked) {
            o = open_video(request.source);
            in = o.input->streams[o.stream];
            seeked = false;
            continue;
        }
        if (rc < 0)
            throw failure(found ? "The source ended before the piece's last packet"
                                : "The piece's first key packet is not in the source",
                          rc == AVERROR_EOF ? 0 : rc);
        if (pkt->stream_index != o.stream) {
            av_packet_unref(pkt.get());
            continue;
        }
        const double t = seconds(pkt->pts, in->time_base);
        if (!found) {
            if (!(pkt->flags & AV_PKT_FLAG_KEY) ||
                !(std::fabs(t - request.first_pts_s) < tolerance)) {
                av_packet_unref(pkt.get());
                continue;
            }
            found = true;
            offset = 0;
        } else {
            ++offset;
        }
        if (offset != request.offsets[next]) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (!(std::fabs(t - request.pts_s[next]) < tolerance))
            throw failure("A copied packet is not where the plan puts it.");
        if (next == 0 && request.mark_broken_link) {
            if (const int w = av_packet_make_writable(pkt.get()); w < 0)
                throw failure("Could not rewrite the piece's first packet", w);
            QByteArray data(reinterpret_cast<const char *>(pkt->data), qsizetype(pkt->size));
            result.units_rewritten = hevc_mark_broken_link(data, layout.length_size);
            std::copy(data.cbegin(), data.cend(), pkt->data);
            if (result.units_rewritten == 0)
                throw failure("The piece's first packet holds no CRA picture.");
        }
        // The piece's first picture at 0, as the join takes it.
        pkt->dts = rising[next] - delay + (pkt->pts - ticks[next]);
        if (next == 0)
            origin = pkt->pts;
        pkt->pts -= origin;
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts -= origin;
        pkt->stream_index = st->index;
        pkt->pos = -1;
        av_packet_rescale_ts(pkt.get(), in->time_base, st->time_base);
        if (const int w = av_write_frame(raw_out, pkt.get()); w < 0)
            throw failure("Could not write a copied packet", w);
        av_packet_unref(pkt.get());
        ++result.packets_written;
        ++next;
    }
    if (const int rc = av_write_trailer(raw_out); rc < 0)
        throw failure("Could not finish the piece", rc);
    return result;
}

} // namespace purlo
