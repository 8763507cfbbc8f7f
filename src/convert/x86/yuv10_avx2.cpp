// The v210 kernels with AVX2 (no FMA): 8 pixels a register, blocks of 48
// pixels (8 groups, 128 bytes); the ragged end of each line goes to the
// scalar code. yuv10_lanes.h says where the samples sit.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

#include "convert/x86/yuv10_lanes.h"
#include "convert/yuv10.h"

namespace vidlane::convert {
namespace {

using namespace v210;

#define VL_INLINE VL_TARGET_AVX2 inline __attribute__((always_inline))

constexpr int kLanes = 8;

template <typename T, std::size_t N>
VL_INLINE __m256i load(const Lanes<T, N> &t) {
    static_assert(sizeof(T) * N == 32);
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(t.data()));
}

template <typename F>
constexpr int blend_mask(F f) {
    return static_cast<int>(lane_mask(kLanes, f));
}

// --- three-channel pixels (yuv10_lanes.h) ------------------------------------------

template <int C>
struct Plane {
    static constexpr auto index = plane_lanes<kLanes>(C);
    static constexpr int from_b = static_cast<int>(channel_mask<kLanes>(C, 1));
    static constexpr int from_c = static_cast<int>(channel_mask<kLanes>(C, 2));
};

// Channel C of the 8 pixels whose 24 elements fill a, b and c in order.
template <int C>
VL_INLINE __m256i plane(__m256i a, __m256i b, __m256i c) {
    using T = Plane<C>;
    const __m256i t = _mm256_blend_epi32(_mm256_blend_epi32(a, b, T::from_b), c, T::from_c);
    return _mm256_permutevar8x32_epi32(t, load(T::index));
}

template <int C>
struct Interleave {
    static constexpr auto index = interleave_lanes<kLanes>(C);
};

// The 24 elements of 8 pixels in three registers, from their planes.
VL_INLINE void interleave(__m256i r, __m256i g, __m256i b, __m256i out[3]) {
    r = _mm256_permutevar8x32_epi32(r, load(Interleave<0>::index));
    g = _mm256_permutevar8x32_epi32(g, load(Interleave<1>::index));
    b = _mm256_permutevar8x32_epi32(b, load(Interleave<2>::index));
    out[0] = _mm256_blend_epi32(_mm256_blend_epi32(r, g, channel_mask<kLanes>(1, 0)), b, channel_mask<kLanes>(2, 0));
    out[1] = _mm256_blend_epi32(_mm256_blend_epi32(r, g, channel_mask<kLanes>(1, 1)), b, channel_mask<kLanes>(2, 1));
    out[2] = _mm256_blend_epi32(_mm256_blend_epi32(r, g, channel_mask<kLanes>(1, 2)), b, channel_mask<kLanes>(2, 2));
}

// 16 words from two registers of 32-bit lanes below 65536, in order.
VL_INLINE __m256i pack_words(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

// --- vector operations, and the shared arithmetic ------------------------------------

using VF = __m256;
using VI = __m256i;

VL_INLINE VF set1(float v) { return _mm256_set1_ps(v); }
VL_INLINE VI set1(int v) { return _mm256_set1_epi32(v); }
VL_INLINE VF add(VF a, VF b) { return _mm256_add_ps(a, b); }
VL_INLINE VF sub(VF a, VF b) { return _mm256_sub_ps(a, b); }
VL_INLINE VF mul(VF a, VF b) { return _mm256_mul_ps(a, b); }
VL_INLINE VF div(VF a, VF b) { return _mm256_div_ps(a, b); }
VL_INLINE VF max_ps(VF a, VF b) { return _mm256_max_ps(a, b); }
VL_INLINE VF min_ps(VF a, VF b) { return _mm256_min_ps(a, b); }
VL_INLINE VI cvtt(VF a) { return _mm256_cvttps_epi32(a); }
VL_INLINE VF to_float(VI a) { return _mm256_cvtepi32_ps(a); }
VL_INLINE VI sub_i32(VI a, VI b) { return _mm256_sub_epi32(a, b); }
VL_INLINE VI or_i32(VI a, VI b) { return _mm256_or_si256(a, b); }
VL_INLINE VI shl16(VI a) { return _mm256_slli_epi32(a, 16); }
VL_INLINE VF right_to_left(VF a) { return _mm256_castsi256_ps(_mm256_srli_epi64(_mm256_castps_si256(a), 32)); }
VL_INLINE VF left_to_right(VF a) { return _mm256_castsi256_ps(_mm256_slli_epi64(_mm256_castps_si256(a), 32)); }
VL_INLINE VF odd_lanes(VF a, VF b) { return _mm256_blend_ps(a, b, 0xAA); }
VL_INLINE VF dup_even(VF a) { return _mm256_moveldup_ps(a); }
VL_INLINE VF dup_odd(VF a) { return _mm256_movehdup_ps(a); }
VL_INLINE VF alternate(float even, float odd) { return _mm256_setr_ps(even, odd, even, odd, even, odd, even, odd); }

#include "convert/x86/yuv10_arith.h"
#include "convert/x86/yuv10_frames.h"

// --- packers ---------------------------------------------------------------------

VL_INLINE __m256i encode8(const float *src, const Encoder &e) {
    const __m256i a = _mm256_castps_si256(_mm256_loadu_ps(src));
    const __m256i b = _mm256_castps_si256(_mm256_loadu_ps(src + 8));
    const __m256i c = _mm256_castps_si256(_mm256_loadu_ps(src + 16));
    return encode(_mm256_castsi256_ps(plane<0>(a, b, c)), _mm256_castsi256_ps(plane<1>(a, b, c)),
                  _mm256_castsi256_ps(plane<2>(a, b, c)), e);
}

VL_INLINE __m256i encode8(const std::uint16_t *src, const Encoder &e) {
    const __m256i a = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
    const __m256i b = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 8)));
    const __m256i c = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16)));
    return encode(normalise(plane<0>(a, b, c), e), normalise(plane<1>(a, b, c), e), normalise(plane<2>(a, b, c), e),
                  e);
}

// Words 8·O .. 8·O + 7 of a block from its sample pairs s[0..5] (8 each):
// pairs P and Q (yuv10_lanes.h) come from s[A] and s[A + 1].
template <int O>
struct Words {
    static constexpr int kA = 12 * O / 8;
    static constexpr int p(int j) { return p_pair(8 * O + j) - 8 * kA; }
    static constexpr int q(int j) { return q_pair(8 * O + j) - 8 * kA; }
};

template <int O>
struct WordsTables {
    using W = Words<O>;
    static constexpr auto p = table<std::int32_t, 8>([](int j) { return W::p(j) % 8; });
    static constexpr auto q = table<std::int32_t, 8>([](int j) { return W::q(j) % 8; });
    static constexpr int p_hi = blend_mask([](int j) { return W::p(j) >= 8; });
    static constexpr int q_hi = blend_mask([](int j) { return W::q(j) >= 8; });
};
constexpr auto kPMultipliers = table<std::int16_t, 16>([](int h) { return p_multiplier(h / 2, h % 2); });
constexpr auto kQMultipliers = table<std::int16_t, 16>([](int h) { return q_multiplier(h / 2, h % 2); });
constexpr auto kQShifts = table<std::int32_t, 8>(q_shift);

template <int O>
VL_INLINE __m256i words(const __m256i s[6]) {
    using T = WordsTables<O>;
    const __m256i lo = s[Words<O>::kA], hi = s[Words<O>::kA + 1];
    const __m256i p = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, load(T::p)),
                                         _mm256_permutevar8x32_epi32(hi, load(T::p)), T::p_hi);
    const __m256i q = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, load(T::q)),
                                         _mm256_permutevar8x32_epi32(hi, load(T::q)), T::q_hi);
    return _mm256_or_si256(_mm256_madd_epi16(p, load(kPMultipliers)),
                           _mm256_sllv_epi32(_mm256_madd_epi16(q, load(kQMultipliers)), load(kQShifts)));
}

// Packs a block: six sets of 8 pixels, four registers of words.
struct PackBlock {
    Encoder e;

    template <typename Sample>
    VL_INLINE void operator()(const Sample *src, std::uint8_t *dst) const {
        __m256i s[6];
        for (int k = 0; k < 6; ++k) s[k] = encode8(src + 3 * kLanes * k, e);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), words<0>(s));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), words<1>(s));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 64), words<2>(s));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 96), words<3>(s));
    }
};

// --- decoders and unpacker -------------------------------------------------------

// Set K of a block (pixels 8K .. 8K + 7) reads the 8 words from word
// `first` on, which hold all its samples, and no word past the block.
template <int K>
struct Window {
    static constexpr int first = 16 * K / 3 < 24 ? 16 * K / 3 : 24;
};

template <int (*Sample)(int), int K>
struct Field {
    static constexpr auto word =
        table<std::int32_t, 8>([](int i) { return word_of(Sample(8 * K + i)) - Window<K>::first; });
    static constexpr auto shift = table<std::int32_t, 8>([](int i) { return shift_of(Sample(8 * K + i)); });
};

template <int K>
VL_INLINE __m256i window(const std::uint8_t *block) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 4 * Window<K>::first));
}

// A sample of each of the 8 pixels of set K, from the set's window.
template <int (*Sample)(int), int K>
VL_INLINE __m256i field(__m256i w) {
    using T = Field<Sample, K>;
    return _mm256_and_si256(_mm256_srlv_epi32(_mm256_permutevar8x32_epi32(w, load(T::word)), load(T::shift)),
                            _mm256_set1_epi32(0x3FF));
}

// R, G and B of the pixels of set K.
template <int K>
VL_INLINE RgbLanes decode8(const std::uint8_t *block, const Decoder &d) {
    const __m256i w = window<K>(block);
    return decode(field<luma_sample, K>(w), field<chroma_sample, K>(w), d);
}

struct FloatBlock {
    Decoder d;
    float *rgb;

    template <int K>
    VL_INLINE void store8(const std::uint8_t *src, float *dst) const {
        const RgbLanes c = decode8<K>(src, d);
        __m256i e[3];
        interleave(_mm256_castps_si256(c.r), _mm256_castps_si256(c.g), _mm256_castps_si256(c.b), e);
        for (int r = 0; r < 3; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 24 * K + 8 * r), e[r]);
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const {
        float *dst = rgb + 3 * first;
        store8<0>(src, dst);
        store8<1>(src, dst);
        store8<2>(src, dst);
        store8<3>(src, dst);
        store8<4>(src, dst);
        store8<5>(src, dst);
    }
};

struct Uint16Block {
    Decoder d;
    Uint16Out o;
    std::uint16_t *rgb;

    // The 48 words of sets K and K + 1.
    template <int K>
    VL_INLINE void store16(const std::uint8_t *src, std::uint16_t *dst) const {
        const RgbLanes c0 = decode8<K>(src, d), c1 = decode8<K + 1>(src, d);
        __m256i e[6];
        interleave(to_uint16(c0.r, o), to_uint16(c0.g, o), to_uint16(c0.b, o), e);
        interleave(to_uint16(c1.r, o), to_uint16(c1.g, o), to_uint16(c1.b, o), e + 3);
        for (int i = 0; i < 3; ++i) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 24 * K + 16 * i), pack_words(e[2 * i], e[2 * i + 1]));
        }
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const {
        std::uint16_t *dst = rgb + 3 * first;
        store16<0>(src, dst);
        store16<2>(src, dst);
        store16<4>(src, dst);
    }
};

// One plane of the pixels of sets K and K + 1.
template <int (*Sample)(int), int K>
VL_INLINE void store_plane(const std::uint8_t *src, std::uint16_t *dst) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 8 * K),
                        pack_words(field<Sample, K>(window<K>(src)), field<Sample, K + 1>(window<K + 1>(src))));
}

template <int (*Sample)(int)>
VL_INLINE void store_plane(const std::uint8_t *src, std::uint16_t *dst) {
    store_plane<Sample, 0>(src, dst);
    store_plane<Sample, 2>(src, dst);
    store_plane<Sample, 4>(src, dst);
}

struct UnpackBlock {
    std::uint16_t *y, *cb, *cr;

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const {
        store_plane<luma_sample>(src, y + first);
        store_plane<cb_sample>(src, cb + first);
        store_plane<cr_sample>(src, cr + first);
    }
};

}  // namespace

VL_TARGET_AVX2 void rgb_uint16_to_yuv10_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                             std::uint8_t *out) {
    pack_frame(rgb, size, options, out, PackBlock{encoder(options)}, rgb_uint16_to_yuv10_tail);
}

VL_TARGET_AVX2 void rgb_float_to_yuv10_avx2(const float *rgb, FrameSize size, const ConvertOptions &options,
                                            std::uint8_t *out) {
    pack_frame(rgb, size, options, out, PackBlock{encoder(options)}, rgb_float_to_yuv10_tail);
}

VL_TARGET_AVX2 void yuv10_to_rgb_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    for_each_block(frame, FloatBlock{decoder(options), rgb},
                   [&](std::size_t l, std::size_t p) { yuv10_to_rgb_float_tail(frame, options, rgb, l, p); });
}

VL_TARGET_AVX2 void yuv10_to_rgb_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options,
                                             std::uint16_t *rgb) {
    for_each_block(frame, Uint16Block{decoder(options), uint16_out(options), rgb},
                   [&](std::size_t l, std::size_t p) { yuv10_to_rgb_uint16_tail(frame, options, rgb, l, p); });
}

VL_TARGET_AVX2 void unpack_v210_avx2(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb,
                                     std::uint16_t *cr) {
    for_each_block(frame, UnpackBlock{y, cb, cr},
                   [&](std::size_t l, std::size_t p) { unpack_v210_tail(frame, y, cb, cr, l, p); });
}

}  // namespace vidlane::convert

#endif
