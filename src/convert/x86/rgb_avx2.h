#pragma once

// AVX2 helpers of the R10l and R12L kernels (rgb10_avx2.cpp,
// rgb12_avx2.cpp): the packers' arithmetic on 8 samples at a time, in the
// scalar kernels' order of operations.

#include <immintrin.h>

#include <cstdint>

#include "convert/colour.h"
#include "convert/isa.h"
#include "convert/layout.h"
#include "convert/rgb_formats.h"

namespace vidlane::convert::rgb_avx2 {

// A Quantiser's constants in vectors.
struct Quantise {
    __m256 shift, scale, offset, half, lo, hi;
};

VL_TARGET_AVX2 inline Quantise quantise_vectors(const CodeRanges &bits, const ConvertOptions &options) {
    const Quantiser q = rgb_formats::requantiser<float>(bits, options).quantise;
    return {_mm256_set1_ps(q.shift),
            _mm256_set1_ps(q.scale),
            _mm256_set1_ps(q.offset),
            _mm256_set1_ps(0.5f),
            _mm256_set1_ps(static_cast<float>(q.lo)),
            _mm256_set1_ps(static_cast<float>(q.hi))};
}

// ((v + shift)·scale + offset) + 0.5, truncated and clamped to lo..hi as
// truncate_clamped does it: NaN and values not above lo give lo (max
// returns its second operand for NaN), values from hi up give hi.
VL_TARGET_AVX2 inline __m256i quantise(__m256 v, const Quantise &q) {
    __m256 t = _mm256_add_ps(v, q.shift);
    t = _mm256_mul_ps(t, q.scale);
    t = _mm256_add_ps(t, q.offset);
    t = _mm256_add_ps(t, q.half);
    t = _mm256_max_ps(t, q.lo);
    t = _mm256_min_ps(t, q.hi);
    return _mm256_cvttps_epi32(t);
}

// A uint16 Normaliser's constants: (v − black) / scale in single precision,
// or (v − black)·r where a factor r gives the same codes
// (rgb_tables::rgb10_reciprocal): `factor` is the scale or r.
struct Normalise {
    __m256i black;
    __m256 factor;
};

VL_TARGET_AVX2 inline Normalise normalise_vectors(const ConvertOptions &options, float reciprocal) {
    const CodeRange &range = kBits16.pick(options.input_narrow_range);
    return {_mm256_set1_epi32(range.black),
            _mm256_set1_ps(reciprocal != 0.0f ? reciprocal : static_cast<float>(range.scale()))};
}

// The codes of 8 uint16 samples, when the ranges differ.
template <bool ByReciprocal>
VL_TARGET_AVX2 inline __m256i requantise(const std::uint16_t *v, const Normalise &n, const Quantise &q) {
    const __m256i samples = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v)));
    const __m256 a = _mm256_cvtepi32_ps(_mm256_sub_epi32(samples, n.black));
    return quantise(ByReciprocal ? _mm256_mul_ps(a, n.factor) : _mm256_div_ps(a, n.factor), q);
}

// The codes of 8 float samples.
VL_TARGET_AVX2 inline __m256i requantise(const float *v, const Quantise &q) { return quantise(_mm256_loadu_ps(v), q); }

// The 16 lanes of a and b, each from 0 to 65535, as words in order.
VL_TARGET_AVX2 inline __m256i words(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

VL_TARGET_AVX2 inline __m256i load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
VL_TARGET_AVX2 inline void store(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }

}  // namespace vidlane::convert::rgb_avx2
