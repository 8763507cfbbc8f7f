// The v210 unpacker with AVX-512 VBMI byte permutes: every 16-bit lane of a
// plane picks the two bytes that hold its sample straight from the block's
// 128 bytes, then one shift and one mask leave the code. Blocks of 48 pixels;
// the ragged end of each line goes to the scalar code.

#include "convert/x86/kernels.h"

#if VL_X86

// GCC 12 warns of the deliberately undefined registers inside its own
// AVX-512 intrinsics (_mm512_undefined_*, its bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "convert/x86/yuv10_lanes.h"
#include "convert/yuv10.h"

namespace vidlane::convert {
namespace {

using namespace v210;

#define VL_INLINE VL_TARGET_AVX512ICL inline __attribute__((always_inline))

#include "convert/x86/yuv10_frames.h"

// For the 32 pixels from `First` on: the bytes of each pixel's sample (its
// low byte, the next one) and the shift that brings it down. Pixels past the
// block (from 48 on) read bytes that are not theirs and are not stored.
template <int (*Sample)(int), int First>
struct Bytes {
    static constexpr auto index =
        table<std::uint8_t, 64>([](int b) { return (byte_of(Sample(First + b / 2)) + b % 2) % 128; });
    static constexpr auto shift = table<std::int16_t, 32>([](int i) { return byte_shift_of(Sample(First + i)); });
};

// A sample of each of the 32 pixels from `First` on (48 pixels a block).
template <int (*Sample)(int), int First>
VL_INLINE __m512i samples(__m512i w0, __m512i w1) {
    using T = Bytes<Sample, First>;
    const __m512i index = _mm512_load_si512(T::index.data());
    const __m512i shift = _mm512_load_si512(T::shift.data());
    const __m512i windows = _mm512_permutex2var_epi8(w0, index, w1);
    return _mm512_and_si512(_mm512_srlv_epi16(windows, shift), _mm512_set1_epi16(0x3FF));
}

template <int (*Sample)(int)>
VL_INLINE void store_plane(__m512i w0, __m512i w1, std::uint16_t *dst) {
    _mm512_storeu_si512(dst, samples<Sample, 0>(w0, w1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), _mm512_castsi512_si256(samples<Sample, 32>(w0, w1)));
}

struct UnpackBlock {
    std::uint16_t *y, *cb, *cr;

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const {
        const __m512i w0 = _mm512_loadu_si512(src), w1 = _mm512_loadu_si512(src + 64);
        store_plane<luma_sample>(w0, w1, y + first);
        store_plane<cb_sample>(w0, w1, cb + first);
        store_plane<cr_sample>(w0, w1, cr + first);
    }
};

}  // namespace

VL_TARGET_AVX512ICL void unpack_v210_avx512icl(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb,
                                               std::uint16_t *cr) {
    for_each_block(frame, UnpackBlock{y, cb, cr},
                   [&](std::size_t l, std::size_t p) { unpack_v210_tail(frame, y, cb, cr, l, p); });
}

}  // namespace vidlane::convert

#endif
