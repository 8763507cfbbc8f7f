/*
 * Looks up a converter name in a table of recipes and builds a Path that chains an optional
 * libavcodec decoder, an optional swscale conversion and an optional encoder, each on a single
 * thread. The Path's constructor prepares every frame, packet and context, then runs the chain
 * once, so FFmpeg refuses an unsupported path by throwing before any timing. Each later run()
 * repeats the same work on the same input. Input and output byte counts come from packet sizes or
 * from plane sizes without line padding. Built without FFmpeg, the version string is empty and no
 * path is ever made.
 */
#include "ffmpeg_paths.h"

#if VIDLANE_BENCH_FFMPEG

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vidlane::bench {
namespace {

// Turns a negative FFmpeg status into a runtime_error carrying the caller's label and
// av_strerror's text; zero and positive values, such as a line size, pass unchanged.
void check(int status, const char *what) {
    if (status < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(status, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
}

// The free functions take the pointer's address, so each deleter frees a local copy; every
// unique_ptr alias below releases its FFmpeg object on scope exit.
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;

struct SwsDeleter {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

// A frame of FFmpeg's own allocation, every byte written once so that no
// page fault falls into a timed run.
Frame new_frame(AVPixelFormat format, int width, int height) {
    Frame f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    f->format = format;
    f->width = width;
    f->height = height;
    // Alignment 0 lets FFmpeg pick the alignment for the running CPU, so linesize may exceed the
    // bytes a row needs.
    check(av_frame_get_buffer(f.get(), 0), "av_frame_get_buffer");
    // Zeroes whole buffers, padding included, stopping at the first empty buf slot.
    for (int p = 0; p < AV_NUM_DATA_POINTERS && f->buf[p]; ++p) std::memset(f->buf[p]->data, 0, f->buf[p]->size);
    return f;
}

const char *name_of(AVPixelFormat format) { return av_get_pix_fmt_name(format); }

// The bytes of each plane of a frame of `format`, without line padding.
std::vector<std::size_t> plane_bytes(AVPixelFormat format, int width, int height) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    std::vector<std::size_t> bytes;
    for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
        const int line = av_image_get_linesize(format, width, p);
        // Planes 1 and 2 are chroma, their height shifted down by log2_chroma_h and rounded up;
        // for the 4:2:2 and RGB formats here that shift is 0, so yuv422p10le at 1920x1080 gives
        // 3840*1080 bytes for luma and 1920*1080 for each chroma plane.
        const int lines = p == 1 || p == 2 ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        // Checked after the line count is computed but before the negative-on-error size is cast
        // to size_t.
        check(line, "av_image_get_linesize");
        bytes.push_back(static_cast<std::size_t>(line) * static_cast<std::size_t>(lines));
    }
    return bytes;
}

// How a converter's matrix and ranges are told to swscale: Rec.709, RGB in
// full range, YUV in narrow range, as the converters' defaults.
enum class Colour { None, RgbToYuv, YuvToRgb };

// Converts frames of one size between two pixel formats with bilinear swscale on one thread.
class Scaler {
public:
    Scaler(AVPixelFormat from, AVPixelFormat to, int width, int height, Colour colour) : height_(height) {
        if (!sws_isSupportedInput(from) || !sws_isSupportedOutput(to)) {
            throw std::runtime_error(std::string("swscale does not convert ") + name_of(from) + " to " + name_of(to));
        }
        SwsContext *s = sws_alloc_context();
        if (!s) throw std::bad_alloc();
        context_.reset(s);
        // Options go in through AVOptions before sws_init_context; the sizes are equal, so only
        // the pixel format changes.
        check(av_opt_set_int(s, "srcw", width, 0), "srcw");
        check(av_opt_set_int(s, "srch", height, 0), "srch");
        check(av_opt_set_int(s, "dstw", width, 0), "dstw");
        check(av_opt_set_int(s, "dsth", height, 0), "dsth");
        check(av_opt_set_int(s, "src_format", from, 0), "src_format");
        check(av_opt_set_int(s, "dst_format", to, 0), "dst_format");
        check(av_opt_set_int(s, "sws_flags", SWS_BILINEAR, 0), "sws_flags");
        check(av_opt_set_int(s, "threads", 1, 0), "threads");
        check(sws_init_context(s, nullptr, nullptr), "sws_init_context");
        // Set after init, overriding the default matrix; 1 << 16 is brightness 0 with contrast and
        // saturation 1.0 in 16.16 fixed point. RgbToYuv marks the source full range and the
        // destination narrow; YuvToRgb the reverse.
        if (colour != Colour::None) {
            const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
            const int src_full = colour == Colour::RgbToYuv ? 1 : 0;
            const int dst_full = colour == Colour::YuvToRgb ? 1 : 0;
            check(sws_setColorspaceDetails(s, bt709, src_full, bt709, dst_full, 0, 1 << 16, 1 << 16),
                  "sws_setColorspaceDetails");
        }
    }

    void run(const AVFrame &in, AVFrame &out) {
        const int lines = sws_scale(context_.get(), in.data, in.linesize, 0, height_, out.data, out.linesize);
        if (lines != height_) throw std::runtime_error("sws_scale failed");
    }

private:
    std::unique_ptr<SwsContext, SwsDeleter> context_;
    int height_;
};

// Opens a context on one thread; encoders need a time base to open, and the decoder passes
// AV_PIX_FMT_NONE so it reports its own format.
Codec open_codec(const AVCodec *codec, AVPixelFormat format, int width, int height) {
    Codec c(avcodec_alloc_context3(codec));
    if (!c) throw std::bad_alloc();
    c->width = width;
    c->height = height;
    c->pix_fmt = format;
    c->time_base = AVRational{1, 25};
    c->thread_count = 1;
    check(avcodec_open2(c.get(), codec, nullptr), "avcodec_open2");
    return c;
}

class Encoder {
public:
    Encoder(AVCodecID id, AVPixelFormat format, int width, int height) : packet_(av_packet_alloc()) {
        const AVCodec *codec = avcodec_find_encoder(id);
        if (!codec) throw std::runtime_error(std::string("no encoder ") + avcodec_get_name(id));
        context_ = open_codec(codec, format, width, height);
        if (!packet_) throw std::bad_alloc();
    }
    // One packet of the frame, in a buffer the encoder allocates.
    void run(AVFrame &frame) {
        // Every frame sent gets the next timestamp, so the encoder sees them strictly increasing.
        frame.pts = pts_++;
        check(avcodec_send_frame(context_.get(), &frame), "avcodec_send_frame");
        // One packet is expected per frame sent; any other outcome, such as the encoder wanting
        // more input, throws.
        check(avcodec_receive_packet(context_.get(), packet_.get()), "avcodec_receive_packet");
        packet_bytes_ = static_cast<std::size_t>(packet_->size);
        // Only the size is kept; unreferencing leaves the packet empty for the next receive.
        av_packet_unref(packet_.get());
    }
    const char *name() const { return context_->codec->name; }
    std::size_t packet_bytes() const { return packet_bytes_; }

private:
    Codec context_;
    Packet packet_;
    std::int64_t pts_ = 0;
    std::size_t packet_bytes_ = 0;
};

class Decoder {
public:
    // Copies the whole input into one packet, flagged as a key frame, which each run() sends
    // again.
    Decoder(AVCodecID id, const std::uint8_t *bytes, std::size_t size, int width, int height)
        : packet_(av_packet_alloc()), frame_(av_frame_alloc()) {
        const AVCodec *codec = avcodec_find_decoder(id);
        if (!codec) throw std::runtime_error(std::string("no decoder ") + avcodec_get_name(id));
        context_ = open_codec(codec, AV_PIX_FMT_NONE, width, height);
        if (!packet_ || !frame_) throw std::bad_alloc();
        // av_new_packet also zeroes the padding after the data; size is narrowed to int.
        check(av_new_packet(packet_.get(), static_cast<int>(size)), "av_new_packet");
        std::memcpy(packet_->data, bytes, size);
        packet_->flags |= AV_PKT_FLAG_KEY;
    }
    // The picture of the packet, in a frame of the decoder's pool.
    AVFrame &run() {
        // Releases the previous picture back to the decoder before a new one is received into the
        // same frame.
        av_frame_unref(frame_.get());
        check(avcodec_send_packet(context_.get(), packet_.get()), "avcodec_send_packet");
        check(avcodec_receive_frame(context_.get(), frame_.get()), "avcodec_receive_frame");
        return *frame_;
    }
    // Exposed so Path can reorder the packet's bytes before the first run.
    AVPacket &packet() { return *packet_; }
    const char *name() const { return context_->codec->name; }

private:
    Codec context_;
    Packet packet_;
    Frame frame_;
};

// A converter's equivalent: [decoder] -> [swscale] -> [encoder].
struct Recipe {
    std::string_view converter;
    AVCodecID decoder;   // AV_CODEC_ID_NONE: none, the input is a frame of format `from`
    AVPixelFormat from;  // the pixel format swscale reads (or the decoder gives)
    AVPixelFormat to;    // the pixel format swscale writes; AV_PIX_FMT_NONE: no swscale
    Colour colour;
    AVCodecID encoder;  // AV_CODEC_ID_NONE: none
};

// The float RGB converters' equivalents read planar float (gbrpf32le): the
// FFmpeg libraries of this generation have no packed float RGB format.
constexpr Recipe kRecipes[] = {
    {"rgb_to_bgra", AV_CODEC_ID_NONE, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGRA, Colour::None, AV_CODEC_ID_NONE},
    {"rgb_uint16_to_yuv10", AV_CODEC_ID_NONE, AV_PIX_FMT_RGB48LE, AV_PIX_FMT_YUV422P10LE, Colour::RgbToYuv,
     AV_CODEC_ID_V210},
    {"rgb_float_to_yuv10", AV_CODEC_ID_NONE, AV_PIX_FMT_GBRPF32LE, AV_PIX_FMT_YUV422P10LE, Colour::RgbToYuv,
     AV_CODEC_ID_V210},
    {"rgb_uint16_to_rgb10", AV_CODEC_ID_NONE, AV_PIX_FMT_RGB48LE, AV_PIX_FMT_GBRP10LE, Colour::None, AV_CODEC_ID_R10K},
    {"rgb_float_to_rgb10", AV_CODEC_ID_NONE, AV_PIX_FMT_GBRPF32LE, AV_PIX_FMT_GBRP10LE, Colour::None, AV_CODEC_ID_R10K},
    {"yuv10_to_rgb_uint16", AV_CODEC_ID_V210, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_RGB48LE, Colour::YuvToRgb,
     AV_CODEC_ID_NONE},
    {"yuv10_to_rgb_float", AV_CODEC_ID_V210, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_GBRPF32LE, Colour::YuvToRgb,
     AV_CODEC_ID_NONE},
    {"unpack_v210", AV_CODEC_ID_V210, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_NONE, Colour::None, AV_CODEC_ID_NONE},
    {"yuv8_to_rgb_uint16", AV_CODEC_ID_NONE, AV_PIX_FMT_UYVY422, AV_PIX_FMT_RGB48LE, Colour::YuvToRgb,
     AV_CODEC_ID_NONE},
    {"yuv8_to_rgb_float", AV_CODEC_ID_NONE, AV_PIX_FMT_UYVY422, AV_PIX_FMT_GBRPF32LE, Colour::YuvToRgb,
     AV_CODEC_ID_NONE},
    {"rgb_uint8_to_yuv8", AV_CODEC_ID_NONE, AV_PIX_FMT_RGB24, AV_PIX_FMT_UYVY422, Colour::RgbToYuv, AV_CODEC_ID_NONE},
    {"rgb_uint16_to_yuv8", AV_CODEC_ID_NONE, AV_PIX_FMT_RGB48LE, AV_PIX_FMT_UYVY422, Colour::RgbToYuv,
     AV_CODEC_ID_NONE},
    {"rgb_float_to_yuv8", AV_CODEC_ID_NONE, AV_PIX_FMT_GBRPF32LE, AV_PIX_FMT_UYVY422, Colour::RgbToYuv,
     AV_CODEC_ID_NONE},
    {"unpack_2vuy", AV_CODEC_ID_NONE, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P, Colour::None, AV_CODEC_ID_NONE},
    {"rgb10_to_uint16", AV_CODEC_ID_R10K, AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_RGB48LE, Colour::None, AV_CODEC_ID_NONE},
    {"rgb10_to_float", AV_CODEC_ID_R10K, AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_GBRPF32LE, Colour::None, AV_CODEC_ID_NONE},
    {"unpack_rgb10", AV_CODEC_ID_R10K, AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_NONE, Colour::None, AV_CODEC_ID_NONE},
};

// The converter's input as a frame of `format`: packed rows copied as they
// are, float (height, width, 3) samples split into the G, B and R planes of
// gbrpf32le.
Frame input_frame(AVPixelFormat format, const void *input, std::size_t bytes, int width, int height) {
    // For 1920x1080 float input the size must be exactly 1920*1080*3*4 = 24883200 bytes.
    Frame f = new_frame(format, width, height);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (format == AV_PIX_FMT_GBRPF32LE) {
        if (bytes != pixels * 3 * sizeof(float)) throw std::runtime_error("float input of the wrong size");
        const float *rgb = static_cast<const float *>(input);
        // gbrp formats store G, B and R in planes 0, 1 and 2; the index is the interleaved
        // channel.
        const int plane_of_channel[3] = {2, 0, 1};  // R in plane 2, G in 0, B in 1
        for (int y = 0; y < height; ++y) {
            for (int c = 0; c < 3; ++c) {
                float *line = reinterpret_cast<float *>(f->data[plane_of_channel[c]] +
                                                        std::size_t(y) * f->linesize[plane_of_channel[c]]);
                // Sample (y, x, c) sits at (y*width + x)*3 + c; the inner loop strides by 3
                // through one channel.
                const float *from = rgb + std::size_t(y) * width * 3 + c;
                for (int x = 0; x < width; ++x) line[x] = from[std::size_t(x) * 3];
            }
        }
        return f;
    }
    // Bytes per pixel: rgb24 3, rgb48le 6; any other format is taken as uyvy422's 2.
    const int pixel_bytes = format == AV_PIX_FMT_RGB24 ? 3 : format == AV_PIX_FMT_RGB48LE ? 6 : 2;  // UYVY422: 2
    const std::size_t line = std::size_t(width) * pixel_bytes;
    // Only a lower bound: trailing bytes past height rows are ignored.
    if (bytes < line * height) throw std::runtime_error("packed input of the wrong size");
    for (int y = 0; y < height; ++y) {
        // Rows are copied one by one because the frame's linesize may be wider than a packed row.
        std::memcpy(f->data[0] + std::size_t(y) * f->linesize[0], static_cast<const std::uint8_t *>(input) + y * line,
                    line);
    }
    return f;
}

class Path final : public FfmpegPath {
public:
    Path(const Recipe &r, const void *input, std::size_t bytes, int width, int height) {
        if (r.decoder != AV_CODEC_ID_NONE) {
            decoder_.emplace(r.decoder, static_cast<const std::uint8_t *>(input), bytes, width, height);
            if (r.decoder == AV_CODEC_ID_R10K) {
                // r10k holds the R10l word big-endian.
                AVPacket &p = decoder_->packet();
                // Reverses each whole 4-byte word in place, so 01 02 03 04 becomes 04 03 02 01; a
                // tail shorter than 4 bytes stays as it is.
                for (int i = 0; i + 3 < p.size; i += 4) {
                    std::swap(p.data[i], p.data[i + 3]);
                    std::swap(p.data[i + 1], p.data[i + 2]);
                }
            }
        } else {
            source_ = input_frame(r.from, input, bytes, width, height);
        }
        if (r.to != AV_PIX_FMT_NONE) {
            // The scaler reads r.from, whether that is the decoder's output or the prepared source
            // frame.
            scaler_.emplace(r.from, r.to, width, height, r.colour);
            scaled_ = new_frame(r.to, width, height);
        }
        // The encoder is opened on r.to, the scaler's output format.
        if (r.encoder != AV_CODEC_ID_NONE) encoder_.emplace(r.encoder, r.to, width, height);

        // Gives labels such as "v210 decoder + swscale yuv422p10le>rgb48le".
        if (decoder_) label_ = std::string(decoder_->name()) + " decoder";
        if (scaler_) {
            if (!label_.empty()) label_ += " + ";
            label_ += std::string("swscale ") + name_of(r.from) + ">" + name_of(r.to);
        }
        if (encoder_) label_ += std::string(" + ") + encoder_->name() + " encoder";
        // Must come before the byte counts: the encoder's packet size is known only after a first
        // encode.
        run();  // refuses a path FFmpeg cannot take before it is timed

        if (decoder_) {
            input_bytes_ = static_cast<std::size_t>(decoder_->packet().size);
        } else {
            for (std::size_t b : plane_bytes(r.from, width, height)) input_bytes_ += b;
        }
        if (encoder_) {
            output_bytes_ = {encoder_->packet_bytes()};
        } else {
            // Without a scaler the output is the decoder's frame in r.from, e.g. unpack_v210 gives
            // the three planes of yuv422p10le.
            output_bytes_ = plane_bytes(r.to != AV_PIX_FMT_NONE ? r.to : r.from, width, height);
        }
    }

    void run() override {
        // A decoder yields a fresh picture per run; otherwise the same source frame prepared at
        // construction is reused.
        AVFrame *frame = decoder_ ? &decoder_->run() : source_.get();
        if (scaler_) {
            scaler_->run(*frame, *scaled_);
            frame = scaled_.get();
        }
        if (encoder_) encoder_->run(*frame);
    }

    std::string label() const override { return label_; }
    std::size_t input_bytes() const override { return input_bytes_; }
    std::vector<std::size_t> output_bytes() const override { return output_bytes_; }

private:
    std::optional<Decoder> decoder_;
    Frame source_;
    std::optional<Scaler> scaler_;
    Frame scaled_;
    std::optional<Encoder> encoder_;
    std::string label_;
    std::size_t input_bytes_ = 0;
    std::vector<std::size_t> output_bytes_;
};

}  // namespace

std::string ffmpeg_versions() {
    // Splits a packed library version into major, minor and micro, joined with dots.
    auto version = [](unsigned v) {
        return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
               std::to_string(AV_VERSION_MICRO(v));
    };
    return "libavcodec " + version(avcodec_version()) + ", libswscale " + version(swscale_version());
}

std::unique_ptr<FfmpegPath> make_ffmpeg_path(const std::string &name, const void *input, std::size_t input_bytes,
                                             int width, int height) {
    // Sets FFmpeg's process-wide log level, so only errors are printed.
    av_log_set_level(AV_LOG_ERROR);
    // First recipe whose converter matches; an unknown name returns null.
    for (const Recipe &r : kRecipes) {
        if (r.converter == name) return std::make_unique<Path>(r, input, input_bytes, width, height);
    }
    return nullptr;
}

}  // namespace vidlane::bench

#else  // built without FFmpeg

namespace vidlane::bench {

// Built without FFmpeg: an empty version string, and no path for any name.
std::string ffmpeg_versions() { return {}; }

std::unique_ptr<FfmpegPath> make_ffmpeg_path(const std::string &, const void *, std::size_t, int, int) {
    return nullptr;
}

}  // namespace vidlane::bench

#endif
