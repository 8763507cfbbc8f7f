// The 2vuy kernels with SSE4.1 (with SSSE3's byte shuffle): yuv8.inc at this level's width.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/prefetch.h"
#include "convert/x86/streaming.h"
#include "convert/x86/yuv8_common.h"
#include "convert/yuv8.h"

namespace vidlane::convert {
namespace {

using namespace simd;
using namespace yuv8;

#include "convert/x86/sse41.inc"
#include "convert/x86/normalise.inc"
#include "convert/x86/estimate.inc"
#include "convert/x86/yuv8.inc"

}  // namespace

// Packs 8-bit RGB into 2vuy by handing pack_frame the 2vuy layout, the scalar packer
// rgb_uint8_to_yuv8 and the vector loop built with the byte loader for these options.
void rgb_uint8_to_yuv8_sse41(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options,
                             std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_uint8_to_yuv8, pack_loop_for<Uint8Loader>(options));
}

// Takes the same path as the 8-bit packer, with the 16-bit loader in the vector loop.
void rgb_uint16_to_yuv8_sse41(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_uint16_to_yuv8, pack_loop_for<Uint16Loader>(options));
}

void rgb_float_to_yuv8_sse41(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_float_to_yuv8, pack_loop_for<FloatLoader>(options));
}

// Each decoder pairs the ShiftedCodes reader with a store for its output type, Uint16Store here
// and FloatStore below, and passes decode_frame the scalar decoder for the same output.
void yuv8_to_rgb_uint16_sse41(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(k2vuy, frame, options, rgb, yuv8_to_rgb_uint16, decode_loop_for<ShiftedCodes, Uint16Store>(options));
}

void yuv8_to_rgb_float_sse41(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(k2vuy, frame, options, rgb, yuv8_to_rgb_float, decode_loop_for<ShiftedCodes, FloatStore>(options));
}

// Takes no options and hands the frame and the three plane pointers straight to unpack_2vuy_frame.
void unpack_2vuy_sse41(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr) {
    unpack_2vuy_frame(frame, y, cb, cr);
}

}  // namespace vidlane::convert

#endif
