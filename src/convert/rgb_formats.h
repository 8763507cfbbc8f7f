#pragma once

// The converters of the packed RGB formats (R10l, R12L), written once over
// the format's layout. No colour matrix is involved, only the range:
//
// - uint16 samples with equal input and output ranges take the top bits of
//   the sample, and codes read back are shifted into the top of 16 bits;
// - otherwise samples are normalised (single precision) and quantised to
//   0..max, and codes read back are rescaled in double precision.
//
// A Format provides `bits` (its CodeRanges), pack(rgb, size, out, code) and
// for_each_pixel(frame, visit), which calls visit(pixel index, R, G, B codes).

#include <cstdint>

#include "convert/colour.h"
#include "convert/layout.h"

namespace vidlane::convert::rgb_formats {

// Same range: the top bits of a uint16 sample, with no arithmetic.
struct TopBits {
    int shift;
    std::uint32_t operator()(std::uint16_t v) const { return static_cast<std::uint32_t>(v >> shift); }
};

// Different ranges, or a float sample: normalise, then quantise to 0..max.
template <typename Sample>
struct Requantise {
    Normaliser<Sample> normalise;
    Quantiser quantise;
    std::uint32_t operator()(Sample v) const { return static_cast<std::uint32_t>(quantise(normalise(v))); }
};

template <typename Sample>
Requantise<Sample> requantiser(const CodeRanges &bits, const ConvertOptions &options) {
    return {input_normaliser<Sample>(options.input_narrow_range),
            luma_quantiser(bits.pick(options.output_narrow_range), 0, bits.max_code())};
}

// Same range: the code placed in the top of 16 bits, low bits 0.
struct ShiftUp {
    int shift;
    std::uint16_t operator()(std::uint32_t code) const { return static_cast<std::uint16_t>(code << shift); }
};

// Different ranges: normalise the code, then encode it in 16 bits.
struct Rescale {
    Dequantiser<double> normalise;
    Uint16Encoder<double> encode;
    std::uint16_t operator()(std::uint32_t code) const { return encode(normalise(static_cast<int>(code))); }
};

struct ToFloat {
    Dequantiser<double> normalise;
    float operator()(std::uint32_t code) const { return static_cast<float>(normalise(static_cast<int>(code))); }
};

// Writes the decoded channels of pixel i into an (height, width, 3) result.
template <typename Out, typename Decode>
struct RgbWriter {
    Out *rgb;
    Decode decode;
    void operator()(std::size_t i, std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
        Out *px = rgb + 3 * i;
        px[0] = decode(r);
        px[1] = decode(g);
        px[2] = decode(b);
    }
};

template <typename Out, typename Decode>
RgbWriter<Out, Decode> rgb_writer(Out *rgb, Decode decode) {
    return {rgb, decode};
}

template <typename Format>
void from_uint16(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    if (options.input_narrow_range == options.output_narrow_range) {
        Format::pack(rgb, size, out, TopBits{16 - Format::bits.bits});
    } else {
        Format::pack(rgb, size, out, requantiser<std::uint16_t>(Format::bits, options));
    }
}

template <typename Format>
void from_float(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    Format::pack(rgb, size, out, requantiser<float>(Format::bits, options));
}

template <typename Format>
void to_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    if (options.input_narrow_range == options.output_narrow_range) {
        Format::for_each_pixel(frame, rgb_writer(rgb, ShiftUp{16 - Format::bits.bits}));
    } else {
        const Rescale rescale{luma_dequantiser<double>(Format::bits.pick(options.input_narrow_range)),
                              Uint16Encoder<double>(options.output_narrow_range)};
        Format::for_each_pixel(frame, rgb_writer(rgb, rescale));
    }
}

template <typename Format>
void to_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    const ToFloat to_float{luma_dequantiser<double>(Format::bits.pick(options.input_narrow_range))};
    Format::for_each_pixel(frame, rgb_writer(rgb, to_float));
}

// The largest of each pixel's R', G' and B' as to_float decodes them: the
// value of the largest code, its dequantisation being monotonic.
template <typename Format>
void to_peaks(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    const ToFloat to_float{luma_dequantiser<double>(Format::bits.pick(options.input_narrow_range))};
    Format::for_each_pixel(frame, [&](std::size_t i, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        peaks[i] = to_float(max_of_three(r, g, b));
    });
}

// R', G' and B' as to_float decodes them, in three planes.
template <typename Format>
void to_planes(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b) {
    const ToFloat to_float{luma_dequantiser<double>(Format::bits.pick(options.input_narrow_range))};
    Format::for_each_pixel(frame, [&](std::size_t i, std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
        r[i] = to_float(red);
        g[i] = to_float(green);
        b[i] = to_float(blue);
    });
}

template <typename Format>
void unpack(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    Format::for_each_pixel(frame, CodePlanes<std::uint16_t>{r, g, b});
}

}  // namespace vidlane::convert::rgb_formats
