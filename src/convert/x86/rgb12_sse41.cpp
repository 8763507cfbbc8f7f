// The R12L kernels with SSE4.1 (with SSSE3's byte shuffle): rgb.inc at this
// level's width, with the layout of rgb12_lane128.inc; a block is one group.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

#include "convert/rgb12.h"
#include "convert/rgb_formats.h"
#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace simd;

#include "convert/x86/sse41.inc"

VL_INLINE VI pack12(VI v) { return v; }

template <std::size_t N>
VL_INLINE void store_prefix(std::uint8_t *p, VI v) {
    static_assert(N == 12);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    _mm_storeu_si32(p + 8, _mm_srli_si128(v, 8));
}

// A block's last run of 12 bytes from 4 bytes before it, so that no load
// passes the block's end.
template <bool Last>
constexpr int kRun12At(int) {
    return Last ? 4 : 0;
}

template <bool Last>
VL_INLINE VI run12(const std::uint8_t *p) {
    return loadu(p - kRun12At<Last>(0));
}

constexpr int kGroupAt(int k) { return k == 2 ? 4 : 0; }

VL_INLINE VI group12(const std::uint8_t *p, int k) { return loadu(p + 12 * k - kGroupAt(k)); }

#include "convert/x86/rgb12_lane128.inc"
#include "convert/x86/rgb.inc"

}  // namespace

void rgb_uint16_to_rgb12_sse41(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                               std::uint8_t *out) {
    pack_frame(kFormat, rgb, size, options, out, rgb_uint16_to_rgb12, uint16_pack_loop(options));
}

void rgb_float_to_rgb12_sse41(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(kFormat, rgb, size, options, out, rgb_float_to_rgb12, pack_loop<FloatCodes, float>);
}

void rgb12_to_uint16_sse41(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(kFormat, frame, options, rgb, rgb12_to_uint16, uint16_decode_loop(options));
}

void rgb12_to_float_sse41(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(kFormat, frame, options, rgb, rgb12_to_float, decode_loop<ToFloat>);
}

void unpack_rgb12_sse41(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    unpack_frame(kFormat, frame, r, g, b, unpack_rgb12, unpack_loop);
}

}  // namespace vidlane::convert

#endif
