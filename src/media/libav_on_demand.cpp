// Linux: FFmpeg's libraries are opened at the first packet copy, not linked.
// Linked, they and the hundred-odd libraries they need were loaded and
// relocated at every start, before the window could map. Each function the
// packet copy calls is given here under its own name and passes the call to
// the library's own, looked up once. (The Windows build links the static
// libraries, which cost its start nothing.)

#ifndef _WIN32

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace {

#define PURLO_SONAME(lib, major) "lib" #lib ".so." #major
#define PURLO_SONAME_OF(lib, major) PURLO_SONAME(lib, major)

struct Libraries
{
    void *util = nullptr;
    void *codec = nullptr;
    void *format = nullptr;
};

void *open_library(const char *soname)
{
    void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        throw std::runtime_error(std::string("Could not load ") + soname + ": " +
                                 (why ? why : "unknown error"));
    }
    return handle;
}

// Opened once, in the order they need each other; a failed open is tried again next time.
const Libraries &libraries()
{
    static const Libraries opened = [] {
        Libraries l;
        l.util = open_library(PURLO_SONAME_OF(avutil, LIBAVUTIL_VERSION_MAJOR));
        l.codec = open_library(PURLO_SONAME_OF(avcodec, LIBAVCODEC_VERSION_MAJOR));
        l.format = open_library(PURLO_SONAME_OF(avformat, LIBAVFORMAT_VERSION_MAJOR));
        return l;
    }();
    return opened;
}

template <class Function> Function look_up(void *Libraries::*library, const char *name)
{
    void *found = ::dlsym(libraries().*library, name);
    if (!found)
        throw std::runtime_error(std::string("FFmpeg's libraries lack ") + name + ".");
    return reinterpret_cast<Function>(found);
}

} // namespace

// The library's own function of this name and type, looked up at the first call.
#define PURLO_REAL(library, name)                                                                 \
    static const auto real = look_up<decltype(&name)>(&Libraries::library, #name)

extern "C" {

int avformat_open_input(AVFormatContext **ps, const char *url, const AVInputFormat *fmt,
                        AVDictionary **options)
{
    PURLO_REAL(format, avformat_open_input);
    return real(ps, url, fmt, options);
}

int avformat_find_stream_info(AVFormatContext *ic, AVDictionary **options)
{
    PURLO_REAL(format, avformat_find_stream_info);
    return real(ic, options);
}

void avformat_close_input(AVFormatContext **s)
{
    PURLO_REAL(format, avformat_close_input);
    real(s);
}

void avformat_free_context(AVFormatContext *s)
{
    PURLO_REAL(format, avformat_free_context);
    real(s);
}

int avformat_alloc_output_context2(AVFormatContext **ctx, const AVOutputFormat *oformat,
                                   const char *format_name, const char *filename)
{
    PURLO_REAL(format, avformat_alloc_output_context2);
    return real(ctx, oformat, format_name, filename);
}

AVStream *avformat_new_stream(AVFormatContext *s, const AVCodec *c)
{
    PURLO_REAL(format, avformat_new_stream);
    return real(s, c);
}

int avformat_write_header(AVFormatContext *s, AVDictionary **options)
{
    PURLO_REAL(format, avformat_write_header);
    return real(s, options);
}

int av_read_frame(AVFormatContext *s, AVPacket *pkt)
{
    PURLO_REAL(format, av_read_frame);
    return real(s, pkt);
}

int av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags)
{
    PURLO_REAL(format, av_seek_frame);
    return real(s, stream_index, timestamp, flags);
}

int av_write_frame(AVFormatContext *s, AVPacket *pkt)
{
    PURLO_REAL(format, av_write_frame);
    return real(s, pkt);
}

int av_write_trailer(AVFormatContext *s)
{
    PURLO_REAL(format, av_write_trailer);
    return real(s);
}

int avio_open(AVIOContext **s, const char *url, int flags)
{
    PURLO_REAL(format, avio_open);
    return real(s, url, flags);
}

int avio_closep(AVIOContext **s)
{
    PURLO_REAL(format, avio_closep);
    return real(s);
}

AVPacket *av_packet_alloc(void)
{
    PURLO_REAL(codec, av_packet_alloc);
    return real();
}

void av_packet_free(AVPacket **pkt)
{
    PURLO_REAL(codec, av_packet_free);
    real(pkt);
}

uint8_t *av_packet_get_side_data(const AVPacket *pkt, enum AVPacketSideDataType type,
                                 size_t *size)
{
    PURLO_REAL(codec, av_packet_get_side_data);
    return real(pkt, type, size);
}

int av_packet_make_writable(AVPacket *pkt)
{
    PURLO_REAL(codec, av_packet_make_writable);
    return real(pkt);
}

void av_packet_rescale_ts(AVPacket *pkt, AVRational tb_src, AVRational tb_dst)
{
    PURLO_REAL(codec, av_packet_rescale_ts);
    real(pkt, tb_src, tb_dst);
}

void av_packet_unref(AVPacket *pkt)
{
    PURLO_REAL(codec, av_packet_unref);
    real(pkt);
}

int avcodec_parameters_copy(AVCodecParameters *dst, const AVCodecParameters *src)
{
    PURLO_REAL(codec, avcodec_parameters_copy);
    return real(dst, src);
}

int av_dict_set(AVDictionary **pm, const char *key, const char *value, int flags)
{
    PURLO_REAL(util, av_dict_set);
    return real(pm, key, value, flags);
}

void av_dict_free(AVDictionary **m)
{
    PURLO_REAL(util, av_dict_free);
    real(m);
}

int av_strerror(int errnum, char *errbuf, size_t errbuf_size)
{
    PURLO_REAL(util, av_strerror);
    return real(errnum, errbuf, errbuf_size);
}

} // extern "C"

#endif
