// The 2vuy packers from integer RGB with AVX-512 ICL: yuv8.inc at the
// AVX-512 width, with loaders that take each channel's codes to the low
// bytes of 32-bit lanes in one byte permute (VBMI) of the loaded registers,
// in place of the quads' lane permutes and in-lane shuffles (8-bit input)
// or the word permutes into 32-bit lanes (16-bit input).

#include "convert/x86/kernels.h"

#if VL_X86

#include "convert/x86/avx512_intrinsics.h"

#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/prefetch.h"
#include "convert/x86/streaming.h"
#include "convert/x86/yuv8_common.h"
#include "convert/yuv8.h"

namespace vidlane::convert {
namespace {

using namespace simd;
using namespace yuv8;

#define VL_TARGET_LEVEL VL_TARGET_AVX512ICL
#include "convert/x86/avx512.inc"
#include "convert/x86/normalise.inc"
#include "convert/x86/estimate.inc"
#include "convert/x86/yuv8.inc"

// Byte indices that put sample `c` of each of 16 pixels, `sample_bytes`
// bytes a sample, from byte `first` on, into the low bytes of 32-bit lane p.
constexpr auto channel_bytes(int first, int c, int sample_bytes) {
    return lanes<std::uint8_t, 64>([=](int i) {
        const int p = i / 4, k = i % 4;
        return first + (3 * p + c) * sample_bytes + (k < sample_bytes ? k : 0);
    });
}

// The low byte (8-bit samples) or the two low bytes (16-bit samples) of each
// 32-bit lane.
constexpr __mmask64 kLowByteLanes = 0x1111111111111111ull;
constexpr __mmask64 kLowWordLanes = 0x3333333333333333ull;

// 32 pixels of 8-bit RGB, 96 bytes: a = bytes 0..63 and b = bytes 32..95, so
// the block reads its bytes and no more; pixels 16..31 begin at byte 16 of b.
constexpr decltype(channel_bytes(0, 0, 1)) kRgb8Bytes[2][3] = {
    {channel_bytes(0, 0, 1), channel_bytes(0, 1, 1), channel_bytes(0, 2, 1)},
    {channel_bytes(16, 0, 1), channel_bytes(16, 1, 1), channel_bytes(16, 2, 1)}};

// 32 pixels of 16-bit RGB, 192 bytes in three registers: pixels 0..15 from
// the first two, pixels 16..31 from the last two, beginning at byte 32 of
// the second.
constexpr decltype(channel_bytes(0, 0, 2)) kRgb16Bytes[2][3] = {
    {channel_bytes(0, 0, 2), channel_bytes(0, 1, 2), channel_bytes(0, 2, 2)},
    {channel_bytes(32, 0, 2), channel_bytes(32, 1, 2), channel_bytes(32, 2, 2)}};

template <bool InNarrow>
struct Uint8PermuteLoader : Uint8Loader<InNarrow> {
    VI channel_of[2][3];

    VL_INLINE explicit Uint8PermuteLoader(const ConvertOptions &options) : Uint8Loader<InNarrow>(options) {
        for (int h = 0; h < 2; ++h) {
            for (int c = 0; c < 3; ++c) channel_of[h][c] = load(kRgb8Bytes[h][c]);
        }
    }

    VL_INLINE VF channel(VI bytes, int h, int c) const {
        return to_float(_mm512_maskz_permutexvar_epi8(kLowByteLanes, channel_of[h][c], bytes));
    }

    VL_INLINE void codes(const std::uint8_t *src, Rgb px[2]) const {
        for (int h = 0; h < 2; ++h) {
            const VI bytes = loadu(src + 32 * h);
            px[h] = {channel(bytes, h, 0), channel(bytes, h, 1), channel(bytes, h, 2)};
        }
    }

    VL_INLINE void read(const std::uint8_t *src, Rgb px[2]) const {
        codes(src, px);
        this->normalise(px);
    }
};

template <bool InNarrow>
struct Uint16PermuteLoader : Uint16Loader<InNarrow> {
    VI channel_of[2][3];

    VL_INLINE explicit Uint16PermuteLoader(const ConvertOptions &options) : Uint16Loader<InNarrow>(options) {
        for (int h = 0; h < 2; ++h) {
            for (int c = 0; c < 3; ++c) channel_of[h][c] = load(kRgb16Bytes[h][c]);
        }
    }

    VL_INLINE VI channel(VI a, VI b, int h, int c) const {
        return _mm512_maskz_permutex2var_epi8(kLowWordLanes, a, channel_of[h][c], b);
    }

    // The codes as floats, or normalised.
    template <bool Normalised>
    VL_INLINE VF value(VI codes) const {
        if constexpr (Normalised) return this->normalise(codes);
        return to_float(codes);
    }

    template <bool Normalised>
    VL_INLINE void channels(const std::uint16_t *src, Rgb px[2]) const {
        const VI a = loadu(src), b = loadu(src + 32), c = loadu(src + 64);
        px[0] = {value<Normalised>(channel(a, b, 0, 0)), value<Normalised>(channel(a, b, 0, 1)),
                 value<Normalised>(channel(a, b, 0, 2))};
        px[1] = {value<Normalised>(channel(b, c, 1, 0)), value<Normalised>(channel(b, c, 1, 1)),
                 value<Normalised>(channel(b, c, 1, 2))};
    }

    VL_INLINE void codes(const std::uint16_t *src, Rgb px[2]) const { channels<false>(src, px); }
    VL_INLINE void read(const std::uint16_t *src, Rgb px[2]) const { channels<true>(src, px); }
};

}  // namespace

void rgb_uint8_to_yuv8_avx512icl(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options,
                                 std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_uint8_to_yuv8, pack_loop_for<Uint8PermuteLoader>(options));
}

void rgb_uint16_to_yuv8_avx512icl(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                  std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_uint16_to_yuv8, pack_loop_for<Uint16PermuteLoader>(options));
}

}  // namespace vidlane::convert

#endif
