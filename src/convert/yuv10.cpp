/*
 * Packs RGB into v210 and decodes it back, in single precision. The packer encodes pixels in pairs
 * through YuvEncoder and bit-packs each six into a Group of four little-endian words. The decoders
 * unpack each Group and hand every real pixel to a visitor. The visitor dequantises the codes,
 * applies the stored inverse matrix and writes RGB, peaks, planes or the raw codes. The constants
 * for both directions come from v210_encoding and v210_decoding.
 */
#include "convert/yuv10.h"

#include "convert/words.h"

namespace vidlane::convert {
namespace {

// Six pixels fill four 32-bit words: 6 Y, 3 Cb and 3 Cr codes, three 10-bit codes a word.
constexpr std::size_t kGroupPixels = 6;
constexpr std::size_t kGroupBytes = 16;

// The codes of one group; pixels 2k and 2k + 1 share cb[k] and cr[k].
struct Group {
    std::uint32_t y[6], cb[3], cr[3];
};

// pack3 masks nothing, so each code must already fit in 10 bits, which the quantisers' clamp to
// the 10-bit space provides; field takes any word apart and ignores bits 30-31.
std::uint32_t pack3(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a | b << 10 | c << 20; }
std::uint32_t field(std::uint32_t word, int shift) { return (word >> shift) & 0x3FF; }

void store_group(std::uint8_t *p, const Group &g) {
    store_le32(p, pack3(g.cb[0], g.y[0], g.cr[0]));
    store_le32(p + 4, pack3(g.y[1], g.cb[1], g.y[2]));
    store_le32(p + 8, pack3(g.cr[1], g.y[3], g.cb[2]));
    store_le32(p + 12, pack3(g.y[4], g.cr[2], g.y[5]));
}

// The exact inverse of store_group: the same words and shifts, with the fields sorted back into Y,
// Cb and Cr order.
Group load_group(const std::uint8_t *p) {
    const std::uint32_t w0 = load_le32(p), w1 = load_le32(p + 4), w2 = load_le32(p + 8), w3 = load_le32(p + 12);
    return {{field(w0, 10), field(w1, 0), field(w1, 20), field(w2, 10), field(w3, 0), field(w3, 20)},
            {field(w0, 0), field(w1, 10), field(w2, 20)},
            {field(w0, 20), field(w2, 0), field(w3, 10)}};
}

// fill_luma, the output range's black, becomes the Y code of the encoder's fill pixel for pixels
// past the width.
template <typename Sample>
YuvEncoder<Sample> v210_encoder(const ConvertOptions &options) {
    const V210Encoding e = v210_encoding(options);
    return YuvEncoder<Sample>(e.matrix, input_normaliser<Sample>(options.input_narrow_range), e.luma, e.chroma,
                              e.fill_luma);
}

template <typename Sample>
void pack_v210(const Sample *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    const YuvEncoder<Sample> encoder = v210_encoder<Sample>(options);
    const std::size_t width = static_cast<std::size_t>(size.width);
    // The destination stride is the layout's line size; the loop writes ceil(width / 6) groups of
    // 16 bytes and leaves any later bytes of the line as they were.
    const std::size_t line_bytes = static_cast<std::size_t>(kV210Layout.line_bytes(size.width));
    for (std::size_t l = 0; l < static_cast<std::size_t>(size.height); ++l) {
        const Sample *src = rgb + l * width * 3;
        std::uint8_t *dst = out + l * line_bytes;
        for (std::size_t first = 0; first < width; first += kGroupPixels, dst += kGroupBytes) {
            Group group;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t p = first + 2 * k;
                // A partial last group is completed with fill pixels, so its four words are always
                // written whole: width 8 gives groups at 0 and 6, the second with pixels 6 and 7
                // real and pairs 8-9 and 10-11 all fill.
                const EncodedPixel left = p < width ? encoder.pixel(src + 3 * p) : encoder.fill();
                const EncodedPixel right = p + 1 < width ? encoder.pixel(src + 3 * p + 3) : encoder.fill();
                // One pair gives two Y codes and the one Cb and Cr they share.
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
// Cr codes) for every pixel, in order.
template <typename Visit>
void for_each_v210_pixel(const PackedFrame &frame, Visit &&visit) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    for (std::size_t l = 0; l < static_cast<std::size_t>(frame.size.height); ++l) {
        // The line start comes from the frame, so the stride read is the frame's own, not the
        // packer's line size.
        const std::uint8_t *src = frame.line(l);
        for (std::size_t first = 0; first < width; first += kGroupPixels, src += kGroupBytes) {
            const Group group = load_group(src);
            // Only the real pixels of a partial group are visited: with width 8 and first 6, count
            // is 2.
            const std::size_t count = width - first < kGroupPixels ? width - first : kGroupPixels;
            for (std::size_t k = 0; k < count; ++k) {
                // Pixel k of the group shares chroma pair k / 2; the index is in C order over the
                // whole frame.
                visit(l * width + first + k, group.y[k], group.cb[k / 2], group.cr[k / 2]);
            }
        }
    }
}

// Writes the RGB of each pixel it visits through `store`.
template <typename Out, typename Store>
class RgbWriter {
public:
    RgbWriter(const ConvertOptions &options, Out *rgb, Store store)
        : d_(v210_decoding(options)), rgb_(rgb), store_(store) {}

    void operator()(std::size_t i, int y, int cb, int cr) const {
        // Each pixel is dequantised and converted on its own, in float, with the stored inverse;
        // store_ then maps every channel, through V210Uint16 or unchanged by AsFloat.
        const Rgb c = to_rgb(d_.inverse, d_.luma(y), d_.chroma(cb), d_.chroma(cr));
        Out *px = rgb_ + 3 * i;
        px[0] = store_(c.r);
        px[1] = store_(c.g);
        px[2] = store_(c.b);
    }

private:
    V210Decoding d_;
    Out *rgb_;
    Store store_;
};

// The float output: the value itself, unclamped.
struct AsFloat {
    float operator()(float v) const { return v; }
};

// Writes the largest of the RGB of each pixel it visits; max(a, b) as the
// vector instructions take it: b unless a is greater.
class PeakWriter {
public:
    PeakWriter(const ConvertOptions &options, float *peaks) : d_(v210_decoding(options)), peaks_(peaks) {}

    void operator()(std::size_t i, int y, int cb, int cr) const {
        const Rgb c = to_rgb(d_.inverse, d_.luma(y), d_.chroma(cb), d_.chroma(cr));
        peaks_[i] = max_of_three(c.r, c.g, c.b);
    }

private:
    V210Decoding d_;
    float *peaks_;
};

// Writes the RGB of each pixel it visits into three planes.
class PlaneWriter {
public:
    PlaneWriter(const ConvertOptions &options, float *r, float *g, float *b)
        : d_(v210_decoding(options)), r_(r), g_(g), b_(b) {}

    void operator()(std::size_t i, int y, int cb, int cr) const {
        const Rgb c = to_rgb(d_.inverse, d_.luma(y), d_.chroma(cb), d_.chroma(cr));
        r_[i] = c.r;
        g_[i] = c.g;
        b_[i] = c.b;
    }

private:
    V210Decoding d_;
    float *r_, *g_, *b_;
};

}  // namespace

V210Encoding v210_encoding(const ConvertOptions &options) {
    const CodeRange &range = kBits10.pick(options.output_narrow_range);
    // Codes are clamped to the whole 10-bit space in both ranges, so narrow
    // output keeps its foot and head room.
    return {colour_matrix(options.matrix).forward, luma_quantiser(range, 0, kBits10.max_code()),
            chroma_quantiser(range, options.output_narrow_range, 0, kBits10.max_code()), range.black};
}

// The input range picks the float dequantisers; the matrix is the stored inverse, not one derived
// from the luma weights as the 2vuy decoders do.
V210Decoding v210_decoding(const ConvertOptions &options) {
    const CodeRange &range = kBits10.pick(options.input_narrow_range);
    return {luma_dequantiser<float>(range), chroma_dequantiser<float>(range), colour_matrix(options.matrix).inverse};
}

void rgb_uint16_to_yuv10(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_v210(rgb, size, options, out);
}

void rgb_float_to_yuv10(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_v210(rgb, size, options, out);
}

void yuv10_to_rgb_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    // A full-scale value of 1.0 becomes 65535 in full range and (1·876)·64 + 4096 = 60160 in
    // narrow range.
    for_each_v210_pixel(frame, RgbWriter(options, rgb, V210Uint16(options.output_narrow_range)));
}

void yuv10_to_rgb_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    for_each_v210_pixel(frame, RgbWriter(options, rgb, AsFloat()));
}

void unpack_v210(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr) {
    // Every pixel's Cb and Cr entries repeat its pair's codes, which makes the chroma planes full
    // width.
    for_each_v210_pixel(frame, CodePlanes<std::uint16_t>{y, cb, cr});
}

// Uses the same to_rgb path as RgbWriter, so the peaks and the planes come from the values that
// yuv10_to_rgb_float writes.
void yuv10_to_peaks(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    for_each_v210_pixel(frame, PeakWriter(options, peaks));
}

void yuv10_to_planes(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b) {
    for_each_v210_pixel(frame, PlaneWriter(options, r, g, b));
}

}  // namespace vidlane::convert
