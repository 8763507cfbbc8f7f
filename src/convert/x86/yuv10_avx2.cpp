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
constexpr int kSets = kBlockPixels / kLanes;

template <typename T, std::size_t N>
VL_INLINE __m256i load(const Lanes<T, N> &t) {
    static_assert(sizeof(T) * N == 32);
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(t.data()));
}

template <typename F>
constexpr int blend_mask(F f) {
    return static_cast<int>(lane_mask(kLanes, f));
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
VL_INLINE VI as_int(VF a) { return _mm256_castps_si256(a); }
VL_INLINE void store(void *p, VI v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }

#include "convert/x86/yuv10_arith.h"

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

template <int R>
VL_INLINE __m256i interleaved(__m256i r, __m256i g, __m256i b) {
    return _mm256_blend_epi32(_mm256_blend_epi32(r, g, channel_mask<kLanes>(1, R)), b, channel_mask<kLanes>(2, R));
}

// The 24 elements of 8 pixels in three registers, from their planes.
VL_INLINE void interleave(__m256i r, __m256i g, __m256i b, __m256i out[3]) {
    r = _mm256_permutevar8x32_epi32(r, load(Interleave<0>::index));
    g = _mm256_permutevar8x32_epi32(g, load(Interleave<1>::index));
    b = _mm256_permutevar8x32_epi32(b, load(Interleave<2>::index));
    out[0] = interleaved<0>(r, g, b);
    out[1] = interleaved<1>(r, g, b);
    out[2] = interleaved<2>(r, g, b);
}

// 16 words from two registers of 32-bit lanes, in order, saturated to
// 0..65535.
VL_INLINE __m256i pack_words(__m256i a, __m256i b) { return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8); }

// --- packers ---------------------------------------------------------------------

VL_INLINE __m256i encode_set(const float *src, const Encoder &e) {
    const __m256i a = _mm256_castps_si256(_mm256_loadu_ps(src));
    const __m256i b = _mm256_castps_si256(_mm256_loadu_ps(src + 8));
    const __m256i c = _mm256_castps_si256(_mm256_loadu_ps(src + 16));
    return encode(_mm256_castsi256_ps(plane<0>(a, b, c)), _mm256_castsi256_ps(plane<1>(a, b, c)),
                  _mm256_castsi256_ps(plane<2>(a, b, c)), e);
}

VL_INLINE __m256i encode_set(const std::uint16_t *src, const Encoder &e) {
    const __m256i a = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
    const __m256i b = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 8)));
    const __m256i c = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16)));
    return encode(normalise(plane<0>(a, b, c), e), normalise(plane<1>(a, b, c), e), normalise(plane<2>(a, b, c), e), e);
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
VL_INLINE __m256i words(const __m256i *s) {
    using T = WordsTables<O>;
    const __m256i lo = s[Words<O>::kA], hi = s[Words<O>::kA + 1];
    const __m256i p = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, load(T::p)),
                                         _mm256_permutevar8x32_epi32(hi, load(T::p)), T::p_hi);
    const __m256i q = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, load(T::q)),
                                         _mm256_permutevar8x32_epi32(hi, load(T::q)), T::q_hi);
    return _mm256_or_si256(_mm256_madd_epi16(p, load(kPMultipliers)),
                           _mm256_sllv_epi32(_mm256_madd_epi16(q, load(kQMultipliers)), load(kQShifts)));
}

// --- decoders and unpacker -------------------------------------------------------

// Set K reads the 8 words from window_first on: a permute takes each pixel's
// word, a variable shift and a mask its sample.
template <int (*Sample)(int), int K>
struct Field {
    static constexpr int first = window_first<kLanes, K>();
    static constexpr auto word = table<std::int32_t, 8>([](int i) { return word_of(Sample(8 * K + i)) - first; });
    static constexpr auto shift = table<std::int32_t, 8>([](int i) { return shift_of(Sample(8 * K + i)); });
};

template <int (*Sample)(int), int K>
VL_INLINE __m256i field(const std::uint8_t *block) {
    using T = Field<Sample, K>;
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 4 * T::first));
    return _mm256_and_si256(_mm256_srlv_epi32(_mm256_permutevar8x32_epi32(w, load(T::word)), load(T::shift)),
                            _mm256_set1_epi32(0x3FF));
}

#include "convert/x86/yuv10_frames.h"
#include "convert/x86/yuv10_blocks.h"
#include "convert/x86/yuv10_paired.h"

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

VL_TARGET_AVX2 void yuv10_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    for_each_block(frame, PeakBlock{decoder(options), peaks},
                   [&](std::size_t l, std::size_t p) { yuv10_to_peaks_tail(frame, options, peaks, l, p); });
}

VL_TARGET_AVX2 void yuv10_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g,
                                         float *b) {
    for_each_block(frame, PlaneBlock{decoder(options), r, g, b},
                   [&](std::size_t l, std::size_t p) { yuv10_to_planes_tail(frame, options, r, g, b, l, p); });
}

VL_TARGET_AVX2 void yuv10_to_rgb_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options,
                                             std::uint16_t *rgb) {
    for_each_block(frame, Uint16Block{decoder(options), uint16_out(options), rgb},
                   [&](std::size_t l, std::size_t p) { yuv10_to_rgb_uint16_tail(frame, options, rgb, l, p); });
}

VL_TARGET_AVX2 void unpack_v210_avx2(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr) {
    for_each_block(frame, UnpackBlock{y, cb, cr},
                   [&](std::size_t l, std::size_t p) { unpack_v210_tail(frame, y, cb, cr, l, p); });
}

}  // namespace vidlane::convert

#endif
