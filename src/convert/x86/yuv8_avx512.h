#pragma once

// The parts of the AVX-512 2vuy kernels (yuv8_avx512.cpp) that the AVX-512
// ICL kernels (yuv8_avx512icl.cpp) share: the packers' matrix, quantisers
// and loaders, the decoders' arithmetic and stores, 32 pixels a block.
// Every function carries the AVX-512 target attribute, so the ICL kernels'
// loops can take them in.
//
// Packers: each half block of 16 pixels becomes three vectors R, G, B of
// normalised samples, then Y, Cb and Cr in single precision in the scalar
// order. The chroma of the pairs is taken in pixel order: the even lanes sum
// the pair's two Cb, the odd lanes its two Cr, so one vector of quantised
// codes is the Cb, Cr byte sequence of the output; the luma codes fill the
// bytes between.
//
// Decoders: per half block of 8 pairs, each 128-bit lane takes two pairs and
// the upper half of the double 2^52, so that in-lane shuffles form 2^52 +
// code for each code of the pairs; the codes are dequantised in double
// precision, eight pairs a vector, with the even and odd pixels apart until
// the final interleave.

#include "convert/x86/avx512_intrinsics.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/isa.h"
#include "convert/x86/yuv8_common.h"

#if VL_X86
namespace vidlane::convert::yuv8::avx512 {

inline constexpr std::size_t kBlock = 32;  // pixels

using Index16 = std::array<std::int32_t, 16>;
using Index32 = std::array<std::int16_t, 32>;

// --- lane indices -------------------------------------------------------------

// Three interleaved channels of 16 pixels in three vectors a, b, c: channel
// `ch` in pixel order is permutex2var(a, first, b), then permutex2var(that,
// second, c).
constexpr Index16 deinterleave_first(int ch) {
    Index16 idx{};
    for (int k = 0; k < 16; ++k) idx[k] = 3 * k + ch < 32 ? 3 * k + ch : 0;
    return idx;
}
constexpr Index16 deinterleave_second(int ch) {
    Index16 idx{};
    for (int k = 0; k < 16; ++k) idx[k] = 3 * k + ch < 32 ? k : 16 + 3 * k + ch - 32;
    return idx;
}

// The lane of pixel p of 16 in a vector that holds the 8 even pixels, then
// the 8 odd ones.
constexpr int even_odd_lane(int p) { return p / 2 + 8 * (p % 2); }

// Part `q` of three vectors of the 16 pixels' interleaved R, G, B, from
// three even-odd vectors r, g, b: permutex2var(r, first, g), then
// permutex2var(that, second, b).
constexpr Index16 interleave_first(int q) {
    Index16 idx{};
    for (int e = 0; e < 16; ++e) {
        const int k = 16 * q + e, p = k / 3, ch = k % 3;
        idx[e] = ch == 2 ? 0 : even_odd_lane(p) + 16 * ch;
    }
    return idx;
}
constexpr Index16 interleave_second(int q) {
    Index16 idx{};
    for (int e = 0; e < 16; ++e) {
        const int k = 16 * q + e, p = k / 3, ch = k % 3;
        idx[e] = ch == 2 ? 16 + even_odd_lane(p) : e;
    }
    return idx;
}

// The same for 16-bit codes, from a = packus(r, g) and b = packus(b, b) of
// even-odd vectors of 32-bit codes: words 32·q .. 32·q + 31 of the
// interleaved R, G, B.
constexpr int packus_word(int lane, bool second) { return 8 * (lane / 4) + lane % 4 + (second ? 4 : 0); }
constexpr Index32 interleave_words(int q) {
    Index32 idx{};
    for (int e = 0; e < 32; ++e) {
        const int k = 32 * q + e, p = k / 3, ch = k % 3;
        idx[e] = static_cast<std::int16_t>(k >= 48   ? 0
                                           : ch == 2 ? 32 + packus_word(even_odd_lane(p), false)
                                                     : packus_word(even_odd_lane(p), ch == 1));
    }
    return idx;
}

alignas(64) inline constexpr Index16 kDeinterleaveFirst[3] = {deinterleave_first(0), deinterleave_first(1),
                                                              deinterleave_first(2)};
alignas(64) inline constexpr Index16 kDeinterleaveSecond[3] = {deinterleave_second(0), deinterleave_second(1),
                                                               deinterleave_second(2)};
alignas(64) inline constexpr Index16 kInterleaveFirst[3] = {interleave_first(0), interleave_first(1),
                                                            interleave_first(2)};
alignas(64) inline constexpr Index16 kInterleaveSecond[3] = {interleave_second(0), interleave_second(1),
                                                             interleave_second(2)};
alignas(64) inline constexpr Index32 kInterleaveWords[2] = {interleave_words(0), interleave_words(1)};

// 16 pixels of 8-bit RGB (48 bytes) from a vector holding them at dword
// `first`: each 128-bit lane gets its 4 pixels' 12 bytes and the float 2^23
// (permutex2var with a vector of it), then each channel's code goes into
// the low byte of a copy of that float, giving the float 2^23 + code.
constexpr Index16 rgb8_lanes(int first) {
    Index16 idx{};
    for (int lane = 0; lane < 4; ++lane) {
        for (int k = 0; k < 4; ++k) idx[4 * lane + k] = k < 3 ? first + 3 * lane + k : 16;
    }
    return idx;
}
alignas(64) inline constexpr Index16 kRgb8Lanes[2] = {rgb8_lanes(0), rgb8_lanes(4)};

using Bytes64 = std::array<std::int8_t, 64>;
constexpr Bytes64 rgb8_channel(int ch) {
    Bytes64 b{};
    for (int i = 0; i < 64; ++i) {
        b[i] = static_cast<std::int8_t>(i % 4 == 0 ? 3 * (i % 16 / 4) + ch : 12 + i % 4);
    }
    return b;
}
alignas(64) inline constexpr Bytes64 kRgb8Channel[3] = {rgb8_channel(0), rgb8_channel(1), rgb8_channel(2)};

// 2^23: a float of that exponent holds an integer up to 2^23 in its
// mantissa.
inline constexpr float kTwo23 = 8388608.0f;

// --- helpers --------------------------------------------------------------------

VL_TARGET_AVX512 inline __m512i load_index(const Index16 &idx) { return _mm512_load_si512(idx.data()); }
VL_TARGET_AVX512 inline __m512i load_index(const Index32 &idx) { return _mm512_load_si512(idx.data()); }
VL_TARGET_AVX512 inline __m512i load_index(const Bytes64 &idx) { return _mm512_load_si512(idx.data()); }

// truncate_clamped() but for the lower bound: clamped above (min() keeps a
// NaN q) and truncated; NaN and values below the int range give INT_MIN. The
// lower bound follows on the packed codes (Encoder::store): the packs saturate
// negative codes to 0 and a max lifts codes below lo to lo, which is where
// truncate_clamped() puts every value that does not exceed lo.
VL_TARGET_AVX512 inline __m512i truncate_below(__m512 q, __m512 hi) {
    return _mm512_cvttps_epi32(_mm512_min_ps(hi, q));
}

// --- packers --------------------------------------------------------------------

struct Rgb16 {
    __m512 r, g, b;
};

// The matrix and quantisers of the scalar packer.
template <bool OutNarrow>
struct Encoder {
    __m512 kr, kg, kb, half;
    // The chroma terms of the even lanes' pixels' Cb and the odd lanes' Cr,
    // and the other way round: Cb = (−a·R − b·G) + 0.5·B and
    // Cr = (0.5·R − c·G) + (−d)·B, the scalar's (0.5·R − c·G) − d·B.
    __m512 own_r, own_g, own_b, swapped_r, swapped_g, swapped_b;
    __m512 y_scale, y_offset, y_hi;
    __m512 c_shift, c_scale, c_offset, c_hi;
    __m512i lo;  // of luma and chroma, in every byte

    VL_TARGET_AVX512 explicit Encoder(const PackConstants &k)
        : kr(_mm512_set1_ps(k.matrix.kr)),
          kg(_mm512_set1_ps(k.matrix.kg)),
          kb(_mm512_set1_ps(k.matrix.kb)),
          half(_mm512_set1_ps(0.5f)),
          y_scale(_mm512_set1_ps(k.luma.scale)),
          y_offset(_mm512_set1_ps(k.luma.offset)),
          y_hi(_mm512_set1_ps(static_cast<float>(k.luma.hi))),
          c_shift(_mm512_set1_ps(k.chroma.shift)),
          c_scale(_mm512_set1_ps(k.chroma.scale)),
          c_offset(_mm512_set1_ps(k.chroma.offset)),
          c_hi(_mm512_set1_ps(static_cast<float>(k.chroma.hi))),
          lo(_mm512_set1_epi8(static_cast<char>(k.luma.lo))) {
        const __m512 cb_r = _mm512_set1_ps(-k.matrix.a), cb_g = _mm512_set1_ps(k.matrix.b), cb_b = half;
        const __m512 cr_r = half, cr_g = _mm512_set1_ps(k.matrix.c), cr_b = _mm512_set1_ps(-k.matrix.d);
        own_r = _mm512_mask_blend_ps(0xAAAA, cb_r, cr_r);
        own_g = _mm512_mask_blend_ps(0xAAAA, cb_g, cr_g);
        own_b = _mm512_mask_blend_ps(0xAAAA, cb_b, cr_b);
        swapped_r = _mm512_mask_blend_ps(0xAAAA, cr_r, cb_r);
        swapped_g = _mm512_mask_blend_ps(0xAAAA, cr_g, cb_g);
        swapped_b = _mm512_mask_blend_ps(0xAAAA, cr_b, cb_b);
    }

    // (r·R − g·G) + b·B
    VL_TARGET_AVX512 static __m512 chroma_terms(__m512 r, __m512 g, __m512 b, const Rgb16 &px) {
        return _mm512_add_ps(_mm512_sub_ps(_mm512_mul_ps(r, px.r), _mm512_mul_ps(g, px.g)), _mm512_mul_ps(b, px.b));
    }

    // The luma codes and the chroma codes in pixel order (Cb, Cr, Cb, ...)
    // of 16 pixels.
    VL_TARGET_AVX512 void encode(const Rgb16 &px, __m512i &luma, __m512i &chroma) const {
        const __m512 y =
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(kr, px.r), _mm512_mul_ps(kg, px.g)), _mm512_mul_ps(kb, px.b));
        __m512 qy = _mm512_mul_ps(y, y_scale);
        if (OutNarrow) qy = _mm512_add_ps(qy, y_offset);
        luma = truncate_below(_mm512_add_ps(qy, half), y_hi);

        // Even lanes: left Cb + right Cb; odd lanes: right Cr + left Cr.
        const __m512 own = chroma_terms(own_r, own_g, own_b, px);
        const __m512 other = _mm512_permute_ps(chroma_terms(swapped_r, swapped_g, swapped_b, px), 0xB1);
        __m512 mean = _mm512_mul_ps(_mm512_add_ps(own, other), half);
        if (OutNarrow) mean = _mm512_add_ps(mean, c_shift);
        const __m512 qc = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(mean, c_scale), c_offset), half);
        chroma = truncate_below(qc, c_hi);
    }

    // Bytes Cb, Y0, Cr, Y1 of 32 pixels from their codes.
    VL_TARGET_AVX512 void store(std::uint8_t *dst, __m512i luma0, __m512i chroma0, __m512i luma1,
                                __m512i chroma1) const {
        const __m512i luma = _mm512_packus_epi32(luma0, luma1);
        const __m512i chroma = _mm512_packus_epi32(chroma0, chroma1);
        __m512i words = _mm512_or_si512(chroma, _mm512_slli_epi16(luma, 8));
        if (OutNarrow) words = _mm512_max_epu8(words, lo);
        _mm512_storeu_si512(dst, _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), words));
    }
};

// The input normalisations: 16 codes in 32-bit lanes to normalised values.

// 8-bit codes, each in the float 2^23 + code: (code − black) · hi +
// (code − black) · lo. The subtraction of 2^23 + black is exact, and so is
// c·hi, so the fused form rounds once, as the sum of the two products does.
template <bool InNarrow>
struct Uint8Normaliser {
    __m512 offset, hi, lo;

    VL_TARGET_AVX512 explicit Uint8Normaliser(const ConvertOptions &options) {
        const Uint8Normalisation n = uint8_normalisation(options.input_narrow_range);
        offset = _mm512_set1_ps(kTwo23 + static_cast<float>(n.black));
        hi = _mm512_set1_ps(n.inverse.hi);
        lo = _mm512_set1_ps(n.inverse.lo);
    }

    VL_TARGET_AVX512 __m512 operator()(__m512i two23_plus_codes) const {
        const __m512 n = _mm512_sub_ps(_mm512_castsi512_ps(two23_plus_codes), offset);
        return _mm512_fmadd_ps(n, hi, _mm512_mul_ps(n, lo));
    }
};

// 16-bit codes: full range, code · hi + code · lo as above; narrow range,
// (code − black) in double precision times the inverse, rounded to single.
template <bool InNarrow>
struct Uint16Normaliser {
    __m512i black;
    __m512 hi, lo;
    __m512d inverse;

    VL_TARGET_AVX512 explicit Uint16Normaliser(const ConvertOptions &options) {
        const Uint16Normalisation n = uint16_normalisation(options.input_narrow_range);
        black = _mm512_set1_epi32(n.black);
        hi = _mm512_set1_ps(n.full.hi);
        lo = _mm512_set1_ps(n.full.lo);
        inverse = _mm512_set1_pd(n.narrow);
    }

    VL_TARGET_AVX512 __m512 operator()(__m512i codes) const {
        if (!InNarrow) {
            const __m512 n = _mm512_cvtepi32_ps(codes);
            return _mm512_fmadd_ps(n, hi, _mm512_mul_ps(n, lo));
        }
        codes = _mm512_sub_epi32(codes, black);
        const __m256 low = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(codes)), inverse));
        const __m256 high =
            _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(codes, 1)), inverse));
        return _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1);
    }
};

// Loaders: 32 pixels from `src` as two halves of normalised R, G, B.

template <bool InNarrow>
struct Uint8Loader {
    using Sample = std::uint8_t;
    Uint8Normaliser<InNarrow> normalise;
    __m512i two23, lanes[2], channel[3];

    VL_TARGET_AVX512 explicit Uint8Loader(const ConvertOptions &options)
        : normalise(options), two23(_mm512_castps_si512(_mm512_set1_ps(kTwo23))) {
        for (int i = 0; i < 2; ++i) lanes[i] = load_index(kRgb8Lanes[i]);
        for (int i = 0; i < 3; ++i) channel[i] = load_index(kRgb8Channel[i]);
    }

    VL_TARGET_AVX512 Rgb16 half(__m512i bytes) const {
        return {normalise(_mm512_shuffle_epi8(bytes, channel[0])), normalise(_mm512_shuffle_epi8(bytes, channel[1])),
                normalise(_mm512_shuffle_epi8(bytes, channel[2]))};
    }

    // The two loads overlap, so the block reads its 96 bytes and no more.
    VL_TARGET_AVX512 void load(const std::uint8_t *src, Rgb16 &first, Rgb16 &second) const {
        first = half(_mm512_permutex2var_epi32(_mm512_loadu_si512(src), lanes[0], two23));
        second = half(_mm512_permutex2var_epi32(_mm512_loadu_si512(src + 32), lanes[1], two23));
    }
};

// Three vectors of 16 interleaved samples to the channels of their 16
// pixels.
struct Deinterleaver {
    __m512i first[3], second[3];

    VL_TARGET_AVX512 Deinterleaver() {
        for (int ch = 0; ch < 3; ++ch) {
            first[ch] = load_index(kDeinterleaveFirst[ch]);
            second[ch] = load_index(kDeinterleaveSecond[ch]);
        }
    }

    VL_TARGET_AVX512 __m512 channel(int ch, __m512 a, __m512 b, __m512 c) const {
        return _mm512_permutex2var_ps(_mm512_permutex2var_ps(a, first[ch], b), second[ch], c);
    }
    VL_TARGET_AVX512 Rgb16 operator()(__m512 a, __m512 b, __m512 c) const {
        return {channel(0, a, b, c), channel(1, a, b, c), channel(2, a, b, c)};
    }
};

template <bool InNarrow>
struct Uint16Loader {
    using Sample = std::uint16_t;
    Uint16Normaliser<InNarrow> normaliser;
    Deinterleaver deinterleave;

    VL_TARGET_AVX512 explicit Uint16Loader(const ConvertOptions &options) : normaliser(options) {}

    VL_TARGET_AVX512 __m512 normalise(const std::uint16_t *src) const {
        return normaliser(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src))));
    }

    VL_TARGET_AVX512 void load(const std::uint16_t *src, Rgb16 &first, Rgb16 &second) const {
        first = deinterleave(normalise(src), normalise(src + 16), normalise(src + 32));
        second = deinterleave(normalise(src + 48), normalise(src + 64), normalise(src + 80));
    }
};

struct FloatLoader {
    using Sample = float;
    Deinterleaver deinterleave;

    VL_TARGET_AVX512 explicit FloatLoader(const ConvertOptions &) {}

    VL_TARGET_AVX512 void load(const float *src, Rgb16 &first, Rgb16 &second) const {
        first = deinterleave(_mm512_loadu_ps(src), _mm512_loadu_ps(src + 16), _mm512_loadu_ps(src + 32));
        second = deinterleave(_mm512_loadu_ps(src + 48), _mm512_loadu_ps(src + 64), _mm512_loadu_ps(src + 80));
    }
};

// --- decoders -------------------------------------------------------------------

// One channel of the 32 pixels of a block in double precision, the even and
// the odd pixels apart.
struct Decoded {
    __m512d even[2], odd[2];  // pairs 0..7 and 8..15
};

// 2^52: a double of that exponent holds an integer up to 2^32 in the low
// bits of its mantissa.
inline constexpr double kTwo52 = 4503599627370496.0;

template <bool InNarrow>
struct Decoder {
    __m512i magic, arrange[2], code[4];
    __m512d luma_offset, chroma_offset;
    __m512d luma_hi, luma_lo, chroma_hi, chroma_lo;
    __m512d cr_to_r, cb_to_b, neg_cb_to_g, cr_to_g;

    VL_TARGET_AVX512 explicit Decoder(const DecodeConstants &k)
        : magic(_mm512_castpd_si512(_mm512_set1_pd(kTwo52))),
          luma_offset(_mm512_set1_pd(kTwo52 + k.luma_black)),
          chroma_offset(_mm512_set1_pd(kTwo52 + k.chroma_neutral)),
          luma_hi(_mm512_set1_pd(k.luma.hi)),
          luma_lo(_mm512_set1_pd(k.luma.lo)),
          chroma_hi(_mm512_set1_pd(k.chroma.hi)),
          chroma_lo(_mm512_set1_pd(k.chroma.lo)),
          cr_to_r(_mm512_set1_pd(k.inverse.cr_to_r)),
          cb_to_b(_mm512_set1_pd(k.inverse.cb_to_b)),
          neg_cb_to_g(_mm512_set1_pd(-k.inverse.cb_to_g)),
          cr_to_g(_mm512_set1_pd(k.inverse.cr_to_g)) {
        // Half h of the block's 16 pairs: each 128-bit lane gets two pairs
        // (one quadword of the block) and the upper quadword of 2^52.
        arrange[0] = _mm512_setr_epi64(0, 8, 1, 8, 2, 8, 3, 8);
        arrange[1] = _mm512_setr_epi64(4, 8, 5, 8, 6, 8, 7, 8);
        // Code k of each of the lane's two pairs as the low byte of a
        // quadword whose other bytes are those of 2^52 (zeros, then 0x30,
        // 0x43): the double 2^52 + code.
        for (int c = 0; c < 4; ++c) {
            const char first = static_cast<char>(c), second = static_cast<char>(4 + c);
            code[c] =
                _mm512_broadcast_i32x4(_mm_setr_epi8(first, 8, 8, 8, 8, 8, 14, 15, second, 8, 8, 8, 8, 8, 14, 15));
        }
    }

    // (code − offset) · hi + (code − offset) · lo in double precision for
    // code c (Cb, Y0, Cr, Y1) of the 8 pairs of an arranged half: the
    // subtraction from 2^52 + code is exact, and so is c·hi, so the fused
    // form rounds once, as the sum does.
    VL_TARGET_AVX512 __m512d dequantise(__m512i arranged, int c, __m512d offset, __m512d hi, __m512d lo) const {
        const __m512d n = _mm512_sub_pd(_mm512_castsi512_pd(_mm512_shuffle_epi8(arranged, code[c])), offset);
        return _mm512_fmadd_pd(n, hi, _mm512_mul_pd(n, lo));
    }

    // The R, G, B values of the 32 pixels of 16 pairs.
    VL_TARGET_AVX512 void decode(const std::uint8_t *src, Decoded out[3]) const {
        const __m512i pairs = _mm512_loadu_si512(src);
        for (int h = 0; h < 2; ++h) {
            const __m512i arranged = _mm512_permutex2var_epi64(pairs, arrange[h], magic);
            const __m512d vcb = dequantise(arranged, 0, chroma_offset, chroma_hi, chroma_lo);
            const __m512d vcr = dequantise(arranged, 2, chroma_offset, chroma_hi, chroma_lo);
            const __m512d r = _mm512_mul_pd(cr_to_r, vcr);
            const __m512d g = _mm512_sub_pd(_mm512_mul_pd(neg_cb_to_g, vcb), _mm512_mul_pd(cr_to_g, vcr));
            const __m512d b = _mm512_mul_pd(cb_to_b, vcb);
            const __m512d left = dequantise(arranged, 1, luma_offset, luma_hi, luma_lo);
            const __m512d right = dequantise(arranged, 3, luma_offset, luma_hi, luma_lo);
            out[0].even[h] = _mm512_add_pd(left, r);
            out[1].even[h] = _mm512_add_pd(left, g);
            out[2].even[h] = _mm512_add_pd(left, b);
            out[0].odd[h] = _mm512_add_pd(right, r);
            out[1].odd[h] = _mm512_add_pd(right, g);
            out[2].odd[h] = _mm512_add_pd(right, b);
        }
    }
};

struct FloatStore {
    using Sample = float;
    __m512i first[3], second[3];

    VL_TARGET_AVX512 explicit FloatStore(const ConvertOptions &) {
        for (int q = 0; q < 3; ++q) {
            first[q] = load_index(kInterleaveFirst[q]);
            second[q] = load_index(kInterleaveSecond[q]);
        }
    }

    VL_TARGET_AVX512 static __m512 even_odd(const Decoded &c, int h) {
        return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(c.even[h])), _mm512_cvtpd_ps(c.odd[h]), 1);
    }

    VL_TARGET_AVX512 void store(const Decoded rgb[3], float *dst) const {
        for (int h = 0; h < 2; ++h, dst += 48) {
            const __m512 r = even_odd(rgb[0], h), g = even_odd(rgb[1], h), b = even_odd(rgb[2], h);
            for (int q = 0; q < 3; ++q) {
                _mm512_storeu_ps(dst + 16 * q,
                                 _mm512_permutex2var_ps(_mm512_permutex2var_ps(r, first[q], g), second[q], b));
            }
        }
    }
};

template <bool OutNarrow>
struct Uint16Store {
    using Sample = std::uint16_t;
    __m512d scale, black;
    __m512i low_halves, words[2];

    VL_TARGET_AVX512 explicit Uint16Store(const ConvertOptions &options) {
        const Uint16Encoder<double> encoder(options.output_narrow_range);
        scale = _mm512_set1_pd(encoder.scale);
        black = _mm512_set1_pd(encoder.black);
        low_halves = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        for (int q = 0; q < 2; ++q) words[q] = load_index(kInterleaveWords[q]);
    }

    // x·scale + black, truncated to a 64-bit integer; limit_uint16()
    // follows in the unsigned saturation of the packs to 16 bits. From 8-bit
    // codes, x·scale stays far within the int range, so truncating first
    // gives the same codes.
    VL_TARGET_AVX512 __m512i encode(__m512d x) const {
        __m512d v = _mm512_mul_pd(x, scale);
        if (OutNarrow) v = _mm512_add_pd(v, black);
        return _mm512_cvttpd_epi64(v);
    }

    // The low 32 bits of the even pixels' codes, then the odd pixels'.
    VL_TARGET_AVX512 __m512i even_odd(const Decoded &c, int h) const {
        return _mm512_permutex2var_epi32(encode(c.even[h]), low_halves, encode(c.odd[h]));
    }

    VL_TARGET_AVX512 void store(const Decoded rgb[3], std::uint16_t *dst) const {
        for (int h = 0; h < 2; ++h, dst += 48) {
            const __m512i rg = _mm512_packus_epi32(even_odd(rgb[0], h), even_odd(rgb[1], h));
            const __m512i b = even_odd(rgb[2], h);
            const __m512i bb = _mm512_packus_epi32(b, b);
            _mm512_storeu_si512(dst, _mm512_permutex2var_epi16(rg, words[0], bb));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32),
                                _mm512_castsi512_si256(_mm512_permutex2var_epi16(rg, words[1], bb)));
        }
    }
};

}  // namespace vidlane::convert::yuv8::avx512
#endif
