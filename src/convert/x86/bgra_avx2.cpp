// rgb_to_bgra with AVX2: 32 pixels a block, the frame as one run. Each
// 128-bit lane takes its 4 pixels' 12 bytes from an unaligned load (a
// permute of dwords), then reorders them and adds the alpha byte.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "convert/x86/bgra_frame.h"
#include "convert/x86/kernels.h"
#include "convert/x86/prefetch.h"

#if VL_X86
namespace vidlane::convert {
namespace {

VL_TARGET_AVX2 std::size_t bgra_blocks(const std::uint8_t *src, std::size_t pixels, std::uint8_t *dst) {
    const __m256i order =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1));
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    // The last 8 pixels from the block's last 32 bytes, so no load passes
    // the block's end.
    const __m256i last_lanes = _mm256_setr_epi32(2, 3, 4, 0, 5, 6, 7, 0);
    std::size_t x = 0;
    for (; x + 32 <= pixels; x += 32) {
        const std::uint8_t *s = src + 3 * x;
        prefetch_ahead<96>(s);
        prefetch_ahead<128>(dst + 4 * x);
        for (int q = 0; q < 4; ++q) {
            const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q < 3 ? s + 24 * q : s + 64));
            const __m256i bytes = _mm256_permutevar8x32_epi32(loaded, q < 3 ? lanes : last_lanes);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 4 * x + 32 * q),
                                _mm256_or_si256(_mm256_shuffle_epi8(bytes, order), alpha));
        }
    }
    return x;
}

}  // namespace

void rgb_to_bgra_avx2(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *bgra) {
    bgra_frame(rgb, size, options, bgra, bgra_blocks);
}

}  // namespace vidlane::convert
#endif
