// The R10l kernels with AVX-512 (F, BW): rgb.inc at this level's width; a
// block is 32 pixels, two registers of pixel words. Two-register word
// permutes move the codes between the pixel words and the stream order.

#include "convert/x86/kernels.h"

#if VL_X86

#include "convert/x86/avx512_intrinsics.h"

#include "convert/rgb10.h"
#include "convert/rgb_formats.h"
#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace simd;

#include "convert/x86/avx512.inc"

constexpr simd::Format kFormat{kRgb10Layout, 1, 4};
constexpr const CodeRanges &kBits = kBits10;
inline float kReciprocal(const ConvertOptions &options) { return rgb_tables::rgb10_reciprocal(options); }
inline const rgb_tables::SplitValues *kSplitValues(const ConvertOptions &options) {
    return rgb_tables::rgb10_uint16_split(options);
}

// --- packing ----------------------------------------------------------------------

// Of 16 pixels from pixel `first`, whose codes lie in 64 words from code
// `base`: the (B, G) pair of each pixel, for B·4 + G·4096, and its R in the
// low word.
constexpr auto bg_pairs(int first, int base) {
    return lanes<std::uint16_t, 32>([=](int i) { return 3 * (first + i / 2) + (i % 2 == 0 ? 2 : 1) - base; });
}
constexpr auto reds(int first, int base) {
    return lanes<std::uint16_t, 32>([=](int i) { return 3 * (first + i / 2) - base; });
}
constexpr auto kBgFirst = bg_pairs(0, 0);
constexpr auto kRFirst = reds(0, 0);
constexpr auto kBgSecond = bg_pairs(16, 32);
constexpr auto kRSecond = reds(16, 32);

// The words R << 22 | G << 12 | B << 2 of the 32 pixels whose 96 codes,
// 16-bit in stream order, are codes[0] (codes 0..31), codes[1] and codes[2].
VL_INLINE void write_codes(const VI codes[3], std::uint8_t *out) {
    const VI weights = set1(4096 << 16 | 4);
    store(out, or_bits(madd16(_mm512_permutex2var_epi16(codes[0], load(kBgFirst), codes[1]), weights),
                       shl32<22>(_mm512_permutex2var_epi16(codes[0], load(kRFirst), codes[1]))));
    store(out + 64, or_bits(madd16(_mm512_permutex2var_epi16(codes[1], load(kBgSecond), codes[2]), weights),
                            shl32<22>(_mm512_permutex2var_epi16(codes[1], load(kRSecond), codes[2]))));
}

// --- reading ----------------------------------------------------------------------

// The 48 samples of 16 pixel words in stream order, as three registers of
// 16 lanes: lane i of register k holds sample 16k + i, channel
// (16k + i) mod 3 of pixel (16k + i) / 3, whose code lies `shift` bits up its
// word.
constexpr int kShift[3] = {22, 12, 2};
template <int K>
inline constexpr auto kSamplePixels = lanes<std::uint32_t, 16>([](int i) { return (16 * K + i) / 3; });
template <int K>
inline constexpr auto kSampleShifts = lanes<std::uint32_t, 16>([](int i) { return kShift[(16 * K + i) % 3]; });

// Register K of the stream codes of 16 pixel words, in 32-bit lanes.
template <int K>
VL_INLINE VI stream_codes(VI words) {
    const VI w = _mm512_permutexvar_epi32(load(kSamplePixels<K>), words);
    return and_bits(_mm512_srlv_epi32(w, load(kSampleShifts<K>)), set1(0x3FF));
}

VL_INLINE void read_codes32(const std::uint8_t *src, VI codes[6]) {
    const VI a = loadu(src), b = loadu(src + 64);
    codes[0] = stream_codes<0>(a);
    codes[1] = stream_codes<1>(a);
    codes[2] = stream_codes<2>(a);
    codes[3] = stream_codes<0>(b);
    codes[4] = stream_codes<1>(b);
    codes[5] = stream_codes<2>(b);
}

VL_INLINE void read_codes(const std::uint8_t *src, VI codes[3]) {
    VI e[6];
    read_codes32(src, e);
    VL_UNROLL
    for (int k = 0; k < 3; ++k) codes[k] = low_words(e[2 * k], e[2 * k + 1]);
}

inline constexpr auto kHighWords = lanes<std::uint16_t, 32>([](int i) { return 2 * i + 1; });

VL_INLINE void unpack_block(const std::uint8_t *src, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    const VI a = loadu(src), c = loadu(src + 64);
    const VI code = _mm512_set1_epi16(0x3FF);
    // R: the top ten bits of the high words; G: bits 12..21; B: bits 2..11
    store(r, shr16<6>(_mm512_permutex2var_epi16(a, load(kHighWords), c)));
    store(g, and_bits(low_words(shr32<12>(a), shr32<12>(c)), code));
    store(b, and_bits(shr16<2>(low_words(a, c)), code));
}

#include "convert/x86/rgb.inc"
#include "convert/x86/rgb_split.inc"

}  // namespace

void rgb_uint16_to_rgb10_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                std::uint8_t *out) {
    pack_frame(kFormat, rgb, size, options, out, rgb_uint16_to_rgb10, uint16_pack_loop(options));
}

void rgb_float_to_rgb10_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(kFormat, rgb, size, options, out, rgb_float_to_rgb10, pack_loop<FloatCodes, float>);
}

void rgb10_to_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(kFormat, frame, options, rgb, rgb10_to_uint16,
                 uint16_decode_loop(options, kSplitValues(options) ? split_decode_loop<rgb_tables::kRgb10LowBits>
                                                                   : decode_loop<Rescale>));
}

void rgb10_to_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(kFormat, frame, options, rgb, rgb10_to_float, decode_loop<ToFloat>);
}

void unpack_rgb10_avx512(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    unpack_frame(kFormat, frame, r, g, b, unpack_rgb10, unpack_loop);
}

}  // namespace vidlane::convert

#endif
