#pragma once

// The faster kernels of the converters, one source file per level and
// format in this folder (isa.h says how they are written; converters.h names
// each in its converter's row). Every one gives the bytes of its scalar
// kernel for every input.

#include <cstdint>

#include "convert/isa.h"
#include "convert/layout.h"

#if VL_X86
namespace vidlane::convert {

// R10l (rgb10_<level>.cpp)
void rgb_uint16_to_rgb10_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out);
void rgb_float_to_rgb10_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb10_to_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb10_to_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb10_avx2(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);
void rgb_uint16_to_rgb10_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                std::uint8_t *out);
void rgb_float_to_rgb10_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb10_to_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb10_to_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb10_avx512(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);

// R12L (rgb12_<level>.cpp)
void rgb_uint16_to_rgb12_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out);
void rgb_float_to_rgb12_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb12_to_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb12_to_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb12_avx2(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);
void rgb_uint16_to_rgb12_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                std::uint8_t *out);
void rgb_float_to_rgb12_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb12_to_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb12_to_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb12_avx512(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);

}  // namespace vidlane::convert
#endif
