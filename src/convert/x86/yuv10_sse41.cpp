// The v210 kernels with SSE4.1: 4 pixels a register, blocks of 48 pixels
// (8 groups, 128 bytes); the ragged end of each line goes to the scalar
// code. yuv10_lanes.h says where the samples sit. Without variable shifts,
// a sample comes out of its 16-bit window by a multiply that moves it to the
// top of the window and a shift down.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

#include "convert/x86/yuv10_lanes.h"
#include "convert/yuv10.h"

namespace vidlane::convert {
namespace {

using namespace v210;

#define VL_INLINE VL_TARGET_SSE41 inline __attribute__((always_inline))

constexpr int kLanes = 4;
constexpr int kSets = kBlockPixels / kLanes;

template <typename T, std::size_t N>
VL_INLINE __m128i load(const Lanes<T, N> &t) {
    static_assert(sizeof(T) * N == 16);
    return _mm_load_si128(reinterpret_cast<const __m128i *>(t.data()));
}

// The immediate of a 32-bit lane shuffle, and of a blend, from lane tables.
template <typename F>
constexpr int shuffle_imm(F lane) {
    return lane(0) | lane(1) << 2 | lane(2) << 4 | lane(3) << 6;
}
template <typename F>
constexpr int blend_imm(F f) {
    return static_cast<int>(lane_mask(kLanes, f));
}
// A blend of 32-bit lanes as the blend of their 16-bit halves.
constexpr int blend16(int lanes) {
    int m = 0;
    for (int i = 0; i < kLanes; ++i) m |= (lanes >> i & 1) * (3 << 2 * i);
    return m;
}

// --- vector operations, and the shared arithmetic ------------------------------------

using VF = __m128;
using VI = __m128i;

VL_INLINE VF set1(float v) { return _mm_set1_ps(v); }
VL_INLINE VI set1(int v) { return _mm_set1_epi32(v); }
VL_INLINE VF add(VF a, VF b) { return _mm_add_ps(a, b); }
VL_INLINE VF sub(VF a, VF b) { return _mm_sub_ps(a, b); }
VL_INLINE VF mul(VF a, VF b) { return _mm_mul_ps(a, b); }
VL_INLINE VF div(VF a, VF b) { return _mm_div_ps(a, b); }
VL_INLINE VF max_ps(VF a, VF b) { return _mm_max_ps(a, b); }
VL_INLINE VF min_ps(VF a, VF b) { return _mm_min_ps(a, b); }
VL_INLINE VI cvtt(VF a) { return _mm_cvttps_epi32(a); }
VL_INLINE VF to_float(VI a) { return _mm_cvtepi32_ps(a); }
VL_INLINE VI sub_i32(VI a, VI b) { return _mm_sub_epi32(a, b); }
VL_INLINE VI or_i32(VI a, VI b) { return _mm_or_si128(a, b); }
VL_INLINE VI shl16(VI a) { return _mm_slli_epi32(a, 16); }
VL_INLINE VF right_to_left(VF a) { return _mm_castsi128_ps(_mm_srli_epi64(_mm_castps_si128(a), 32)); }
VL_INLINE VF left_to_right(VF a) { return _mm_castsi128_ps(_mm_slli_epi64(_mm_castps_si128(a), 32)); }
VL_INLINE VF odd_lanes(VF a, VF b) { return _mm_blend_ps(a, b, 0xA); }
VL_INLINE VF dup_even(VF a) { return _mm_moveldup_ps(a); }
VL_INLINE VF dup_odd(VF a) { return _mm_movehdup_ps(a); }
VL_INLINE VF alternate(float even, float odd) { return _mm_setr_ps(even, odd, even, odd); }
VL_INLINE VI as_int(VF a) { return _mm_castps_si128(a); }
VL_INLINE void store(void *p, VI v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

#include "convert/x86/yuv10_arith.h"

// --- three-channel pixels (yuv10_lanes.h) ------------------------------------------

template <int C>
struct Plane {
    static constexpr int shuffle = shuffle_imm([](int i) { return (3 * i + C) % kLanes; });
    static constexpr int from_b = blend_imm([](int p) { return register_of<kLanes>(C, p) == 1; });
    static constexpr int from_c = blend_imm([](int p) { return register_of<kLanes>(C, p) == 2; });
};

// Channel C of the 4 pixels whose 12 elements fill a, b and c in order.
template <int C>
VL_INLINE __m128i plane(__m128i a, __m128i b, __m128i c) {
    using T = Plane<C>;
    const __m128 t =
        _mm_blend_ps(_mm_blend_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), T::from_b), _mm_castsi128_ps(c), T::from_c);
    return _mm_shuffle_epi32(_mm_castps_si128(t), T::shuffle);
}

template <int C>
struct Interleave {
    static constexpr int shuffle = shuffle_imm([](int p) { return interleave_lanes<kLanes>(C).v[p]; });
};

template <int R>
VL_INLINE __m128i interleaved(__m128i r, __m128i g, __m128i b) {
    constexpr int from_g = blend_imm([](int p) { return register_of<kLanes>(1, p) == R; });
    constexpr int from_b = blend_imm([](int p) { return register_of<kLanes>(2, p) == R; });
    const __m128 t = _mm_blend_ps(_mm_castsi128_ps(r), _mm_castsi128_ps(g), from_g);
    return _mm_castps_si128(_mm_blend_ps(t, _mm_castsi128_ps(b), from_b));
}

// The 12 elements of 4 pixels in three registers, from their planes.
VL_INLINE void interleave(__m128i r, __m128i g, __m128i b, __m128i out[3]) {
    r = _mm_shuffle_epi32(r, Interleave<0>::shuffle);
    g = _mm_shuffle_epi32(g, Interleave<1>::shuffle);
    b = _mm_shuffle_epi32(b, Interleave<2>::shuffle);
    out[0] = interleaved<0>(r, g, b);
    out[1] = interleaved<1>(r, g, b);
    out[2] = interleaved<2>(r, g, b);
}

// 8 words from two registers of 32-bit lanes, in order, saturated to
// 0..65535.
VL_INLINE __m128i pack_words(__m128i a, __m128i b) { return _mm_packus_epi32(a, b); }

// --- packers ---------------------------------------------------------------------

VL_INLINE __m128i encode_set(const float *src, const Encoder &e) {
    const __m128i a = _mm_castps_si128(_mm_loadu_ps(src));
    const __m128i b = _mm_castps_si128(_mm_loadu_ps(src + 4));
    const __m128i c = _mm_castps_si128(_mm_loadu_ps(src + 8));
    return encode(_mm_castsi128_ps(plane<0>(a, b, c)), _mm_castsi128_ps(plane<1>(a, b, c)),
                  _mm_castsi128_ps(plane<2>(a, b, c)), e);
}

VL_INLINE __m128i encode_set(const std::uint16_t *src, const Encoder &e) {
    const __m128i a = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src)));
    const __m128i b = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + 4)));
    const __m128i c = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + 8)));
    return encode(normalise(plane<0>(a, b, c), e), normalise(plane<1>(a, b, c), e), normalise(plane<2>(a, b, c), e), e);
}

// The 4 words of group G of a block from its sample pairs s[0..11] (4
// each): pairs P and Q (yuv10_lanes.h) come from s[A] and s[A + 1].
template <int G>
struct Words {
    static constexpr int kA = 6 * G / 4;
    static constexpr int p(int j) { return p_pair(4 * G + j) - 4 * kA; }
    static constexpr int q(int j) { return q_pair(4 * G + j) - 4 * kA; }
    static constexpr int p_shuffle = shuffle_imm([](int j) { return p(j) % 4; });
    static constexpr int q_shuffle = shuffle_imm([](int j) { return q(j) % 4; });
    static constexpr int p_hi = blend_imm([](int j) { return p(j) >= 4; });
    static constexpr int q_hi = blend_imm([](int j) { return q(j) >= 4; });
};
constexpr auto kPMultipliers = table<std::int16_t, 8>([](int h) { return p_multiplier(h / 2, h % 2); });
constexpr auto kQMultipliers = table<std::int16_t, 8>([](int h) { return q_multiplier(h / 2, h % 2); });
// Q's shift as a multiply by its power of two: the parts stay below 2^20.
constexpr auto kQScales = table<std::int32_t, 4>([](int j) { return 1 << q_shift(j); });

template <int G>
VL_INLINE __m128i words(const __m128i *s) {
    using T = Words<G>;
    const __m128i lo = s[T::kA], hi = s[T::kA + 1];
    const __m128i p =
        _mm_blend_epi16(_mm_shuffle_epi32(lo, T::p_shuffle), _mm_shuffle_epi32(hi, T::p_shuffle), blend16(T::p_hi));
    const __m128i q =
        _mm_blend_epi16(_mm_shuffle_epi32(lo, T::q_shuffle), _mm_shuffle_epi32(hi, T::q_shuffle), blend16(T::q_hi));
    return _mm_or_si128(_mm_madd_epi16(p, load(kPMultipliers)),
                        _mm_mullo_epi32(_mm_madd_epi16(q, load(kQMultipliers)), load(kQScales)));
}

// --- decoders and unpacker -------------------------------------------------------

// Set K reads the 4 words from window_first on: a byte shuffle takes each
// pixel's 16-bit window (upper half of the lane zero), a multiply moves the
// sample to the top of the window and a shift brings it down.
template <int (*Sample)(int), int K>
struct Field {
    static constexpr int first = window_first<kLanes, K>();
    static constexpr auto bytes = table<std::int8_t, 16>([](int b) {
        const int at = byte_of(Sample(4 * K + b / 4)) - 4 * first;
        return b % 4 < 2 ? at + b % 4 : -128;
    });
    static constexpr auto top =
        table<std::int16_t, 8>([](int h) { return h % 2 ? 0 : 1 << (6 - byte_shift_of(Sample(4 * K + h / 2))); });
};

template <int (*Sample)(int), int K>
VL_INLINE __m128i field(const std::uint8_t *block) {
    using T = Field<Sample, K>;
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 4 * T::first));
    return _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(w, load(T::bytes)), load(T::top)), 6);
}

#include "convert/x86/yuv10_frames.h"
#include "convert/x86/yuv10_blocks.h"
#include "convert/x86/yuv10_paired.h"

}  // namespace

VL_TARGET_SSE41 void rgb_uint16_to_yuv10_sse41(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                               std::uint8_t *out) {
    pack_frame(rgb, size, options, out, PackBlock{encoder(options)}, rgb_uint16_to_yuv10_tail);
}

VL_TARGET_SSE41 void rgb_float_to_yuv10_sse41(const float *rgb, FrameSize size, const ConvertOptions &options,
                                              std::uint8_t *out) {
    pack_frame(rgb, size, options, out, PackBlock{encoder(options)}, rgb_float_to_yuv10_tail);
}

VL_TARGET_SSE41 void yuv10_to_rgb_float_sse41(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    for_each_block(frame, FloatBlock{decoder(options), rgb},
                   [&](std::size_t l, std::size_t p) { yuv10_to_rgb_float_tail(frame, options, rgb, l, p); });
}

VL_TARGET_SSE41 void yuv10_to_rgb_uint16_sse41(const PackedFrame &frame, const ConvertOptions &options,
                                               std::uint16_t *rgb) {
    for_each_block(frame, Uint16Block{decoder(options), uint16_out(options), rgb},
                   [&](std::size_t l, std::size_t p) { yuv10_to_rgb_uint16_tail(frame, options, rgb, l, p); });
}

VL_TARGET_SSE41 void unpack_v210_sse41(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb,
                                       std::uint16_t *cr) {
    for_each_block(frame, UnpackBlock{y, cb, cr},
                   [&](std::size_t l, std::size_t p) { unpack_v210_tail(frame, y, cb, cr, l, p); });
}

}  // namespace vidlane::convert

#endif
