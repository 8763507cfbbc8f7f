// The light reducers with AVX2 (no FMA): eight pixels a register, in pixel
// order, so that pixel x of a line lands in sum lane x % 8 as in the scalar
// reducers, with the scalar arithmetic of light.cpp operation by operation.
// The coefficients of a pixel's piece are picked from the registers that
// hold one power of every piece (a permute by the piece's index), so nothing
// is read from memory per pixel. The pixels after the last whole eight of a
// chunk go to the scalar reducers.

#include "measure/x86/reducers.h"

#if VL_X86

#include <immintrin.h>

#include <algorithm>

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

// The coefficients of the pieces in registers, one power each.
struct PieceRegisters {
    __m256 c[kDegree + 1];

    VL_INLINE explicit PieceRegisters(const Pieces &p) {
        for (int k = 0; k <= kDegree; ++k) c[k] = _mm256_load_ps(p.c[k]);
    }
};

// estrin() of light.cpp, lane by lane.
VL_INLINE __m256 estrin(__m256 c0, __m256 c1, __m256 c2, __m256 c3, __m256 c4, __m256 x) {
    const __m256 x2 = _mm256_mul_ps(x, x);
    return _mm256_add_ps(
        _mm256_add_ps(c0, _mm256_mul_ps(c1, x)),
        _mm256_mul_ps(x2, _mm256_add_ps(_mm256_add_ps(c2, _mm256_mul_ps(c3, x)), _mm256_mul_ps(x2, c4))));
}

VL_INLINE __m256 estrin(const Polynomial &p, __m256 x) {
    return estrin(_mm256_set1_ps(p.c[0]), _mm256_set1_ps(p.c[1]), _mm256_set1_ps(p.c[2]), _mm256_set1_ps(p.c[3]),
                  _mm256_set1_ps(p.c[4]), x);
}

// piece_value, lane by lane.
VL_INLINE __m256 piece_value(const PieceRegisters &p, __m256 signal) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 x = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(signal, zero), _mm256_set1_ps(0.99999994f)),
                                   _mm256_set1_ps(static_cast<float>(kSegments)));
    const __m256i i = _mm256_cvttps_epi32(x);
    const __m256 t = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
    return _mm256_max_ps(estrin(_mm256_permutevar8x32_ps(p.c[0], i), _mm256_permutevar8x32_ps(p.c[1], i),
                                _mm256_permutevar8x32_ps(p.c[2], i), _mm256_permutevar8x32_ps(p.c[3], i),
                                _mm256_permutevar8x32_ps(p.c[4], i), t),
                         zero);
}

// hlg_display_light, lane by lane, in two steps: the scene luminance (and
// the largest component), then the light. A reducer runs the first on a run
// of pixels before the second, so that more pixels' chains of dependent
// operations are in flight at once.
struct SceneLight {
    __m256 luminance, largest;
};

VL_INLINE SceneLight scene_light(const LightModel &m, __m256 er, __m256 eg, __m256 eb) {
    return {
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m.kr), er), _mm256_mul_ps(_mm256_set1_ps(m.kg), eg)),
                      _mm256_mul_ps(_mm256_set1_ps(m.kb), eb)),
        _mm256_max_ps(_mm256_max_ps(er, eg), eb)};
}

VL_INLINE __m256 display_light(const LightModel &m, SceneLight s) {
    const __m256 normal = _mm256_cmp_ps(s.luminance, _mm256_set1_ps(1.17549435e-38f), _CMP_GE_OQ);
    const __m256i bits = _mm256_castps_si256(s.luminance);
    const __m256 exponent = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)));
    const __m256 u =
        _mm256_sub_ps(_mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)),
                                                          _mm256_set1_epi32(0x3F800000))),
                      _mm256_set1_ps(1.0f));
    const __m256 y = _mm256_mul_ps(_mm256_add_ps(exponent, estrin(m.log2, u)), _mm256_set1_ps(0.2f));
    const __m256 whole = _mm256_round_ps(y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256 q = estrin(m.exp2, _mm256_sub_ps(y, whole));
    const __m256 gain = _mm256_castsi256_ps(
        _mm256_add_epi32(_mm256_castps_si256(q), _mm256_slli_epi32(_mm256_cvttps_epi32(whole), 23)));
    const __m256 light = _mm256_mul_ps(_mm256_mul_ps(gain, s.largest), _mm256_set1_ps(static_cast<float>(kHlgPeak)));
    return _mm256_and_ps(light, normal);
}

// The sums of a reducer in registers while it runs.
struct Sums {
    __m256 sum, max;

    VL_INLINE explicit Sums(const LineSums &s) : sum(_mm256_load_ps(s.sum)), max(_mm256_set1_ps(s.max)) {}

    VL_INLINE void add(__m256 light, __m256 largest) {
        sum = _mm256_add_ps(sum, light);
        max = _mm256_max_ps(largest, max);
    }

    VL_INLINE void store(LineSums &s) const {
        _mm256_store_ps(s.sum, sum);
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, max);
        for (float lane : lanes) s.max = lane > s.max ? lane : s.max;
    }
};

// The HLG light of `whole` pixels (a multiple of 8) into the sums, the
// channels of pixels j .. j + 7 from channels(j): the scene light of a run
// of pixels first, then their display light.
template <typename Load>
VL_INLINE void reduce_hlg(std::size_t whole, const LightModel &model, Load channels, Sums &s) {
    const PieceRegisters p(model.signal);
    constexpr std::size_t kRun = 256;
    alignas(32) SceneLight scene[kRun / 8];
    for (std::size_t run = 0; run < whole; run += kRun) {
        const std::size_t end = std::min(whole, run + kRun);
        for (std::size_t j = run; j < end; j += 8) {
            const Channels c = channels(j);
            scene[(j - run) / 8] = scene_light(model, piece_value(p, c.r), piece_value(p, c.g), piece_value(p, c.b));
        }
        for (std::size_t j = run; j < end; j += 8) {
            const __m256 light = display_light(model, scene[(j - run) / 8]);
            s.add(light, light);
        }
    }
}

// The channels of eight pixels from interleaved R'G'B' and from planes.
struct Interleaved {
    const float *rgb;
    VL_INLINE Channels operator()(std::size_t j) const { return deinterleave(rgb + 3 * j); }
};

struct Planar {
    const float *r, *g, *b;
    VL_INLINE Channels operator()(std::size_t j) const {
        return {_mm256_loadu_ps(r + j), _mm256_loadu_ps(g + j), _mm256_loadu_ps(b + j)};
    }
};

}  // namespace

VL_TARGET_AVX2 void reduce_peaks_avx2(const float *peaks, std::size_t pixels, std::size_t first,
                                      const LightModel &model, LineSums &sums) {
    const PieceRegisters p(model.signal);
    Sums s(sums);
    const std::size_t whole = pixels / 8 * 8;
    for (std::size_t j = 0; j < whole; j += 8) {
        const __m256 peak = _mm256_loadu_ps(peaks + j);
        s.add(piece_value(p, peak), peak);
    }
    s.store(sums);
    reduce_peaks(peaks + whole, pixels - whole, first + whole, model, sums);
}

VL_TARGET_AVX2 void reduce_planes_avx2(const float *r, const float *g, const float *b, std::size_t pixels,
                                       std::size_t first, const LightModel &model, LineSums &sums) {
    Sums s(sums);
    const std::size_t whole = pixels / 8 * 8;
    reduce_hlg(whole, model, Planar{r, g, b}, s);
    s.store(sums);
    reduce_planes(r + whole, g + whole, b + whole, pixels - whole, first + whole, model, sums);
}

VL_TARGET_AVX2 void reduce_rgb_avx2(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model,
                                    LineSums &sums) {
    Sums s(sums);
    const std::size_t whole = pixels / 8 * 8;
    if (model.transfer == Transfer::Hlg) {
        reduce_hlg(whole, model, Interleaved{rgb}, s);
    } else {
        const PieceRegisters p(model.signal);
        for (std::size_t j = 0; j < whole; j += 8) {
            const Channels c = deinterleave(rgb + 3 * j);
            const __m256 peak = _mm256_max_ps(_mm256_max_ps(c.r, c.g), c.b);
            s.add(piece_value(p, peak), peak);
        }
    }
    s.store(sums);
    reduce_rgb(rgb + 3 * whole, pixels - whole, first + whole, model, sums);
}

}  // namespace vidlane::measure

#endif
