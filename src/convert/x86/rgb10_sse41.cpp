// The R10l kernels with SSE4.1 (with SSSE3's byte shuffle): rgb.inc at this level's width, with the
// layout of rgb10_lane128.inc.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

#include "convert/rgb10.h"
#include "convert/rgb_formats.h"
#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace simd;

#include "convert/x86/sse41.inc"
#include "convert/x86/rgb10_lane128.inc"
#include "convert/x86/rgb.inc"

}  // namespace

// Packs 16-bit RGB samples into R10l at SSE4.1 width, handing pack_frame the scalar
// rgb_uint16_to_rgb10 together with the vector loop chosen from the options.
void rgb_uint16_to_rgb10_sse41(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                               std::uint8_t *out) {
    pack_frame(kFormat, rgb, size, options, out, rgb_uint16_to_rgb10, uint16_pack_loop(options));
}

void rgb_float_to_rgb10_sse41(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    // Float input always uses pack_loop<FloatCodes, float>, whatever the options.
    pack_frame(kFormat, rgb, size, options, out, rgb_float_to_rgb10, pack_loop<FloatCodes, float>);
}

void rgb10_to_uint16_sse41(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    // uint16_decode_loop chooses the decode loop from the options at call time; rgb10_to_uint16 is
    // the scalar counterpart passed alongside it.
    decode_frame(kFormat, frame, options, rgb, rgb10_to_uint16, uint16_decode_loop(options));
}

void rgb10_to_float_sse41(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    // Each decoded code becomes a float through decode_loop<ToFloat>.
    decode_frame(kFormat, frame, options, rgb, rgb10_to_float, decode_loop<ToFloat>);
}

void unpack_rgb10_sse41(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    // Splits the frame into three 16-bit channel buffers; with no ConvertOptions taken, the result
    // depends on the frame alone.
    unpack_frame(kFormat, frame, r, g, b, unpack_rgb10, unpack_loop);
}

}  // namespace vidlane::convert

#endif
