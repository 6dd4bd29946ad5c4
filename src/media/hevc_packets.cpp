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
#include <memory>
#include <set>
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
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (int(i) != o.stream)
            raw->streams[i]->discard = AVDISCARD_ALL;
    // A stream without a decoder configuration of its own (MPEG-TS) gets
    // the one its first packets hold, which a Matroska piece needs.
    if (raw->streams[o.stream]->codecpar->extradata_size == 0)
        avformat_find_stream_info(raw, nullptr);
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
    if (par->extradata_size >= 23 && par->extradata[0] == 1)
        return {(par->extradata[21] & 3) + 1};
    return {};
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

// The parameter sets of a decoder configuration (hvcC arrays or Annex B).
std::set<QByteArray> configuration_sets(const AVCodecParameters *par)
{
    std::set<QByteArray> sets;
    const uint8_t *d = par->extradata;
    const std::size_t size = std::size_t(std::max(0, par->extradata_size));
    if (size >= 23 && d[0] == 1) {
        std::size_t at = 23;
        const int arrays = d[22];
        for (int a = 0; a < arrays && at + 3 <= size; ++a) {
            const int count = (d[at + 1] << 8) | d[at + 2];
            at += 3;
            for (int n = 0; n < count && at + 2 <= size; ++n) {
                const std::size_t length = std::size_t((d[at] << 8) | d[at + 1]);
                at += 2;
                if (at + length > size || length < 2)
                    return sets;
                if (is_parameter_set(unit_type(d + at)))
                    sets.insert(
                        QByteArray(reinterpret_cast<const char *>(d + at), qsizetype(length)));
                at += length;
            }
        }
        return sets;
    }
    for (const Unit &u : units_of(d, size, {}))
        if (is_parameter_set(unit_type(d + u.offset)))
            sets.insert(
                QByteArray(reinterpret_cast<const char *>(d + u.offset), qsizetype(u.size)));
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
    std::set<QByteArray> known = configuration_sets(st->codecpar);
    bool first_sets = true;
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
            first_sets = false;
        HevcPacket h;
        h.packet.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        h.packet.size = pkt->size;
        if (const double t = seconds(pkt->pts, st->time_base); std::isfinite(t))
            h.packet.pts_s = t;
        for (const Unit &u : units_of(pkt->data, std::size_t(pkt->size), layout)) {
            const int type = unit_type(pkt->data + u.offset);
            if (type < 32 && h.picture_type < 0)
                h.picture_type = type;
            if (!is_parameter_set(type))
                continue;
            const QByteArray set(reinterpret_cast<const char *>(pkt->data + u.offset),
                                 qsizetype(u.size));
            // Before the first picture, in-band sets are the stream's first
            // ones (a stream without a configuration of its own).
            if (known.insert(set).second && pictures_seen)
                first_sets = false;
        }
        if (h.picture_type >= 0)
            pictures_seen = true;
        h.first_parameter_sets = first_sets;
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
    std::set<QByteArray> sets = configuration_sets(st->codecpar);
    Packet pkt(av_packet_alloc());
    while (av_read_frame(o.input.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == o.stream) {
            for (const Unit &u :
                 units_of(pkt->data, std::size_t(pkt->size), layout_of(st->codecpar)))
                if (is_parameter_set(unit_type(pkt->data + u.offset)))
                    sets.insert(QByteArray(reinterpret_cast<const char *>(pkt->data + u.offset),
                                           qsizetype(u.size)));
            av_packet_unref(pkt.get());
            break;
        }
        av_packet_unref(pkt.get());
    }
    return {sets.begin(), sets.end()};
}

HevcCopyResult copy_hevc_packets(const HevcCopyRequest &request,
                                 const std::function<bool()> &cancelled)
{
    if (request.offsets.empty() || request.offsets.size() != request.pts_s.size())
        throw failure("A copied piece needs its packets.");
    Opened o = open_video(request.source);
    AVStream *in = o.input->streams[o.stream];
    const UnitLayout layout = layout_of(in->codecpar);
    // The key packet at or before the piece's first one; a file that cannot
    // seek is read from its start.
    const int64_t target = int64_t(std::floor(request.first_pts_s / av_q2d(in->time_base)));
    if (av_seek_frame(o.input.get(), o.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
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
        if (rc < 0)
            throw failure("The source ended before the piece's last packet",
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
            for (const Unit &u : units_of(pkt->data, std::size_t(pkt->size), layout)) {
                uint8_t &header = pkt->data[u.offset];
                if (unit_type(&header) != hevc_nal::kCra)
                    continue;
                header = uint8_t((header & 0x81) | (hevc_nal::kBlaWRadl << 1));
                ++result.units_rewritten;
            }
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
