#pragma once

// '2vuy': 8-bit Y'CbCr 4:2:2. Each pair of pixels (x even, x + 1) is four
// bytes Cb, Y0, Cr, Y1 at byte 2x of its line; a line is width × 2 bytes.
//
// With an odd width the last pair has one real pixel and only its first two
// bytes (Cb, Y0) lie within the line: the packers write just those, and the
// readers take that pair's Cr as the neutral code 128 instead of reading
// past the line.

#include <cstdint>

#include "convert/layout.h"

namespace vidlane::convert {

// Packers: (height, width, 3) RGB to height lines of width × 2 bytes.
void rgb_uint8_to_yuv8(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb_uint16_to_yuv8(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb_float_to_yuv8(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);

// Decoders: to (height, width, 3) RGB, in double precision.
void yuv8_to_rgb_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void yuv8_to_rgb_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb);

// The light-level measurement's inputs (src/measure), the float decoder's
// values: the largest of each pixel's R'G'B' components, one float a pixel
// in C order, and R', G' and B' as three (height, width) planes.
void yuv8_to_peaks(const PackedFrame &frame, const ConvertOptions &options, float *peaks);
void yuv8_to_planes(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b);

// Unpacker: the codes as three full-width (height, width) planes; both pixels
// of a pair get the pair's Cb and Cr.
void unpack_2vuy(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr);

}  // namespace vidlane::convert
