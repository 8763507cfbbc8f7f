// The v210 kernels with SSE4.1 (yuv10.inc at 4 lanes). Without variable
// shifts, a sample comes out of its 16-bit window by a multiply that moves
// it to the top of the window and a shift down.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

#include "convert/x86/estimates.h"
#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/split_reciprocal.h"
#include "convert/x86/yuv10_lanes.h"
#include "convert/yuv10.h"

namespace vidlane::convert {
namespace {

using namespace simd;
using namespace v210;

#include "convert/x86/sse41.inc"

// A blend of 32-bit lanes as the blend of their 16-bit halves.
constexpr int blend16(int lanes) {
    int m = 0;
    for (int i = 0; i < kLanes; ++i) m |= (lanes >> i & 1) * (3 << 2 * i);
    return m;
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
constexpr auto kPMultipliers = lanes<std::int16_t, 8>([](int h) { return p_multiplier(h / 2, h % 2); });
constexpr auto kQMultipliers = lanes<std::int16_t, 8>([](int h) { return q_multiplier(h / 2, h % 2); });
// Q's shift as a multiply by its power of two: the parts stay below 2^20.
constexpr auto kQScales = lanes<std::int32_t, 4>([](int j) { return 1 << q_shift(j); });

template <int G>
VL_INLINE VI words(const VI *s) {
    using T = Words<G>;
    const VI lo = s[T::kA], hi = s[T::kA + 1];
    const VI p =
        _mm_blend_epi16(_mm_shuffle_epi32(lo, T::p_shuffle), _mm_shuffle_epi32(hi, T::p_shuffle), blend16(T::p_hi));
    const VI q =
        _mm_blend_epi16(_mm_shuffle_epi32(lo, T::q_shuffle), _mm_shuffle_epi32(hi, T::q_shuffle), blend16(T::q_hi));
    return _mm_or_si128(_mm_madd_epi16(p, load(kPMultipliers)),
                        _mm_mullo_epi32(_mm_madd_epi16(q, load(kQMultipliers)), load(kQScales)));
}

// Set K reads the 4 words from window_first on: a byte shuffle takes each
// pixel's 16-bit window (upper half of the lane zero), a multiply moves the
// sample to the top of the window and a shift brings it down.
template <int (*Sample)(int), int K>
struct Field {
    static constexpr int first = window_first<kLanes, K>();
    static constexpr auto bytes = lanes<std::int8_t, 16>([](int b) {
        const int at = byte_of(Sample(4 * K + b / 4)) - 4 * first;
        return b % 4 < 2 ? at + b % 4 : -128;
    });
    static constexpr auto top =
        lanes<std::int16_t, 8>([](int h) { return h % 2 ? 0 : 1 << (6 - byte_shift_of(Sample(4 * K + h / 2))); });
};

template <int (*Sample)(int), int K>
VL_INLINE VI field(const std::uint8_t *block) {
    using T = Field<Sample, K>;
    const VI w = loadu(block + 4 * T::first);
    return _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(w, load(T::bytes)), load(T::top)), 6);
}

#include "convert/x86/normalise.inc"
#include "convert/x86/estimate.inc"
#include "convert/x86/yuv10.inc"

}  // namespace

void rgb_uint16_to_yuv10_sse41(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                               std::uint8_t *out) {
    pack_frame(kV210, rgb, size, options, out, rgb_uint16_to_yuv10, uint16_pack_loop(options));
}

void rgb_float_to_yuv10_sse41(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(kV210, rgb, size, options, out, rgb_float_to_yuv10, pack_loop<FloatSamples>);
}

void yuv10_to_rgb_uint16_sse41(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(kV210, frame, options, rgb, yuv10_to_rgb_uint16,
                 options.output_narrow_range ? decode_loop<PairedUint16Block<true>, std::uint16_t>
                                             : decode_loop<PairedUint16Block<false>, std::uint16_t>);
}

void yuv10_to_rgb_float_sse41(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(kV210, frame, options, rgb, yuv10_to_rgb_float, decode_loop<FloatBlock, float>);
}

void unpack_v210_sse41(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr) {
    unpack_frame(kV210, frame, y, cb, cr, unpack_v210, unpack_loop<PairedUnpackBlock>);
}

}  // namespace vidlane::convert

#endif
