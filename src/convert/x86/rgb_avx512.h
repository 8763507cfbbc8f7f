#pragma once

// AVX-512 helpers of the R10l and R12L kernels (rgb10_avx512.cpp,
// rgb12_avx512.cpp): the packers' arithmetic on 16 samples at a time, in the
// scalar kernels' order of operations.

#include "convert/x86/avx512_intrinsics.h"

#include <cstdint>

#include "convert/colour.h"
#include "convert/isa.h"
#include "convert/layout.h"
#include "convert/rgb_formats.h"
#include "convert/x86/rgb_simd.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert::rgb_avx512 {

// A Quantiser's constants in vectors.
struct Quantise {
    __m512 shift, scale, offset, half, lo, hi;
};

VL_TARGET_AVX512 inline Quantise quantise_vectors(const CodeRanges &bits, const ConvertOptions &options) {
    const Quantiser q = rgb_formats::requantiser<float>(bits, options).quantise;
    return {_mm512_set1_ps(q.shift),
            _mm512_set1_ps(q.scale),
            _mm512_set1_ps(q.offset),
            _mm512_set1_ps(0.5f),
            _mm512_set1_ps(static_cast<float>(q.lo)),
            _mm512_set1_ps(static_cast<float>(q.hi))};
}

// ((v + shift)·scale + offset) + 0.5, truncated and clamped to lo..hi as
// truncate_clamped does it: NaN and values not above lo give lo (max
// returns its second operand for NaN), values from hi up give hi.
VL_TARGET_AVX512 inline __m512i quantise(__m512 v, const Quantise &q) {
    __m512 t = _mm512_add_ps(v, q.shift);
    t = _mm512_mul_ps(t, q.scale);
    t = _mm512_add_ps(t, q.offset);
    t = _mm512_add_ps(t, q.half);
    t = _mm512_max_ps(t, q.lo);
    t = _mm512_min_ps(t, q.hi);
    return _mm512_cvttps_epi32(t);
}

// A uint16 Normaliser's constants: (v − black) / scale in single precision,
// or (v − black)·r where a factor r gives the same codes
// (rgb_tables::rgb10_reciprocal): `factor` is the scale or r.
struct Normalise {
    __m512i black;
    __m512 factor;
};

VL_TARGET_AVX512 inline Normalise normalise_vectors(const ConvertOptions &options, float reciprocal) {
    const CodeRange &range = kBits16.pick(options.input_narrow_range);
    return {_mm512_set1_epi32(range.black),
            _mm512_set1_ps(reciprocal != 0.0f ? reciprocal : static_cast<float>(range.scale()))};
}

// The codes of 16 uint16 samples, when the ranges differ.
template <bool ByReciprocal>
VL_TARGET_AVX512 inline __m512i requantise(const std::uint16_t *v, const Normalise &n, const Quantise &q) {
    const __m512i samples = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(v)));
    const __m512 a = _mm512_cvtepi32_ps(_mm512_sub_epi32(samples, n.black));
    return quantise(ByReciprocal ? _mm512_mul_ps(a, n.factor) : _mm512_div_ps(a, n.factor), q);
}

// The codes of 16 float samples.
VL_TARGET_AVX512 inline __m512i requantise(const float *v, const Quantise &q) {
    return quantise(_mm512_loadu_ps(v), q);
}

// The low 16 bits of the 32 lanes of a and b, in order.
inline constexpr auto kLowWords = rgb_simd::lanes<std::uint16_t, 32>([](int i) { return 2 * i; });

VL_TARGET_AVX512 inline __m512i low_words(__m512i a, __m512i b) {
    return _mm512_permutex2var_epi16(a, _mm512_loadu_si512(kLowWords.data()), b);
}

// The uint16 values of 32 codes (words) when the ranges differ, from the
// split form of the table (rgb_tables::SplitValues) with LowBits low bits,
// held in registers: tables of 32 entries for 5 low bits, of 64 for 6.
template <int LowBits>
class SplitLookup {
    static_assert(LowBits == 5 || LowBits == 6);

public:
    VL_TARGET_AVX512 explicit SplitLookup(const rgb_tables::SplitValues &v)
        : low_mask_(_mm512_set1_epi16((1 << LowBits) - 1)),
          divisor_(_mm512_set1_epi16(static_cast<short>(v.divisor))),
          one_(_mm512_set1_epi16(1)) {
        load(high_plus_, v.high_plus);
        load(high_minus_, v.high_minus);
        load(high_rest_, v.high_rest);
        load(low_, v.low);
        load(low_rest_, v.low_rest);
    }

    VL_TARGET_AVX512 __m512i operator()(__m512i codes) const {
        const __m512i h = _mm512_srli_epi16(codes, LowBits), l = _mm512_and_si512(codes, low_mask_);
        const __m512i rests = _mm512_add_epi16(at(high_rest_, h), at(low_rest_, l));
        const __mmask32 carry = _mm512_cmpge_epu16_mask(rests, divisor_);
        __m512i sum = _mm512_adds_epu16(at(high_plus_, h), at(low_, l));
        sum = _mm512_mask_adds_epu16(sum, carry, sum, one_);
        return _mm512_subs_epu16(sum, at(high_minus_, h));
    }

private:
    VL_TARGET_AVX512 static void load(__m512i (&to)[2], const std::uint16_t (&from)[64]) {
        to[0] = _mm512_loadu_si512(from);
        to[1] = _mm512_loadu_si512(from + 32);
    }
    VL_TARGET_AVX512 static __m512i at(const __m512i (&table)[2], __m512i index) {
        if constexpr (LowBits == 6) return _mm512_permutex2var_epi16(table[0], index, table[1]);
        return _mm512_permutexvar_epi16(index, table[0]);
    }

    __m512i low_mask_, divisor_, one_;
    __m512i high_plus_[2], high_minus_[2], high_rest_[2], low_[2], low_rest_[2];
};

}  // namespace vidlane::convert::rgb_avx512
