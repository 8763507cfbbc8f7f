#include "convert/yuv10.h"

#include <cstddef>

#include "convert/colour.h"
#include "convert/words.h"

namespace vidlane::convert {
namespace {

constexpr std::size_t kGroupPixels = 6;
constexpr std::size_t kGroupBytes = 16;

// The codes of one group; pixels 2k and 2k + 1 share cb[k] and cr[k].
struct Group {
    std::uint32_t y[6], cb[3], cr[3];
};

std::uint32_t pack3(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a | b << 10 | c << 20; }
std::uint32_t field(std::uint32_t word, int shift) { return (word >> shift) & 0x3FF; }

void store_group(std::uint8_t *p, const Group &g) {
    store_le32(p, pack3(g.cb[0], g.y[0], g.cr[0]));
    store_le32(p + 4, pack3(g.y[1], g.cb[1], g.y[2]));
    store_le32(p + 8, pack3(g.cr[1], g.y[3], g.cb[2]));
    store_le32(p + 12, pack3(g.y[4], g.cr[2], g.y[5]));
}

Group load_group(const std::uint8_t *p) {
    const std::uint32_t w0 = load_le32(p), w1 = load_le32(p + 4), w2 = load_le32(p + 8), w3 = load_le32(p + 12);
    return {{field(w0, 10), field(w1, 0), field(w1, 20), field(w2, 10), field(w3, 0), field(w3, 20)},
            {field(w0, 0), field(w1, 10), field(w2, 20)},
            {field(w0, 20), field(w2, 0), field(w3, 10)}};
}

template <typename Sample>
void pack_v210(const Sample *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    const CodeRange &range = kBits10.pick(options.output_narrow_range);
    // Codes are clamped to the whole 10-bit space in both ranges, so narrow
    // output keeps its foot and head room.
    const YuvEncoder<Sample> encoder(colour_matrix(options.matrix).forward,
                                     input_normaliser<Sample>(options.input_narrow_range),
                                     luma_quantiser(range, 0, kBits10.max_code()),
                                     chroma_quantiser(range, options.output_narrow_range, 0, kBits10.max_code()),
                                     range.black);
    const std::size_t width = static_cast<std::size_t>(size.width);
    const std::size_t height = static_cast<std::size_t>(size.height);
    const std::size_t line_bytes = static_cast<std::size_t>(kV210Layout.line_bytes(size.width));
    for (std::size_t l = 0; l < height; ++l) {
        const Sample *src = rgb + l * width * 3;
        std::uint8_t *dst = out + l * line_bytes;
        for (std::size_t first = 0; first < width; first += kGroupPixels, dst += kGroupBytes) {
            Group group;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t p = first + 2 * k;
                const EncodedPixel left = p < width ? encoder.pixel(src + 3 * p) : encoder.fill();
                const EncodedPixel right = p + 1 < width ? encoder.pixel(src + 3 * p + 3) : encoder.fill();
                const PairCodes codes = encoder.pair(left, right);
                group.y[2 * k] = static_cast<std::uint32_t>(codes.y0);
                group.y[2 * k + 1] = static_cast<std::uint32_t>(codes.y1);
                group.cb[k] = static_cast<std::uint32_t>(codes.cb);
                group.cr[k] = static_cast<std::uint32_t>(codes.cr);
            }
            store_group(dst, group);
        }
    }
}

// Calls visit(index of the pixel in the frame, its Y code, its pair's Cb and
// Cr codes) for every pixel of the frame, in order.
template <typename Visit>
void for_each_v210_pixel(const PackedFrame &frame, Visit visit) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    const std::size_t height = static_cast<std::size_t>(frame.size.height);
    for (std::size_t l = 0; l < height; ++l) {
        const std::uint8_t *src = frame.line(l);
        for (std::size_t first = 0; first < width; first += kGroupPixels, src += kGroupBytes) {
            const Group group = load_group(src);
            const std::size_t count = width - first < kGroupPixels ? width - first : kGroupPixels;
            for (std::size_t k = 0; k < count; ++k) {
                visit(l * width + first + k, group.y[k], group.cb[k / 2], group.cr[k / 2]);
            }
        }
    }
}

template <typename Out, typename Store>
void decode_v210(const PackedFrame &frame, const ConvertOptions &options, Out *rgb, Store store) {
    const CodeRange &range = kBits10.pick(options.input_narrow_range);
    const Dequantiser<float> luma = luma_dequantiser<float>(range);
    const Dequantiser<float> chroma = chroma_dequantiser<float>(range);
    const StoredInverse inverse = colour_matrix(options.matrix).inverse;
    for_each_v210_pixel(frame, [&](std::size_t i, int y, int cb, int cr) {
        const Rgb c = to_rgb(inverse, luma(y), chroma(cb), chroma(cr));
        Out *px = rgb + 3 * i;
        px[0] = store(c.r);
        px[1] = store(c.g);
        px[2] = store(c.b);
    });
}

// The uint16 output of the v210 decoders, in single precision: narrow range
// as (x·876)·64 + 4096, full range as x·65535 (the same form with 65535, 1
// and 0, which changes no bit).
struct V210Uint16 {
    float first, second, offset;

    explicit V210Uint16(bool narrow_range)
        : first(narrow_range ? 876.0f : 65535.0f),
          second(narrow_range ? 64.0f : 1.0f),
          offset(narrow_range ? 4096.0f : 0.0f) {}
    std::uint16_t operator()(float x) const { return limit_uint16((x * first) * second + offset); }
};

}  // namespace

void rgb_uint16_to_yuv10(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_v210(rgb, size, options, out);
}

void rgb_float_to_yuv10(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_v210(rgb, size, options, out);
}

void yuv10_to_rgb_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_v210(frame, options, rgb, V210Uint16(options.output_narrow_range));
}

void yuv10_to_rgb_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_v210(frame, options, rgb, [](float v) { return v; });
}

void unpack_v210(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr) {
    for_each_v210_pixel(frame, CodePlanes<std::uint16_t>{y, cb, cr});
}

}  // namespace vidlane::convert
