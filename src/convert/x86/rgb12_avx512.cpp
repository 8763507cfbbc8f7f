// The R12L kernels with AVX-512 (F, BW): rgb.inc at this level's width; a
// block is 32 pixels, four groups, whose 96 samples are three runs of 32 in
// 48 bytes each.

#include "convert/x86/kernels.h"

#if VL_X86

#include "convert/x86/avx512_intrinsics.h"

#include "convert/rgb12.h"
#include "convert/rgb_formats.h"
#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace simd;

#include "convert/x86/avx512.inc"

constexpr simd::Format kFormat{kRgb12Layout, 8, 36};
constexpr const CodeRanges &kBits = kBits12;
inline float kReciprocal(const ConvertOptions &options) { return rgb_tables::rgb12_reciprocal(options); }
inline const rgb_tables::SplitValues *kSplitValues(const ConvertOptions &options) {
    return rgb_tables::rgb12_uint16_split(options);
}

constexpr std::size_t kRunBytes = 48;
constexpr __mmask16 kRunDwords = 0x0FFF;  // the 12 dwords of a run

// --- packing ----------------------------------------------------------------------

// Two samples a, b make a 24-bit pair a + 4096·b (one multiply-add), whose
// three bytes go to the first 12 bytes of each 128 bits, then the 128 bits'
// 12 bytes together.
inline constexpr auto kPairBytes = lanes<std::int8_t, 64>([](int i) {
    const int byte = i % 16;
    return byte < 12 ? 4 * (byte / 3) + byte % 3 : -128;
});
inline constexpr auto kRunDwordsOf = lanes<std::int32_t, 16>([](int i) { return i < 12 ? 4 * (i / 3) + i % 3 : 0; });

VL_INLINE VI run_bytes(VI codes) {
    const VI pairs = shuffle_bytes(madd16(codes, set1(4096 << 16 | 1)), load(kPairBytes));
    return _mm512_permutexvar_epi32(load(kRunDwordsOf), pairs);
}

VL_INLINE void write_codes(const VI codes[3], std::uint8_t *out) {
    VL_UNROLL
    for (int k = 0; k < 3; ++k) _mm512_mask_storeu_epi32(out + kRunBytes * k, kRunDwords, run_bytes(codes[k]));
}

// --- reading ----------------------------------------------------------------------

// The 12 bytes of each 8 samples to a 128-bit lane, then the two bytes that
// hold each sample to its word: bytes 3i / 2 and 3i / 2 + 1 of the lane.
inline constexpr auto kLaneBytes = lanes<std::int32_t, 16>([](int i) { return 3 * (i / 4) + (i % 4 < 3 ? i % 4 : 2); });
inline constexpr auto kSampleBytes = lanes<std::int8_t, 64>([](int i) { return 3 * (i % 16 / 2) / 2 + i % 2; });
// Even samples are the low twelve bits of their two bytes, odd ones the high
// twelve.
inline constexpr auto kOddSamples = lanes<std::uint16_t, 32>([](int i) { return i % 2 == 0 ? 0 : 4; });

// The codes of the run of 32 samples at p.
VL_INLINE VI run_codes(const std::uint8_t *p) {
    const VI dwords = _mm512_maskz_loadu_epi32(kRunDwords, p);
    const VI windows = shuffle_bytes(_mm512_permutexvar_epi32(load(kLaneBytes), dwords), load(kSampleBytes));
    return and_bits(_mm512_srlv_epi16(windows, load(kOddSamples)), _mm512_set1_epi16(0x0FFF));
}

VL_INLINE void read_codes(const std::uint8_t *src, VI codes[3]) {
    VL_UNROLL
    for (int k = 0; k < 3; ++k) codes[k] = run_codes(src + kRunBytes * k);
}

VL_INLINE void read_codes32(const std::uint8_t *src, VI codes[6]) {
    VL_UNROLL
    for (int k = 0; k < 3; ++k) {
        const VI c = run_codes(src + kRunBytes * k);
        codes[2 * k] = low_u16(c);
        codes[2 * k + 1] = high_u16(c);
    }
}

// Of a block's 96 samples in three registers, the 32 of one channel: those
// among the first 64 from the first two registers, the others from the
// third.
template <int C>
struct ChannelSamples {
    static constexpr auto index = lanes<std::uint16_t, 32>([](int p) { return (3 * p + C) % 64; });
    static constexpr __mmask32 from_third =
        static_cast<__mmask32>(lane_mask(32, [](int p) { return 3 * p + C >= 64; }));
};

template <int C>
VL_INLINE VI channel16(const VI codes[3]) {
    using T = ChannelSamples<C>;
    const VI first = _mm512_permutex2var_epi16(codes[0], load(T::index), codes[1]);
    return _mm512_mask_permutexvar_epi16(first, T::from_third, load(T::index), codes[2]);
}

VL_INLINE void unpack_block(const std::uint8_t *src, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    VI codes[3];
    read_codes(src, codes);
    store(r, channel16<0>(codes));
    store(g, channel16<1>(codes));
    store(b, channel16<2>(codes));
}

#include "convert/x86/rgb.inc"
#include "convert/x86/rgb_split.inc"

}  // namespace

void rgb_uint16_to_rgb12_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                std::uint8_t *out) {
    pack_frame(kFormat, rgb, size, options, out, rgb_uint16_to_rgb12, uint16_pack_loop(options));
}

void rgb_float_to_rgb12_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(kFormat, rgb, size, options, out, rgb_float_to_rgb12, pack_loop<FloatCodes, float>);
}

void rgb12_to_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(kFormat, frame, options, rgb, rgb12_to_uint16,
                 uint16_decode_loop(options, kSplitValues(options) ? split_decode_loop<rgb_tables::kRgb12LowBits>
                                                                   : decode_loop<Rescale>));
}

void rgb12_to_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(kFormat, frame, options, rgb, rgb12_to_float, decode_loop<ToFloat>);
}

void unpack_rgb12_avx512(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    unpack_frame(kFormat, frame, r, g, b, unpack_rgb12, unpack_loop);
}

}  // namespace vidlane::convert

#endif
