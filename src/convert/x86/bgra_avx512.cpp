// rgb_to_bgra with AVX-512 (F, BW): 64 pixels a block, the frame as one run.
// Each 128-bit lane of an output vector takes its 4 pixels' 12 bytes from
// the three input vectors (a permute of dwords), then reorders them and adds
// the alpha byte.

#include "convert/x86/avx512_intrinsics.h"

#include <cstddef>
#include <cstdint>

#include "convert/x86/bgra_frame.h"
#include "convert/x86/kernels.h"
#include "convert/x86/prefetch.h"

#if VL_X86
namespace vidlane::convert {
namespace {

// Dword indices: lane i of 4 gets dwords first + 3i .. first + 3i + 2.
#define VL_RGB_LANES(first)                                                                                            \
    _mm512_setr_epi32((first) + 0, (first) + 1, (first) + 2, 0, (first) + 3, (first) + 4, (first) + 5, 0, (first) + 6, \
                      (first) + 7, (first) + 8, 0, (first) + 9, (first) + 10, (first) + 11, 0)

VL_TARGET_AVX512 std::size_t bgra_blocks(const std::uint8_t *src, std::size_t pixels, std::uint8_t *dst) {
    const __m512i order = _mm512_broadcast_i32x4(_mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1));
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    // pixels 0..15 in dwords 0..11 of a; 16..31 in 12..23 of a, b; 32..47 in
    // 8..19 of b, c (24..35 of the block); 48..63 in 4..15 of c.
    const __m512i lanes0 = VL_RGB_LANES(0), lanes1 = VL_RGB_LANES(12), lanes2 = VL_RGB_LANES(8),
                  lanes3 = VL_RGB_LANES(4);
    std::size_t x = 0;
    for (; x + 64 <= pixels; x += 64) {
        const std::uint8_t *s = src + 3 * x;
        prefetch_ahead<192>(s);
        prefetch_ahead<256>(dst + 4 * x);
        const __m512i a = _mm512_loadu_si512(s), b = _mm512_loadu_si512(s + 64), c = _mm512_loadu_si512(s + 128);
        const __m512i quarters[4] = {_mm512_permutexvar_epi32(lanes0, a), _mm512_permutex2var_epi32(a, lanes1, b),
                                     _mm512_permutex2var_epi32(b, lanes2, c), _mm512_permutexvar_epi32(lanes3, c)};
        for (int q = 0; q < 4; ++q) {
            _mm512_storeu_si512(dst + 4 * x + 64 * q, _mm512_or_si512(_mm512_shuffle_epi8(quarters[q], order), alpha));
        }
    }
    return x;
}

#undef VL_RGB_LANES

}  // namespace

void rgb_to_bgra_avx512(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *bgra) {
    bgra_frame(rgb, size, options, bgra, bgra_blocks);
}

}  // namespace vidlane::convert
#endif
