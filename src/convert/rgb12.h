#pragma once

// 'R12L': 12-bit RGB in groups of eight pixels in 36 bytes. The 24 samples of
// a group (R0, G0, B0, R1, ... B7) form one continuous bit stream, least
// significant bit first: sample i holds bits 12i .. 12i + 11 of the group,
// bit n being bit n mod 8 of byte n div 8. Lines are whole groups,
// ((width + 7) / 8) × 36 bytes; pixels past the width are written as 0.

#include <cstdint>

#include "convert/layout.h"

namespace vidlane::convert {

void rgb_uint16_to_rgb12(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb_float_to_rgb12(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb12_to_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb12_to_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb12(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);

// What light levels are measured from (src/measure reads frames through
// them; they are not converters of the module), with the arithmetic of
// rgb12_to_float: the largest of each pixel's R', G' and B', one float a
// pixel in C order, and R', G' and B' as three (height, width) planes.
void rgb12_to_peaks(const PackedFrame &frame, const ConvertOptions &options, float *peaks);
void rgb12_to_planes(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b);

}  // namespace vidlane::convert
