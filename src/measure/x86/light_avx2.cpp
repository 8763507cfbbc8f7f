// The light reducer with AVX2 (no FMA): eight pixels a register, in pixel
// order, so that pixel x of a line lands in sum lane x % 8 as in the scalar
// reducer; the tables are read with gathers. The pixels after the last whole
// eight of a chunk go to the scalar arithmetic.

#include "measure/x86/reducers.h"

#if VL_X86

#include <immintrin.h>

namespace vidlane::measure {
namespace {

#define VL_INLINE VL_TARGET_AVX2 inline __attribute__((always_inline))

struct Channels {
    __m256 r, g, b;
};

// Eight interleaved R'G'B' pixels into three registers of eight, in order.
VL_INLINE Channels deinterleave(const float *p) {
    // Halves: pixels 0-3 low, 4-7 high.
    const __m256 m0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 12), 1);
    const __m256 m1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4)), _mm_loadu_ps(p + 16), 1);
    const __m256 m2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 8)), _mm_loadu_ps(p + 20), 1);
    // m0: r0 g0 b0 r1, m1: g1 b1 r2 g2, m2: b2 r3 g3 b3 (per half)
    const __m256 rg = _mm256_shuffle_ps(m1, m2, _MM_SHUFFLE(2, 1, 3, 2));  // r2 g2 r3 g3
    const __m256 gb = _mm256_shuffle_ps(m0, m1, _MM_SHUFFLE(1, 0, 2, 1));  // g0 b0 g1 b1
    return {_mm256_shuffle_ps(m0, rg, _MM_SHUFFLE(2, 0, 3, 0)), _mm256_shuffle_ps(gb, rg, _MM_SHUFFLE(3, 1, 2, 0)),
            _mm256_shuffle_ps(gb, m2, _MM_SHUFFLE(3, 0, 3, 1))};
}

// The segments of eight indices, in lane order: two gathers of four 64-bit
// (value, slope) pairs, then the values and the slopes apart.
VL_INLINE void gather_segments(const Segment *table, __m256i i, __m256 mask, __m256 &value, __m256 &slope) {
    const auto *pairs = reinterpret_cast<const double *>(table);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d low_mask =
        _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(_mm256_castps_si256(mask))));
    const __m256d high_mask =
        _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(_mm256_castps_si256(mask), 1)));
    const __m256 a = _mm256_castpd_ps(_mm256_mask_i32gather_pd(zero, pairs, _mm256_castsi256_si128(i), low_mask, 8));
    const __m256 b =
        _mm256_castpd_ps(_mm256_mask_i32gather_pd(zero, pairs, _mm256_extracti128_si256(i, 1), high_mask, 8));
    // a: v0 s0 v1 s1 | v2 s2 v3 s3, b: v4 s4 v5 s5 | v6 s6 v7 s7
    const __m256 values = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));  // v0 v1 v4 v5 | v2 v3 v6 v7
    const __m256 slopes = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    value = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(values), _MM_SHUFFLE(3, 1, 2, 0)));
    slope = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(slopes), _MM_SHUFFLE(3, 1, 2, 0)));
}

VL_INLINE __m256 all_lanes() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }

VL_INLINE __m256 interpolate(const Segment *table, __m256 signal) {
    const __m256 x = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(signal, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)),
                                   _mm256_set1_ps(static_cast<float>(kSignalIntervals)));
    const __m256i i = _mm256_cvttps_epi32(x);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
    __m256 value, slope;
    gather_segments(table, i, all_lanes(), value, slope);
    return _mm256_add_ps(value, _mm256_mul_ps(f, slope));
}

VL_INLINE __m256 gain(const Segment *table, __m256 luminance) {
    const __m256 base = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kGainBaseBits)));
    const __m256 inside = _mm256_cmp_ps(luminance, base, _CMP_GE_OQ);
    const __m256i d = _mm256_sub_epi32(_mm256_castps_si256(_mm256_min_ps(luminance, _mm256_set1_ps(1.0f))),
                                       _mm256_castps_si256(base));
    const __m256i i = _mm256_and_si256(_mm256_srli_epi32(d, 16), _mm256_castps_si256(inside));
    const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(d, _mm256_set1_epi32(0xFFFF))),
                                   _mm256_set1_ps(1.0f / 65536.0f));
    __m256 value, slope;
    gather_segments(table, i, inside, value, slope);
    return _mm256_add_ps(value, _mm256_mul_ps(f, slope));
}

template <bool kHlg>
VL_TARGET_AVX2 void reduce(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model,
                           LineSums &sums) {
    const Segment *signal = model.signal.data();
    __m256 sum = _mm256_load_ps(sums.sum);
    __m256 max = _mm256_set1_ps(sums.max);
    const std::size_t whole = pixels / 8 * 8;
    for (std::size_t j = 0; j < whole; j += 8, rgb += 24) {
        const Channels c = deinterleave(rgb);
        __m256 light;
        if constexpr (kHlg) {
            const __m256 er = interpolate(signal, c.r), eg = interpolate(signal, c.g), eb = interpolate(signal, c.b);
            const __m256 ys = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(model.kr), er), _mm256_mul_ps(_mm256_set1_ps(model.kg), eg)),
                _mm256_mul_ps(_mm256_set1_ps(model.kb), eb));
            light = _mm256_mul_ps(gain(model.gain.data(), ys), _mm256_max_ps(_mm256_max_ps(er, eg), eb));
        } else {
            light = interpolate(signal, _mm256_max_ps(_mm256_max_ps(c.r, c.g), c.b));
        }
        sum = _mm256_add_ps(sum, light);
        max = _mm256_max_ps(light, max);
    }
    _mm256_store_ps(sums.sum, sum);
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, max);
    for (float lane : lanes) sums.max = lane > sums.max ? lane : sums.max;
    reduce_light(rgb, pixels - whole, first + whole, model, sums);
}

}  // namespace

VL_TARGET_AVX2 void reduce_light_avx2(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model,
                                      LineSums &sums) {
    if (model.transfer == Transfer::Hlg)
        reduce<true>(rgb, pixels, first, model, sums);
    else
        reduce<false>(rgb, pixels, first, model, sums);
}

}  // namespace vidlane::measure

#endif
