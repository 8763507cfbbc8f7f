/*
 * Declares, only where VL_X86 is set, the x86 vector kernels, each with the signature of the
 * scalar kernel it stands in for, the shapes that frames.h names for the converter table. Packers
 * read interleaved (height, width, 3) samples and write packed lines; decoders read a PackedFrame
 * and write three values a pixel. Unpackers copy codes into three planes without options, and the
 * peaks and planes kernels serve the light-level measurement. frames.h gives the shared frame
 * walk, and bgra_frame.h gives the one-run walk used by BGRA at SSE4.1 and AVX-512.
 */
#pragma once

// The faster kernels of the converters, one source file per level and
// format in this folder, the arithmetic of each format written once in its
// <format>.inc (converters.h says how a kernel is added and names each in
// its converter's row). Every one gives the bytes of its scalar kernel for
// every input.

#include <cstdint>

#include "convert/isa.h"
#include "convert/layout.h"

#if VL_X86
namespace vidlane::convert {

// BGRA (bgra_<level>.cpp)
void rgb_to_bgra_sse41(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *bgra);
// Through pack_frame, the frame is one run only when the width is a multiple of kBgra's group
// pixels; otherwise each line is a run, and its tail goes to rgb_to_bgra.
void rgb_to_bgra_avx2(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *bgra);
// Takes width × height pixels as one run, 64 a block; for 100 pixels, 64 are converted by vector
// and 36 go to rgb_to_bgra as a frame of one line.
void rgb_to_bgra_avx512(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *bgra);

// 2vuy (yuv8_<level>.cpp)
void rgb_uint8_to_yuv8_sse41(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
// For integer samples, a YCbCr packer's codes can be estimated in one step (estimates.h). A block
// falls back to the scalar steps where an estimate lies less than twice the margin above an
// integer; 2vuy's margin is set in yuv8_common.h.
void rgb_uint16_to_yuv8_sse41(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out);
void rgb_float_to_yuv8_sse41(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
// A decoder's frame is one run when row_bytes equals the layout's line size and the width is whole
// groups, so blocks may cross line ends; padded rows are decoded line by line, each tail by the
// scalar decoder.
void yuv8_to_rgb_uint16_sse41(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void yuv8_to_rgb_float_sse41(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
// Takes no options, because codes are copied into the three uint8 planes as stored, with no range
// or matrix applied.
void unpack_2vuy_sse41(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr);
void rgb_uint8_to_yuv8_avx2(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb_uint16_to_yuv8_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                             std::uint8_t *out);
void rgb_float_to_yuv8_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void yuv8_to_rgb_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void yuv8_to_rgb_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
// In this header only the AVX2 level declares peaks and planes kernels, for 2vuy, v210, R10l and
// R12L; decode_frame serves peaks with one value a pixel instead of three.
void yuv8_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks);
// decode_planes in frames.h fits this signature: it walks like unpack_frame and passes the options
// to both the vector loop and the scalar tail.
void yuv8_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b);
void unpack_2vuy_avx2(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr);

void rgb_uint8_to_yuv8_avx512(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out);
void rgb_uint16_to_yuv8_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                               std::uint8_t *out);
void rgb_float_to_yuv8_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void yuv8_to_rgb_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void yuv8_to_rgb_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_2vuy_avx512(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr);
// The avx512icl level declares only these two integer-sample 2vuy packers and
// unpack_v210_avx512icl.
void rgb_uint8_to_yuv8_avx512icl(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options,
                                 std::uint8_t *out);
void rgb_uint16_to_yuv8_avx512icl(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                  std::uint8_t *out);

// v210 (yuv10_<level>.cpp)
void rgb_uint16_to_yuv10_sse41(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                               std::uint8_t *out);
// The v210 packers take uint16 or float samples; none here takes uint8.
void rgb_float_to_yuv10_sse41(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void yuv10_to_rgb_uint16_sse41(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void yuv10_to_rgb_float_sse41(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_v210_sse41(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr);
// v210_pack_estimates builds the uint16 estimates from the options' v210 encoding and the 16-bit
// input range, with margin 1e-3.
void rgb_uint16_to_yuv10_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out);
void rgb_float_to_yuv10_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void yuv10_to_rgb_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void yuv10_to_rgb_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_v210_avx2(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr);
void yuv10_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks);
void yuv10_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b);
void rgb_uint16_to_yuv10_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                std::uint8_t *out);
void rgb_float_to_yuv10_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void yuv10_to_rgb_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void yuv10_to_rgb_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_v210_avx512(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr);
void unpack_v210_avx512icl(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr);

// R10l (rgb10_<level>.cpp)
void rgb_uint16_to_rgb10_sse41(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                               std::uint8_t *out);
// R10l kernels must reproduce rgb10.h's layout byte for byte: a line is width × 4 bytes with no
// group padding, and bits 0-1 of each word are written 0.
void rgb_float_to_rgb10_sse41(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb10_to_uint16_sse41(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb10_to_float_sse41(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb10_sse41(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);
void rgb_uint16_to_rgb10_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out);
void rgb_float_to_rgb10_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb10_to_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb10_to_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb10_avx2(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);
// Decodes only the largest of the three codes, so codes (100, 700, 300) give the decoded value of
// 700.
void rgb10_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks);
void rgb10_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b);
void rgb_uint16_to_rgb10_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                std::uint8_t *out);
void rgb_float_to_rgb10_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb10_to_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb10_to_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb10_avx512(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);

// R12L (rgb12_<level>.cpp)
void rgb_uint16_to_rgb12_sse41(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                               std::uint8_t *out);
// With equal input and output ranges, uint16 samples keep their top 12 bits (shift 16 − 12 = 4, so
// 0xABCD → 0xABC); otherwise samples are requantised to 0..max_code. Padding pixels are written 0.
void rgb_float_to_rgb12_sse41(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
// With equal ranges a code comes back shifted up by 4 with low bits 0 (0xABC → 0xABC0); otherwise
// it is rescaled in double precision.
void rgb12_to_uint16_sse41(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb12_to_float_sse41(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb12_sse41(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);
void rgb_uint16_to_rgb12_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out);
void rgb_float_to_rgb12_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb12_to_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb12_to_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
void unpack_rgb12_avx2(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);
void rgb12_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks);
void rgb12_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b);
void rgb_uint16_to_rgb12_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                std::uint8_t *out);
void rgb_float_to_rgb12_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
void rgb12_to_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb);
void rgb12_to_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb);
// Copies R12L's twelve-bit codes into three uint16 planes; pixels past the width in the last group
// are not written.
void unpack_rgb12_avx512(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b);

}  // namespace vidlane::convert
#endif
