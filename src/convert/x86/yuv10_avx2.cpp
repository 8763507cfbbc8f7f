// The v210 kernels with AVX2 (yuv10.inc at 8 lanes): a permute takes each
// pixel's word, a variable shift and a mask its sample.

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

#include "convert/x86/avx2.inc"

// Words 8·O .. 8·O + 7 of a block from its sample pairs s[0..5] (8 each):
// pairs P and Q (yuv10_lanes.h) come from s[A] and s[A + 1].
template <int O>
struct Words {
    // kA is the first of the two sample-pair registers this word register needs: 8 words use 12
    // pairs, so for O = 1 the pairs are 12..23, found in s[1] and s[2] (kA = 1, pairs 8..23).
    static constexpr int kA = 12 * O / 8;
    // Pair indices relative to the window starting at s[kA]: for O = 2, word 16 gives p_pair 24 −
    // 24 = 0 and word 23 gives q_pair 35 − 24 = 11, so every index stays in 0..15.
    static constexpr int p_of(int j) { return p_pair(8 * O + j) - 8 * kA; }
    static constexpr int q_of(int j) { return q_pair(8 * O + j) - 8 * kA; }
    // Each index is reduced to a lane of one register; the blend mask below says which of the two
    // registers that lane comes from.
    static constexpr auto p = lanes<std::int32_t, 8>([](int j) { return p_of(j) % 8; });
    static constexpr auto q = lanes<std::int32_t, 8>([](int j) { return q_of(j) % 8; });
    static constexpr int p_hi = static_cast<int>(lane_mask(8, [](int j) { return p_of(j) >= 8; }));
    static constexpr int q_hi = static_cast<int>(lane_mask(8, [](int j) { return q_of(j) >= 8; }));
};
// Half h belongs to word h / 2 of the register; its parity equals the global word's because each
// register starts at an even word 8·O.
constexpr auto kPMultipliers = lanes<std::int16_t, 16>([](int h) { return p_multiplier(h / 2, h % 2); });
constexpr auto kQMultipliers = lanes<std::int16_t, 16>([](int h) { return q_multiplier(h / 2, h % 2); });
constexpr auto kQShifts = lanes<std::int32_t, 8>(q_shift);

template <int O>
VL_INLINE VI words(const VI *s) {
    using T = Words<O>;
    // Both permutes run on lo and hi with the same index, and _mm256_blend_epi32 takes hi where
    // the relative pair index is 8 or more.
    const VI lo = s[T::kA], hi = s[T::kA + 1];
    const VI p = _mm256_blend_epi32(permute(lo, T::p), permute(hi, T::p), T::p_hi);
    const VI q = _mm256_blend_epi32(permute(lo, T::q), permute(hi, T::q), T::q_hi);
    // _mm256_madd_epi16 sums each lane's two multiplied halves, giving P.low + 1024·P.high for
    // even words; Q's sum, shifted by 20 or 10, fills the rest of the word.
    return _mm256_or_si256(_mm256_madd_epi16(p, load(kPMultipliers)),
                           _mm256_sllv_epi32(_mm256_madd_epi16(q, load(kQMultipliers)), load(kQShifts)));
}

// Set K reads the 8 words from window_first on.
template <int (*Sample)(int), int K>
struct Field {
    // Words first .. first + 7 hold every sample of set K: for K = 1, the luma samples 17..31 lie
    // in words 5..10 and first = 5; for K = 5 the window is capped at word 24.
    static constexpr int first = window_first<kLanes, K>();
    static constexpr auto word = lanes<std::int32_t, 8>([](int i) { return word_of(Sample(8 * K + i)) - first; });
    static constexpr auto shift = lanes<std::int32_t, 8>([](int i) { return shift_of(Sample(8 * K + i)); });
};

template <int (*Sample)(int), int K>
VL_INLINE VI field(const std::uint8_t *block) {
    using T = Field<Sample, K>;
    const VI w = loadu(block + 4 * T::first);
    // The permute gives each lane its pixel's word; the shift of 0, 10 or 20 and the 0x3FF mask
    // leave the 10-bit code.
    return and_bits(_mm256_srlv_epi32(permute(w, T::word), load(T::shift)), set1(0x3FF));
}

#include "convert/x86/normalise.inc"
#include "convert/x86/estimate.inc"
#include "convert/x86/yuv10.inc"

}  // namespace

void rgb_uint16_to_yuv10_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out) {
    // Each entry runs the vector loop on whole blocks and passes the scalar conversion for the
    // rest of each line; the pack loop here comes from uint16_pack_loop(options).
    pack_frame(kV210, rgb, size, options, out, rgb_uint16_to_yuv10, uint16_pack_loop(options));
}

void rgb_float_to_yuv10_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(kV210, rgb, size, options, out, rgb_float_to_yuv10, pack_loop<FloatSamples>);
}

void yuv10_to_rgb_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    // output_narrow_range is resolved once here into a block type, so the per-pixel loop does not
    // test it.
    decode_frame(kV210, frame, options, rgb, yuv10_to_rgb_uint16,
                 options.output_narrow_range ? decode_loop<PairedUint16Block<true>, std::uint16_t>
                                             : decode_loop<PairedUint16Block<false>, std::uint16_t>);
}

void yuv10_to_rgb_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(kV210, frame, options, rgb, yuv10_to_rgb_float, decode_loop<FloatBlock, float>);
}

void yuv10_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    decode_frame(kV210, frame, options, peaks, yuv10_to_peaks, peaks_loop, 1);
}

void yuv10_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b) {
    decode_planes(kV210, frame, options, r, g, b, yuv10_to_planes, planes_loop);
}

void unpack_v210_avx2(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr) {
    unpack_frame(kV210, frame, y, cb, cr, unpack_v210, unpack_loop<PairedUnpackBlock>);
}

}  // namespace vidlane::convert

#endif
