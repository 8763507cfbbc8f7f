// rgb_to_bgra with SSSE3 shuffles (the SSE4.1 level): 16 pixels a block, the
// frame as one run; each vector takes 4 pixels' 12 bytes from an unaligned
// load, reorders them and adds the alpha byte.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "convert/x86/bgra_frame.h"
#include "convert/x86/kernels.h"
#include "convert/x86/prefetch.h"

#if VL_X86
namespace vidlane::convert {
namespace {

VL_TARGET_SSE41 std::size_t bgra_blocks(const std::uint8_t *src, std::size_t pixels, std::uint8_t *dst) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    // The last 4 pixels from the block's last 16 bytes, so no load passes
    // the block's end.
    const __m128i last_order = _mm_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        const std::uint8_t *s = src + 3 * x;
        prefetch_ahead<48>(s);
        prefetch_ahead<64>(dst + 4 * x);
        for (int q = 0; q < 4; ++q) {
            const __m128i bytes =
                q < 3 ? _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 12 * q)), order)
                      : _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32)), last_order);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4 * x + 16 * q), _mm_or_si128(bytes, alpha));
        }
    }
    return x;
}

}  // namespace

void rgb_to_bgra_sse41(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *bgra) {
    bgra_frame(rgb, size, options, bgra, bgra_blocks);
}

}  // namespace vidlane::convert
#endif
