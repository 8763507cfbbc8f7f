// The v210 kernels with AVX-512 (F, BW, DQ, VL): 16 pixels a register,
// blocks of 48 pixels (8 groups, 128 bytes: two registers of words); the
// ragged end of each line goes to the scalar code. yuv10_lanes.h says where
// the samples sit.

#include "convert/x86/kernels.h"

#if VL_X86

#include "convert/x86/avx512_intrinsics.h"

#include "convert/x86/yuv10_lanes.h"
#include "convert/yuv10.h"

namespace vidlane::convert {
namespace {

using namespace v210;

#define VL_INLINE VL_TARGET_AVX512 inline __attribute__((always_inline))

constexpr int kLanes = 16;
constexpr int kSets = kBlockPixels / kLanes;

template <typename T, std::size_t N>
VL_INLINE __m512i load(const Lanes<T, N> &t) {
    static_assert(sizeof(T) * N == 64);
    return _mm512_load_si512(t.data());
}

// --- vector operations, and the shared arithmetic ------------------------------------

using VF = __m512;
using VI = __m512i;

VL_INLINE VF set1(float v) { return _mm512_set1_ps(v); }
VL_INLINE VI set1(int v) { return _mm512_set1_epi32(v); }
VL_INLINE VF add(VF a, VF b) { return _mm512_add_ps(a, b); }
VL_INLINE VF sub(VF a, VF b) { return _mm512_sub_ps(a, b); }
VL_INLINE VF mul(VF a, VF b) { return _mm512_mul_ps(a, b); }
VL_INLINE VF div(VF a, VF b) { return _mm512_div_ps(a, b); }
VL_INLINE VF max_ps(VF a, VF b) { return _mm512_max_ps(a, b); }
VL_INLINE VF min_ps(VF a, VF b) { return _mm512_min_ps(a, b); }
VL_INLINE VI cvtt(VF a) { return _mm512_cvttps_epi32(a); }
VL_INLINE VF to_float(VI a) { return _mm512_cvtepi32_ps(a); }
VL_INLINE VI sub_i32(VI a, VI b) { return _mm512_sub_epi32(a, b); }
VL_INLINE VI or_i32(VI a, VI b) { return _mm512_or_si512(a, b); }
VL_INLINE VI shl16(VI a) { return _mm512_slli_epi32(a, 16); }
VL_INLINE VF right_to_left(VF a) { return _mm512_castsi512_ps(_mm512_srli_epi64(_mm512_castps_si512(a), 32)); }
VL_INLINE VF left_to_right(VF a) { return _mm512_castsi512_ps(_mm512_slli_epi64(_mm512_castps_si512(a), 32)); }
VL_INLINE VF odd_lanes(VF a, VF b) { return _mm512_mask_blend_ps(0xAAAA, a, b); }
VL_INLINE VF dup_even(VF a) { return _mm512_moveldup_ps(a); }
VL_INLINE VF dup_odd(VF a) { return _mm512_movehdup_ps(a); }
VL_INLINE VF alternate(float even, float odd) { return _mm512_setr4_ps(even, odd, even, odd); }
VL_INLINE VI as_int(VF a) { return _mm512_castps_si512(a); }
VL_INLINE void store(void *p, VI v) { _mm512_storeu_si512(p, v); }

#include "convert/x86/yuv10_arith.h"

// --- packers ---------------------------------------------------------------------

// Channel c of 16 pixels from their 48 floats in a, b, c (element 3i + c of
// pixel i): the first 32 elements by a two-register permute, the rest from c.
template <int C>
struct FloatPlane {
    static constexpr auto ab = table<std::int32_t, 16>([](int i) { return (3 * i + C) % 32; });
    static constexpr auto from_c = table<std::int32_t, 16>([](int i) { return (3 * i + C) % 16; });
    static constexpr __mmask16 in_c = lane_mask(16, [](int i) { return 3 * i + C >= 32; });
};

template <int C>
VL_INLINE __m512 float_plane(__m512 a, __m512 b, __m512 c) {
    using T = FloatPlane<C>;
    return _mm512_mask_permutexvar_ps(_mm512_permutex2var_ps(a, load(T::ab), b), T::in_c, load(T::from_c), c);
}

// Channel c of 16 pixels as 32-bit lanes from their 48 words: elements 0..31
// in a, 16..47 in b.
template <int C>
struct WordPlane {
    static constexpr auto index = table<std::int16_t, 32>([](int w) {
        const int e = 3 * (w / 2) + C;
        return w % 2 ? 0 : e < 32 ? e : e + 16;
    });
};

template <int C>
VL_INLINE __m512i word_plane(__m512i a, __m512i b) {
    return _mm512_maskz_permutex2var_epi16(0x55555555, a, load(WordPlane<C>::index), b);
}

VL_INLINE __m512i encode_set(const float *src, const Encoder &e) {
    const __m512 a = _mm512_loadu_ps(src), b = _mm512_loadu_ps(src + 16), c = _mm512_loadu_ps(src + 32);
    return encode(float_plane<0>(a, b, c), float_plane<1>(a, b, c), float_plane<2>(a, b, c), e);
}

VL_INLINE __m512i encode_set(const std::uint16_t *src, const Encoder &e) {
    const __m512i a = _mm512_loadu_si512(src), b = _mm512_loadu_si512(src + 16);
    return encode(normalise(word_plane<0>(a, b), e), normalise(word_plane<1>(a, b), e),
                  normalise(word_plane<2>(a, b), e), e);
}

// Words 16·O .. 16·O + 15 of a block from its sample pairs s[0..2] (16
// each): pairs P and Q (yuv10_lanes.h) come from s[O] and s[O + 1].
template <int O>
struct Words {
    static constexpr auto p = table<std::int32_t, 16>([](int j) { return p_pair(16 * O + j) - 16 * O; });
    static constexpr auto q = table<std::int32_t, 16>([](int j) { return q_pair(16 * O + j) - 16 * O; });
};
constexpr auto kPMultipliers = table<std::int16_t, 32>([](int h) { return p_multiplier(h / 2, h % 2); });
constexpr auto kQMultipliers = table<std::int16_t, 32>([](int h) { return q_multiplier(h / 2, h % 2); });
constexpr auto kQShifts = table<std::int32_t, 16>(q_shift);

template <int O>
VL_INLINE __m512i words(const __m512i *s) {
    const __m512i p = _mm512_permutex2var_epi32(s[O], load(Words<O>::p), s[O + 1]);
    const __m512i q = _mm512_permutex2var_epi32(s[O], load(Words<O>::q), s[O + 1]);
    return _mm512_or_si512(_mm512_madd_epi16(p, load(kPMultipliers)),
                           _mm512_sllv_epi32(_mm512_madd_epi16(q, load(kQMultipliers)), load(kQShifts)));
}

// --- decoders and unpacker -------------------------------------------------------

// Where sample Sample(pixel) of the pixels of set K sits in the block's two
// registers of words.
template <int (*Sample)(int), int K>
struct Field {
    static constexpr auto word = table<std::int32_t, 16>([](int i) { return word_of(Sample(16 * K + i)); });
    static constexpr auto shift = table<std::int32_t, 16>([](int i) { return shift_of(Sample(16 * K + i)); });
};

template <int (*Sample)(int), int K>
VL_INLINE __m512i field(__m512i w0, __m512i w1) {
    using T = Field<Sample, K>;
    const __m512i w = _mm512_permutex2var_epi32(w0, load(T::word), w1);
    return _mm512_and_si512(_mm512_srlv_epi32(w, load(T::shift)), _mm512_set1_epi32(0x3FF));
}

template <int (*Sample)(int), int K>
VL_INLINE __m512i field(const std::uint8_t *block) {
    return field<Sample, K>(_mm512_loadu_si512(block), _mm512_loadu_si512(block + 64));
}

// Register R of the 48 elements of 16 pixels, from their planes: two
// registers' elements by a two-register permute, the third's merged in.
template <int R>
struct Interleave {
    static constexpr int pixel(int p) { return (16 * R + p) / 3; }
    static constexpr int channel(int p) { return (16 * R + p) % 3; }
    static constexpr auto rg = table<std::int32_t, 16>([](int p) { return pixel(p) + (channel(p) == 1 ? 16 : 0); });
    static constexpr auto b = table<std::int32_t, 16>(pixel);
    static constexpr __mmask16 from_b = lane_mask(16, [](int p) { return channel(p) == 2; });
};

template <int R>
VL_INLINE __m512i interleaved(__m512i r, __m512i g, __m512i b) {
    using T = Interleave<R>;
    return _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(r, load(T::rg), g), T::from_b, load(T::b), b);
}

VL_INLINE void interleave(__m512i r, __m512i g, __m512i b, __m512i out[3]) {
    out[0] = interleaved<0>(r, g, b);
    out[1] = interleaved<1>(r, g, b);
    out[2] = interleaved<2>(r, g, b);
}

#include "convert/x86/yuv10_frames.h"
#include "convert/x86/yuv10_blocks.h"

// Position of lane i of a (or b) in packus(a, b): four lanes of each in
// turn per 128 bits.
constexpr int packed_position(int i, bool second) { return 8 * (i / 4) + (second ? 4 : 0) + i % 4; }

// Where word w of the RGB of 32 pixels is in r, g, b = packus(first 16,
// last 16) of each channel.
constexpr int rgb32_pixel(int w) { return w / 3; }
constexpr int rgb32_channel(int w) { return w % 3; }
constexpr int rgb32_at(int w) { return packed_position(rgb32_pixel(w) % 16, rgb32_pixel(w) >= 16); }

template <int R>
struct Rgb32Interleave {
    static constexpr auto rg =
        table<std::int16_t, 32>([](int p) { return rgb32_at(32 * R + p) + (rgb32_channel(32 * R + p) == 1 ? 32 : 0); });
    static constexpr auto b = table<std::int16_t, 32>([](int p) { return rgb32_at(32 * R + p); });
    static constexpr __mmask32 from_b = lane_mask(32, [](int p) { return rgb32_channel(32 * R + p) == 2; });
};

// Where word w of the RGB of 16 pixels is in rg = packus(r, g) and, from
// 32 on, in bb = packus(b, 0).
constexpr int rgb16_at(int w) {
    const int pixel = w / 3, channel = w % 3;
    return channel == 2 ? 32 + packed_position(pixel, false) : packed_position(pixel, channel == 1);
}
constexpr auto kRgb16Lo = table<std::int16_t, 32>([](int w) { return rgb16_at(w); });
constexpr auto kRgb16Hi = table<std::int16_t, 32>([](int w) { return w < 16 ? rgb16_at(32 + w) : 0; });

// uint16 RGB: the three sets' channels are packed to words first (the
// saturation of packus limits them as limit_uint16 does, see to_uint16),
// then interleaved by word permutes.
struct Uint16Block {
    Decoder d;
    Uint16Out o;
    std::uint16_t *rgb;

    template <int R>
    VL_INLINE static __m512i rgb32(__m512i r, __m512i g, __m512i b) {
        using T = Rgb32Interleave<R>;
        return _mm512_mask_permutexvar_epi16(_mm512_permutex2var_epi16(r, load(T::rg), g), T::from_b, load(T::b), b);
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const {
        std::uint16_t *dst = rgb + 3 * first;
        const RgbLanes c0 = decode_set<0>(src, d), c1 = decode_set<1>(src, d), c2 = decode_set<2>(src, d);
        const __m512i r = _mm512_packus_epi32(to_uint16(c0.r, o), to_uint16(c1.r, o));
        const __m512i g = _mm512_packus_epi32(to_uint16(c0.g, o), to_uint16(c1.g, o));
        const __m512i b = _mm512_packus_epi32(to_uint16(c0.b, o), to_uint16(c1.b, o));
        store(dst, rgb32<0>(r, g, b));
        store(dst + 32, rgb32<1>(r, g, b));
        store(dst + 64, rgb32<2>(r, g, b));
        const __m512i rg = _mm512_packus_epi32(to_uint16(c2.r, o), to_uint16(c2.g, o));
        const __m512i bb = _mm512_packus_epi32(to_uint16(c2.b, o), _mm512_setzero_si512());
        store(dst + 96, _mm512_permutex2var_epi16(rg, load(kRgb16Lo), bb));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 128),
                            _mm512_castsi512_si256(_mm512_permutex2var_epi16(rg, load(kRgb16Hi), bb)));
    }
};

// 32 words from two registers of 32-bit lanes below 65536, in order.
VL_INLINE __m512i pack_words(__m512i a, __m512i b) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packus_epi32(a, b));
}

// One plane of a block: sets 0 and 1 as one register of words, set 2 as
// half of one.
template <int (*Sample)(int)>
VL_INLINE void store_plane(__m512i w0, __m512i w1, std::uint16_t *dst) {
    store(dst, pack_words(field<Sample, 0>(w0, w1), field<Sample, 1>(w0, w1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), _mm512_cvtepi32_epi16(field<Sample, 2>(w0, w1)));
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

VL_TARGET_AVX512 void rgb_uint16_to_yuv10_avx512(const std::uint16_t *rgb, FrameSize size,
                                                 const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(rgb, size, options, out, PackBlock{encoder(options)}, rgb_uint16_to_yuv10_tail);
}

VL_TARGET_AVX512 void rgb_float_to_yuv10_avx512(const float *rgb, FrameSize size, const ConvertOptions &options,
                                                std::uint8_t *out) {
    pack_frame(rgb, size, options, out, PackBlock{encoder(options)}, rgb_float_to_yuv10_tail);
}

VL_TARGET_AVX512 void yuv10_to_rgb_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    for_each_block(frame, FloatBlock{decoder(options), rgb},
                   [&](std::size_t l, std::size_t p) { yuv10_to_rgb_float_tail(frame, options, rgb, l, p); });
}

VL_TARGET_AVX512 void yuv10_to_rgb_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options,
                                                 std::uint16_t *rgb) {
    for_each_block(frame, Uint16Block{decoder(options), uint16_out(options), rgb},
                   [&](std::size_t l, std::size_t p) { yuv10_to_rgb_uint16_tail(frame, options, rgb, l, p); });
}

VL_TARGET_AVX512 void unpack_v210_avx512(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb,
                                         std::uint16_t *cr) {
    for_each_block(frame, UnpackBlock{y, cb, cr},
                   [&](std::size_t l, std::size_t p) { unpack_v210_tail(frame, y, cb, cr, l, p); });
}

}  // namespace vidlane::convert

#endif
