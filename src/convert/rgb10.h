#pragma once

// 'R10l': 10-bit RGB, one little-endian 32-bit word a pixel with R in bits
// 22-31, G in 12-21 and B in 2-11; bits 0-1 are written 0 and ignored on
// reading. A line is width × 4 bytes.

#include <cstdint>

#include "convert/layout.h"

namespace vidlane::convert {

void rgb_uint16_to_rgb10(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb_float_to_rgb10(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb10_to_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb10_to_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb10(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);

// What light levels are measured from (src/measure reads frames through
// them; they are not converters of the module), with the arithmetic of
// rgb10_to_float: the largest of each pixel's R', G' and B', one float a
// pixel in C order, and R', G' and B' as three (height, width) planes.
void rgb10_to_peaks(const PackedFrame &frame, const ConvertOptions &options, float *peaks);
void rgb10_to_planes(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b);

}  // namespace vidlane::convert
