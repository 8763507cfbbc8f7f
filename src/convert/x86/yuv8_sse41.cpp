// unpack_2vuy with SSSE3 shuffles (the SSE4.1 level): 16 pixels a block.
// Per vector of 8 pixels, the 8 luma bytes then the 4 Cb bytes twice, and
// the 4 Cr bytes twice; 64-bit halves then gather each plane.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "convert/x86/kernels.h"
#include "convert/x86/prefetch.h"
#include "convert/x86/yuv8_common.h"

#if VL_X86
namespace vidlane::convert {
namespace {

VL_TARGET_SSE41 std::size_t unpack_blocks(const std::uint8_t *src, std::size_t pixels, std::uint8_t *y,
                                          std::uint8_t *cb, std::uint8_t *cr) {
    const __m128i luma_cb = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 0, 4, 4, 8, 8, 12, 12);
    const __m128i cr_cr = _mm_setr_epi8(2, 2, 6, 6, 10, 10, 14, 14, 2, 2, 6, 6, 10, 10, 14, 14);
    std::size_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        prefetch_ahead<32>(src + 2 * x);
        prefetch_ahead<16>(y + x);
        prefetch_ahead<16>(cb + x);
        prefetch_ahead<16>(cr + x);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x + 16));
        const __m128i a1 = _mm_shuffle_epi8(a, luma_cb), b1 = _mm_shuffle_epi8(b, luma_cb);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + x), _mm_unpacklo_epi64(a1, b1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cb + x), _mm_unpackhi_epi64(a1, b1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cr + x),
                         _mm_unpacklo_epi64(_mm_shuffle_epi8(a, cr_cr), _mm_shuffle_epi8(b, cr_cr)));
    }
    return x;
}

}  // namespace

void unpack_2vuy_sse41(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr) {
    yuv8::unpack_frame(frame, y, cb, cr, unpack_blocks);
}

}  // namespace vidlane::convert
#endif
