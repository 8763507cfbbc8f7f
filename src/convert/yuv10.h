#pragma once

// 'v210': 10-bit Y'CbCr 4:2:2, six pixels in a group of four little-endian
// 32-bit words (16 bytes), three 10-bit samples a word in bits 0-9, 10-19
// and 20-29; bits 30-31 are written 0 and ignored on reading.
//
//   word 0: Cb01 Y0 Cr01    word 1: Y1 Cb23 Y2
//   word 2: Cr23 Y3 Cb45    word 3: Y4 Cr45 Y5
//
// The packers write lines of whole groups, ((width + 5) / 6) × 16 bytes. The
// cards' lines are aligned to blocks of 48 pixels in 128 bytes
// (v210_aligned_line_bytes), the decoders' default row. The unpacker reads
// either, told apart by the size of its input (check_unpacker_input).

#include <cstddef>
#include <cstdint>

#include "convert/colour.h"
#include "convert/layout.h"

namespace vidlane::convert {

// Packers, in single precision: (height, width, 3) RGB to packed lines.
void rgb_uint16_to_yuv10(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb_float_to_yuv10(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);

// Decoders, in single precision with the stored inverse matrix.
void yuv10_to_rgb_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void yuv10_to_rgb_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb);

// Unpacker: the 10-bit codes as three full-width (height, width) planes.
void unpack_v210(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr);

// What light levels are measured from (src/measure reads frames through
// them; they are not converters of the module), with the arithmetic of
// yuv10_to_rgb_float: the largest of each pixel's R', G' and B', one float a
// pixel in C order, and R', G' and B' as three (height, width) planes.
void yuv10_to_peaks(const PackedFrame &frame, const ConvertOptions &options, float *peaks);
void yuv10_to_planes(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b);

// The arithmetic of the kernels above for a set of options, for the faster
// kernels to take their constants from.
struct V210Encoding {
    ForwardMatrix matrix;
    Quantiser luma, chroma;
    int fill_luma;  // the Y code of a pixel past the width
};
V210Encoding v210_encoding(const ConvertOptions &options);

// The uint16 output of the decoders, in single precision: narrow range as
// (x·876)·64 + 4096, full range as x·65535 (the same form with 65535, 1 and
// 0, which changes no bit).
struct V210Uint16 {
    float first, second, offset;

    explicit V210Uint16(bool narrow_range)
        : first(narrow_range ? 876.0f : 65535.0f),
          second(narrow_range ? 64.0f : 1.0f),
          offset(narrow_range ? 4096.0f : 0.0f) {}
    std::uint16_t operator()(float x) const { return limit_uint16((x * first) * second + offset); }
};

struct V210Decoding {
    Dequantiser<float> luma, chroma;
    StoredInverse inverse;
};
V210Decoding v210_decoding(const ConvertOptions &options);

}  // namespace vidlane::convert
