// The 2vuy kernels with AVX2 (no FMA): 16 pixels a block (32 for the
// unpacker), the arithmetic of the AVX-512 kernels at half the width.
//
// Packers: each half block of 8 pixels becomes three vectors R, G, B of
// normalised samples, then Y, Cb and Cr in single precision in the scalar
// order. The chroma of the pairs is taken in pixel order: the even lanes sum
// the pair's two Cb, the odd lanes its two Cr, so one vector of quantised
// codes is the Cb, Cr byte sequence of the output; the luma codes fill the
// bytes between.
//
// Decoders: each 4-byte pair is one 32-bit lane; its four codes are split
// by shifts and masks and dequantised in double precision, four pairs a
// vector, with the even and odd pixels apart until the final interleave.

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/x86/kernels.h"
#include "convert/x86/prefetch.h"
#include "convert/x86/yuv8_common.h"

#if VL_X86
namespace vidlane::convert {
namespace {

using namespace yuv8;

constexpr std::size_t kBlock = 16;  // pixels

using Index8 = std::array<std::int32_t, 8>;

// --- lane indices -------------------------------------------------------------
//
// Three channels of 8 pixels interleaved in three vectors a, b, c hold
// channel `ch` of pixel p in vector (3p + ch) / 8, lane (3p + ch) % 8. Every
// lane of the three vectors belongs to a different pixel of each channel, so
// a channel is one permute away from a vector whose lane (3p + ch) % 8 holds
// its pixel p, and three blends part or join the channels.

// For the vectors apart: lane (3p + ch) % 8 of the blended vector to lane p.
constexpr Index8 channel_from_blend(int ch) {
    Index8 idx{};
    for (int p = 0; p < 8; ++p) idx[p] = (3 * p + ch) % 8;
    return idx;
}

// For the vectors joined: lane (3p + ch) % 8 takes pixel p of the channel,
// which a vector of the even pixels, then the odd ones, holds in lane
// p / 2 + 4 (p % 2).
constexpr Index8 blend_from_even_odd(int ch) {
    Index8 idx{};
    for (int p = 0; p < 8; ++p) idx[(3 * p + ch) % 8] = p / 2 + 4 * (p % 2);
    return idx;
}

// The lanes of vector v (0..2) that hold channel ch.
constexpr int channel_lanes(int v, int ch) {
    int mask = 0;
    for (int p = 0; p < 8; ++p) {
        if ((3 * p + ch) / 8 == v) mask |= 1 << ((3 * p + ch) % 8);
    }
    return mask;
}

alignas(32) constexpr Index8 kChannelFromBlend[3] = {channel_from_blend(0), channel_from_blend(1),
                                                     channel_from_blend(2)};
alignas(32) constexpr Index8 kBlendFromEvenOdd[3] = {blend_from_even_odd(0), blend_from_even_odd(1),
                                                     blend_from_even_odd(2)};

VL_TARGET_AVX2 inline __m256i load_index(const Index8 &idx) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(idx.data()));
}

// Vector v of the three interleaved ones from the channels, permuted as
// blend_from_even_odd() says.
template <int V>
VL_TARGET_AVX2 inline __m256 join(__m256 r, __m256 g, __m256 b) {
    return _mm256_blend_ps(_mm256_blend_ps(r, g, channel_lanes(V, 1)), b, channel_lanes(V, 2));
}

// truncate_clamped() but for the lower bound: clamped above (min() keeps a
// NaN q) and truncated; NaN and values below the int range give INT_MIN. The
// lower bound follows on the packed codes (Encoder::store): the packs saturate
// negative codes to 0 and a max lifts codes below lo to lo, which is where
// truncate_clamped() puts every value that does not exceed lo.
VL_TARGET_AVX2 inline __m256i truncate_below(__m256 q, __m256 hi) { return _mm256_cvttps_epi32(_mm256_min_ps(hi, q)); }

// --- packers --------------------------------------------------------------------

struct Rgb8 {
    __m256 r, g, b;
};

// Three vectors of 8 interleaved samples to the channels of their 8 pixels.
struct Deinterleaver {
    __m256i from_blend[3];

    VL_TARGET_AVX2 Deinterleaver() {
        for (int ch = 0; ch < 3; ++ch) from_blend[ch] = load_index(kChannelFromBlend[ch]);
    }

    VL_TARGET_AVX2 Rgb8 operator()(__m256 a, __m256 b, __m256 c) const {
        // Channel ch lies in the lanes channel_lanes(v, ch) of vector v.
        const __m256 r = _mm256_blend_ps(_mm256_blend_ps(a, b, channel_lanes(1, 0)), c, channel_lanes(2, 0));
        const __m256 g = _mm256_blend_ps(_mm256_blend_ps(a, b, channel_lanes(1, 1)), c, channel_lanes(2, 1));
        const __m256 bl = _mm256_blend_ps(_mm256_blend_ps(a, b, channel_lanes(1, 2)), c, channel_lanes(2, 2));
        return {_mm256_permutevar8x32_ps(r, from_blend[0]), _mm256_permutevar8x32_ps(g, from_blend[1]),
                _mm256_permutevar8x32_ps(bl, from_blend[2])};
    }
};

// The matrix and quantisers of the scalar packer.
template <bool OutNarrow>
struct Encoder {
    __m256 kr, kg, kb, half;
    // The chroma terms of the even lanes' pixels' Cb and the odd lanes' Cr,
    // and the other way round: Cb = (−a·R − b·G) + 0.5·B and
    // Cr = (0.5·R − c·G) + (−d)·B, the scalar's (0.5·R − c·G) − d·B.
    __m256 own_r, own_g, own_b, swapped_r, swapped_g, swapped_b;
    __m256 y_scale, y_offset, y_hi;
    __m256 c_shift, c_scale, c_offset, c_hi;
    __m256i lo;  // of luma and chroma, in every byte

    VL_TARGET_AVX2 explicit Encoder(const PackConstants &k)
        : kr(_mm256_set1_ps(k.matrix.kr)),
          kg(_mm256_set1_ps(k.matrix.kg)),
          kb(_mm256_set1_ps(k.matrix.kb)),
          half(_mm256_set1_ps(0.5f)),
          y_scale(_mm256_set1_ps(k.luma.scale)),
          y_offset(_mm256_set1_ps(k.luma.offset)),
          y_hi(_mm256_set1_ps(static_cast<float>(k.luma.hi))),
          c_shift(_mm256_set1_ps(k.chroma.shift)),
          c_scale(_mm256_set1_ps(k.chroma.scale)),
          c_offset(_mm256_set1_ps(k.chroma.offset)),
          c_hi(_mm256_set1_ps(static_cast<float>(k.chroma.hi))),
          lo(_mm256_set1_epi8(static_cast<char>(k.luma.lo))) {
        const __m256 cb_r = _mm256_set1_ps(-k.matrix.a), cb_g = _mm256_set1_ps(k.matrix.b), cb_b = half;
        const __m256 cr_r = half, cr_g = _mm256_set1_ps(k.matrix.c), cr_b = _mm256_set1_ps(-k.matrix.d);
        own_r = _mm256_blend_ps(cb_r, cr_r, 0xAA);
        own_g = _mm256_blend_ps(cb_g, cr_g, 0xAA);
        own_b = _mm256_blend_ps(cb_b, cr_b, 0xAA);
        swapped_r = _mm256_blend_ps(cr_r, cb_r, 0xAA);
        swapped_g = _mm256_blend_ps(cr_g, cb_g, 0xAA);
        swapped_b = _mm256_blend_ps(cr_b, cb_b, 0xAA);
    }

    // (r·R − g·G) + b·B
    VL_TARGET_AVX2 static __m256 chroma_terms(__m256 r, __m256 g, __m256 b, const Rgb8 &px) {
        return _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(r, px.r), _mm256_mul_ps(g, px.g)), _mm256_mul_ps(b, px.b));
    }

    // The luma codes and the chroma codes in pixel order (Cb, Cr, Cb, ...)
    // of 8 pixels.
    VL_TARGET_AVX2 void encode(const Rgb8 &px, __m256i &luma, __m256i &chroma) const {
        const __m256 y =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kr, px.r), _mm256_mul_ps(kg, px.g)), _mm256_mul_ps(kb, px.b));
        __m256 qy = _mm256_mul_ps(y, y_scale);
        if (OutNarrow) qy = _mm256_add_ps(qy, y_offset);
        luma = truncate_below(_mm256_add_ps(qy, half), y_hi);

        // Even lanes: left Cb + right Cb; odd lanes: right Cr + left Cr.
        const __m256 own = chroma_terms(own_r, own_g, own_b, px);
        const __m256 other = _mm256_permute_ps(chroma_terms(swapped_r, swapped_g, swapped_b, px), 0xB1);
        __m256 mean = _mm256_mul_ps(_mm256_add_ps(own, other), half);
        if (OutNarrow) mean = _mm256_add_ps(mean, c_shift);
        const __m256 qc = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(mean, c_scale), c_offset), half);
        chroma = truncate_below(qc, c_hi);
    }

    // Bytes Cb, Y0, Cr, Y1 of 16 pixels from their codes.
    VL_TARGET_AVX2 void store(std::uint8_t *dst, __m256i luma0, __m256i chroma0, __m256i luma1, __m256i chroma1) const {
        const __m256i luma = _mm256_packus_epi32(luma0, luma1);
        const __m256i chroma = _mm256_packus_epi32(chroma0, chroma1);
        __m256i words = _mm256_or_si256(chroma, _mm256_slli_epi16(luma, 8));
        if (OutNarrow) words = _mm256_max_epu8(words, lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_permute4x64_epi64(words, 0xD8));
    }
};

// Loaders: 16 pixels from `src` as two halves of normalised R, G, B.

template <bool InNarrow>
struct Uint8Loader {
    using Sample = std::uint8_t;
    __m256 black, hi, lo;
    __m256i lanes[2], channel[3];

    VL_TARGET_AVX2 explicit Uint8Loader(const ConvertOptions &options) {
        const Uint8Normalisation n = uint8_normalisation(options.input_narrow_range);
        black = _mm256_set1_ps(static_cast<float>(n.black));
        hi = _mm256_set1_ps(n.inverse.hi);
        lo = _mm256_set1_ps(n.inverse.lo);
        // Each 128-bit lane gets its 4 pixels' 12 bytes, then each channel
        // its bytes in the low byte of each dword.
        lanes[0] = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
        lanes[1] = _mm256_setr_epi32(2, 3, 4, 0, 5, 6, 7, 0);
        for (int ch = 0; ch < 3; ++ch) {
            channel[ch] = _mm256_broadcastsi128_si256(
                _mm_setr_epi8(static_cast<char>(ch), -1, -1, -1, static_cast<char>(3 + ch), -1, -1, -1,
                              static_cast<char>(6 + ch), -1, -1, -1, static_cast<char>(9 + ch), -1, -1, -1));
        }
    }

    // (code − black) · hi + (code − black) · lo.
    VL_TARGET_AVX2 __m256 normalise(__m256i codes) const {
        __m256 n = _mm256_cvtepi32_ps(codes);
        if (InNarrow) n = _mm256_sub_ps(n, black);
        return _mm256_add_ps(_mm256_mul_ps(n, hi), _mm256_mul_ps(n, lo));
    }

    VL_TARGET_AVX2 Rgb8 half(__m256i bytes) const {
        return {normalise(_mm256_shuffle_epi8(bytes, channel[0])), normalise(_mm256_shuffle_epi8(bytes, channel[1])),
                normalise(_mm256_shuffle_epi8(bytes, channel[2]))};
    }

    // The two loads overlap, so the block reads its 48 bytes and no more.
    VL_TARGET_AVX2 void load(const std::uint8_t *src, Rgb8 &first, Rgb8 &second) const {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 16));
        first = half(_mm256_permutevar8x32_epi32(a, lanes[0]));
        second = half(_mm256_permutevar8x32_epi32(b, lanes[1]));
    }
};

template <bool InNarrow>
struct Uint16Loader {
    using Sample = std::uint16_t;
    __m128i black;
    __m256 hi, lo;
    __m256d inverse;
    Deinterleaver deinterleave;

    VL_TARGET_AVX2 explicit Uint16Loader(const ConvertOptions &options) {
        const Uint16Normalisation n = uint16_normalisation(options.input_narrow_range);
        black = _mm_set1_epi32(n.black);
        hi = _mm256_set1_ps(n.full.hi);
        lo = _mm256_set1_ps(n.full.lo);
        inverse = _mm256_set1_pd(n.narrow);
    }

    // Narrow range: 4 samples, each (code − black) in double precision
    // times the inverse, rounded to single.
    VL_TARGET_AVX2 __m128 narrow4(const std::uint16_t *src) const {
        const __m128i codes = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src)));
        return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(codes, black)), inverse));
    }

    // 8 samples; full range: code · hi + code · lo.
    VL_TARGET_AVX2 __m256 normalise(const std::uint16_t *src) const {
        if (InNarrow) return _mm256_set_m128(narrow4(src + 4), narrow4(src));
        const __m256 n =
            _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src))));
        return _mm256_add_ps(_mm256_mul_ps(n, hi), _mm256_mul_ps(n, lo));
    }

    VL_TARGET_AVX2 void load(const std::uint16_t *src, Rgb8 &first, Rgb8 &second) const {
        first = deinterleave(normalise(src), normalise(src + 8), normalise(src + 16));
        second = deinterleave(normalise(src + 24), normalise(src + 32), normalise(src + 40));
    }
};

struct FloatLoader {
    using Sample = float;
    Deinterleaver deinterleave;

    VL_TARGET_AVX2 explicit FloatLoader(const ConvertOptions &) {}

    VL_TARGET_AVX2 void load(const float *src, Rgb8 &first, Rgb8 &second) const {
        first = deinterleave(_mm256_loadu_ps(src), _mm256_loadu_ps(src + 8), _mm256_loadu_ps(src + 16));
        second = deinterleave(_mm256_loadu_ps(src + 24), _mm256_loadu_ps(src + 32), _mm256_loadu_ps(src + 40));
    }
};

// The whole blocks of a run.
template <typename Loader, bool OutNarrow, typename Sample = typename Loader::Sample>
VL_TARGET_AVX2 std::size_t pack_blocks(const Sample *src, std::size_t pixels, const ConvertOptions &options,
                                       std::uint8_t *dst) {
    const Loader loader(options);
    const Encoder<OutNarrow> encoder(pack_constants(options));
    std::size_t x = 0;
    for (; x + kBlock <= pixels; x += kBlock) {
        prefetch_ahead<kBlock * 3 * sizeof(Sample)>(src + 3 * x);
        prefetch_ahead<kBlock * 2>(dst + 2 * x);
        Rgb8 first, second;
        loader.load(src + 3 * x, first, second);
        __m256i luma0, chroma0, luma1, chroma1;
        encoder.encode(first, luma0, chroma0);
        encoder.encode(second, luma1, chroma1);
        encoder.store(dst + 2 * x, luma0, chroma0, luma1, chroma1);
    }
    return x;
}

// --- decoders -------------------------------------------------------------------

// One channel of the 16 pixels of a block in double precision, the even and
// the odd pixels apart.
struct Decoded {
    __m256d even[2], odd[2];  // pairs 0..3 and 4..7
};

template <bool InNarrow>
struct Decoder {
    __m256i mask, luma_black, chroma_neutral;
    __m256d luma_hi, luma_lo, chroma_hi, chroma_lo;
    __m256d cr_to_r, cb_to_b, neg_cb_to_g, cr_to_g;

    VL_TARGET_AVX2 explicit Decoder(const DecodeConstants &k)
        : mask(_mm256_set1_epi32(0xFF)),
          luma_black(_mm256_set1_epi32(k.luma_black)),
          chroma_neutral(_mm256_set1_epi32(k.chroma_neutral)),
          luma_hi(_mm256_set1_pd(k.luma.hi)),
          luma_lo(_mm256_set1_pd(k.luma.lo)),
          chroma_hi(_mm256_set1_pd(k.chroma.hi)),
          chroma_lo(_mm256_set1_pd(k.chroma.lo)),
          cr_to_r(_mm256_set1_pd(k.inverse.cr_to_r)),
          cb_to_b(_mm256_set1_pd(k.inverse.cb_to_b)),
          neg_cb_to_g(_mm256_set1_pd(-k.inverse.cb_to_g)),
          cr_to_g(_mm256_set1_pd(k.inverse.cr_to_g)) {}

    // (code − offset) · hi + (code − offset) · lo in double precision, for
    // the 4 codes of half `h` of 8.
    VL_TARGET_AVX2 static __m256d dequantise(__m256i codes, int h, __m256d hi, __m256d lo) {
        const __m256d n =
            _mm256_cvtepi32_pd(h == 0 ? _mm256_castsi256_si128(codes) : _mm256_extracti128_si256(codes, 1));
        return _mm256_add_pd(_mm256_mul_pd(n, hi), _mm256_mul_pd(n, lo));
    }

    // The R, G, B values of the 16 pixels of 8 pairs.
    VL_TARGET_AVX2 void decode(const std::uint8_t *src, Decoded out[3]) const {
        const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
        const __m256i cb = _mm256_sub_epi32(_mm256_and_si256(pairs, mask), chroma_neutral);
        __m256i y0 = _mm256_and_si256(_mm256_srli_epi32(pairs, 8), mask);
        const __m256i cr = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(pairs, 16), mask), chroma_neutral);
        __m256i y1 = _mm256_srli_epi32(pairs, 24);
        if (InNarrow) {
            y0 = _mm256_sub_epi32(y0, luma_black);
            y1 = _mm256_sub_epi32(y1, luma_black);
        }
        for (int h = 0; h < 2; ++h) {
            const __m256d vcb = dequantise(cb, h, chroma_hi, chroma_lo);
            const __m256d vcr = dequantise(cr, h, chroma_hi, chroma_lo);
            const __m256d r = _mm256_mul_pd(cr_to_r, vcr);
            const __m256d g = _mm256_sub_pd(_mm256_mul_pd(neg_cb_to_g, vcb), _mm256_mul_pd(cr_to_g, vcr));
            const __m256d b = _mm256_mul_pd(cb_to_b, vcb);
            const __m256d left = dequantise(y0, h, luma_hi, luma_lo);
            const __m256d right = dequantise(y1, h, luma_hi, luma_lo);
            out[0].even[h] = _mm256_add_pd(left, r);
            out[1].even[h] = _mm256_add_pd(left, g);
            out[2].even[h] = _mm256_add_pd(left, b);
            out[0].odd[h] = _mm256_add_pd(right, r);
            out[1].odd[h] = _mm256_add_pd(right, g);
            out[2].odd[h] = _mm256_add_pd(right, b);
        }
    }
};

// Three vectors of one channel each of 8 pixels (even pixels, then odd) to
// three vectors of their interleaved R, G, B.
struct Interleaver {
    __m256i to_blend[3];

    VL_TARGET_AVX2 Interleaver() {
        for (int ch = 0; ch < 3; ++ch) to_blend[ch] = load_index(kBlendFromEvenOdd[ch]);
    }

    VL_TARGET_AVX2 void operator()(__m256 r, __m256 g, __m256 b, __m256 out[3]) const {
        r = _mm256_permutevar8x32_ps(r, to_blend[0]);
        g = _mm256_permutevar8x32_ps(g, to_blend[1]);
        b = _mm256_permutevar8x32_ps(b, to_blend[2]);
        out[0] = join<0>(r, g, b);
        out[1] = join<1>(r, g, b);
        out[2] = join<2>(r, g, b);
    }
};

struct FloatStore {
    using Sample = float;
    Interleaver interleave;

    VL_TARGET_AVX2 explicit FloatStore(const ConvertOptions &) {}

    VL_TARGET_AVX2 static __m256 even_odd(const Decoded &c, int h) {
        return _mm256_set_m128(_mm256_cvtpd_ps(c.odd[h]), _mm256_cvtpd_ps(c.even[h]));
    }

    VL_TARGET_AVX2 void store(const Decoded rgb[3], float *dst) const {
        for (int h = 0; h < 2; ++h, dst += 24) {
            __m256 out[3];
            interleave(even_odd(rgb[0], h), even_odd(rgb[1], h), even_odd(rgb[2], h), out);
            for (int q = 0; q < 3; ++q) _mm256_storeu_ps(dst + 8 * q, out[q]);
        }
    }
};

template <bool OutNarrow>
struct Uint16Store {
    using Sample = std::uint16_t;
    __m256d scale, black;
    Interleaver interleave;

    VL_TARGET_AVX2 explicit Uint16Store(const ConvertOptions &options) {
        const Uint16Encoder<double> encoder(options.output_narrow_range);
        scale = _mm256_set1_pd(encoder.scale);
        black = _mm256_set1_pd(encoder.black);
    }

    // x·scale + black, truncated; limit_uint16() follows in the unsigned
    // saturation of the packs to 16 bits. From 8-bit codes, x·scale stays
    // far within the int range, so truncating first gives the same codes.
    VL_TARGET_AVX2 __m128i encode(__m256d x) const {
        __m256d v = _mm256_mul_pd(x, scale);
        if (OutNarrow) v = _mm256_add_pd(v, black);
        return _mm256_cvttpd_epi32(v);
    }

    VL_TARGET_AVX2 __m256 even_odd(const Decoded &c, int h) const {
        return _mm256_castsi256_ps(_mm256_set_m128i(encode(c.odd[h]), encode(c.even[h])));
    }

    VL_TARGET_AVX2 void store(const Decoded rgb[3], std::uint16_t *dst) const {
        for (int h = 0; h < 2; ++h, dst += 24) {
            __m256 out[3];
            interleave(even_odd(rgb[0], h), even_odd(rgb[1], h), even_odd(rgb[2], h), out);
            const __m256i first = _mm256_castps_si256(out[0]), second = _mm256_castps_si256(out[1]),
                          third = _mm256_castps_si256(out[2]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst),
                                _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16),
                             _mm_packus_epi32(_mm256_castsi256_si128(third), _mm256_extracti128_si256(third, 1)));
        }
    }
};

template <bool InNarrow, typename Store, typename Out = typename Store::Sample>
VL_TARGET_AVX2 std::size_t decode_blocks(const std::uint8_t *src, std::size_t pixels, const ConvertOptions &options,
                                         Out *dst) {
    const Decoder<InNarrow> decoder(decode_constants(options));
    const Store store(options);
    std::size_t x = 0;
    for (; x + kBlock <= pixels; x += kBlock) {
        prefetch_ahead<kBlock * 2>(src + 2 * x);
        prefetch_ahead<kBlock * 3 * sizeof(Out)>(dst + 3 * x);
        Decoded rgb[3];
        decoder.decode(src + 2 * x, rgb);
        store.store(rgb, dst + 3 * x);
    }
    return x;
}

// --- unpacker -------------------------------------------------------------------

// 32 pixels: per 128-bit lane, the 8 luma bytes then the 4 Cb bytes twice,
// and the 4 Cr bytes twice; 64-bit quarters then gather each plane.
VL_TARGET_AVX2 std::size_t unpack_blocks(const std::uint8_t *src, std::size_t pixels, std::uint8_t *y, std::uint8_t *cb,
                                         std::uint8_t *cr) {
    const __m256i luma_cb =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 0, 4, 4, 8, 8, 12, 12));
    const __m256i cr_cr =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 2, 6, 6, 10, 10, 14, 14, 2, 2, 6, 6, 10, 10, 14, 14));
    std::size_t x = 0;
    for (; x + 32 <= pixels; x += 32) {
        prefetch_ahead<64>(src + 2 * x);
        prefetch_ahead<32>(y + x);
        prefetch_ahead<32>(cb + x);
        prefetch_ahead<32>(cr + x);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 2 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 2 * x + 32));
        const __m256i a1 = _mm256_shuffle_epi8(a, luma_cb), b1 = _mm256_shuffle_epi8(b, luma_cb);
        const __m256i a2 = _mm256_shuffle_epi8(a, cr_cr), b2 = _mm256_shuffle_epi8(b, cr_cr);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + x),
                            _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a1, b1), 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(cb + x),
                            _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a1, b1), 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(cr + x),
                            _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a2, b2), 0xD8));
    }
    return x;
}

// This level's vector loops, for the tables by range (yuv8_common.h).
struct Level {
    template <typename Loader, bool OutNarrow>
    static constexpr PackBlocks<typename Loader::Sample> pack = pack_blocks<Loader, OutNarrow>;
    template <bool InNarrow, typename Store>
    static constexpr DecodeBlocks<typename Store::Sample> decode = decode_blocks<InNarrow, Store>;
};

}  // namespace

void rgb_uint8_to_yuv8_avx2(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(rgb, size, options, out, by_ranges(options, pack_by_ranges<Level, Uint8Loader>));
}

void rgb_uint16_to_yuv8_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                             std::uint8_t *out) {
    pack_frame(rgb, size, options, out, by_ranges(options, pack_by_ranges<Level, Uint16Loader>));
}

void rgb_float_to_yuv8_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(rgb, size, options, out, by_ranges(options, pack_by_ranges<Level, AnyRange<FloatLoader>::type>));
}

void yuv8_to_rgb_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(frame, options, rgb, by_ranges(options, decode_by_ranges<Level, Uint16Store>));
}

void yuv8_to_rgb_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(frame, options, rgb, by_ranges(options, decode_by_ranges<Level, AnyRange<FloatStore>::type>));
}

void unpack_2vuy_avx2(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr) {
    unpack_frame(frame, y, cb, cr, unpack_blocks);
}

}  // namespace vidlane::convert
#endif
