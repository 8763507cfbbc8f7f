/*
 * Holds the scalar 2vuy packers and decoders, where each pixel pair is stored as the bytes Cb, Y0,
 * Cr, Y1, two bytes a pixel. pack_2vuy encodes pairs through YuvEncoder, with quantisers bounded
 * to the legal codes, and writes the lines with no padding. for_each_2vuy_pixel dequantises in
 * double with an inverse derived from the matrix's kr and kb. Every decoder, the peak and plane
 * readers included, is a callback on it, so all of them share one arithmetic.
 */
#include "convert/yuv8.h"

#include <cstddef>

#include "convert/colour.h"

namespace vidlane::convert {
namespace {

// The Cr of an odd width's last pair lies beyond the line.
constexpr int kNeutralChroma = kBits8.full.neutral;

template <typename Sample>
void pack_2vuy(const Sample *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    const CodeRange &range = kBits8.pick(options.output_narrow_range);
    // Output codes stay legal: luma black..white, chroma black..black +
    // chroma scale (16..235 and 16..240 narrow, 0..255 full).
    const YuvEncoder<Sample> encoder(
        colour_matrix(options.matrix).forward, input_normaliser<Sample>(options.input_narrow_range),
        luma_quantiser(range, range.black, range.white),
        chroma_quantiser(range, options.output_narrow_range, range.black, range.black + range.chroma_scale),
        range.black);
    const std::size_t width = static_cast<std::size_t>(size.width);
    const std::size_t height = static_cast<std::size_t>(size.height);
    for (std::size_t l = 0; l < height; ++l) {
        const Sample *src = rgb + l * width * 3;
        // Lines are packed back to back, width·2 bytes each.
        std::uint8_t *dst = out + l * width * 2;
        for (std::size_t x = 0; x < width; x += 2) {
            const bool has_right = x + 1 < width;
            const PairCodes codes =
                encoder.pair(encoder.pixel(src + 3 * x), has_right ? encoder.pixel(src + 3 * x + 3) : encoder.fill());
            dst[2 * x] = static_cast<std::uint8_t>(codes.cb);
            dst[2 * x + 1] = static_cast<std::uint8_t>(codes.y0);
            if (has_right) {
                dst[2 * x + 2] = static_cast<std::uint8_t>(codes.cr);
                dst[2 * x + 3] = static_cast<std::uint8_t>(codes.y1);
            }
        }
    }
}

// Decodes in double precision with the inverse derived from the luma
// weights, handing write(i, R, G, B) each pixel's values, i its index in C
// order.
template <typename Write>
void for_each_2vuy_pixel(const PackedFrame &frame, const ConvertOptions &options, Write write) {
    const CodeRange &range = kBits8.pick(options.input_narrow_range);
    // The dequantisers follow the input range; the output range matters only to the uint16 store.
    const Dequantiser<double> luma = luma_dequantiser<double>(range);
    const Dequantiser<double> chroma = chroma_dequantiser<double>(range);
    const ColourMatrix &matrix = colour_matrix(options.matrix);
    const DerivedInverse inverse = derive_inverse(matrix.kr, matrix.kb);
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    const std::size_t height = static_cast<std::size_t>(frame.size.height);
    for (std::size_t l = 0; l < height; ++l) {
        const std::uint8_t *src = frame.line(l);
        for (std::size_t x = 0; x < width; x += 2) {
            const bool has_right = x + 1 < width;
            const double cb = chroma(src[2 * x]);
            // No Cr is stored past an odd width's end, so the last pixel decodes as if its Cr were
            // neutral.
            const double cr = chroma(has_right ? src[2 * x + 2] : kNeutralChroma);
            // The chroma terms are computed once per pair and then added to each pixel's own luma.
            const double r = inverse.cr_to_r * cr;
            const double g = -inverse.cb_to_g * cb - inverse.cr_to_g * cr;
            const double b = inverse.cb_to_b * cb;
            // The loop runs twice for a full pair and once for an odd width's last pixel, so it
            // reads nothing past the line.
            for (std::size_t k = 0; k < (has_right ? 2u : 1u); ++k) {
                const double y = luma(src[2 * x + 1 + 2 * k]);
                write(l * width + x + k, y + r, y + g, y + b);
            }
        }
    }
}

// `store` turns each normalised value into an output sample.
template <typename Out, typename Store>
void decode_2vuy(const PackedFrame &frame, const ConvertOptions &options, Out *rgb, Store store) {
    for_each_2vuy_pixel(frame, options, [&](std::size_t i, double r, double g, double b) {
        Out *px = rgb + 3 * i;
        px[0] = store(r);
        px[1] = store(g);
        px[2] = store(b);
    });
}

// A plain narrowing to float; the float decoder, the peaks and the planes all use it, so from the
// same doubles their values agree bit for bit.
float to_float(double v) { return static_cast<float>(v); }

}  // namespace

void rgb_uint8_to_yuv8(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_2vuy(rgb, size, options, out);
}

void rgb_uint16_to_yuv8(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_2vuy(rgb, size, options, out);
}

void rgb_float_to_yuv8(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_2vuy(rgb, size, options, out);
}

void yuv8_to_rgb_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_2vuy(frame, options, rgb, Uint16Encoder<double>(options.output_narrow_range));
}

void yuv8_to_rgb_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_2vuy(frame, options, rgb, to_float);
}

// The float decoder's values: the largest of each pixel's R', G' and B', and
// R', G' and B' in three planes.
void yuv8_to_peaks(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    // Each channel is narrowed to float before the comparison, so the peak equals the largest of
    // the float decoder's three values.
    for_each_2vuy_pixel(frame, options, [&](std::size_t i, double r, double g, double b) {
        peaks[i] = max_of_three(to_float(r), to_float(g), to_float(b));
    });
}

void yuv8_to_planes(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b) {
    for_each_2vuy_pixel(frame, options, [&](std::size_t i, double vr, double vg, double vb) {
        r[i] = to_float(vr);
        g[i] = to_float(vg);
        b[i] = to_float(vb);
    });
}

// The output planes are full width, with stride width. Each pixel receives its pair's Cb and Cr,
// and an odd width's last pixel gets the neutral Cr, as in decoding.
void unpack_2vuy(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    const std::size_t height = static_cast<std::size_t>(frame.size.height);
    for (std::size_t l = 0; l < height; ++l, y += width, cb += width, cr += width) {
        const std::uint8_t *src = frame.line(l);
        for (std::size_t x = 0; x < width; x += 2) {
            const bool has_right = x + 1 < width;
            const std::uint8_t pair_cr = has_right ? src[2 * x + 2] : kNeutralChroma;
            for (std::size_t k = 0; k < (has_right ? 2u : 1u); ++k) {
                y[x + k] = src[2 * x + 1 + 2 * k];
                cb[x + k] = src[2 * x];
                cr[x + k] = pair_cr;
            }
        }
    }
}

}  // namespace vidlane::convert
