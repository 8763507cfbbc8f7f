// The 2vuy packers from integer RGB with AVX-512 ICL: the AVX-512 kernels
// (yuv8_avx512.h) with loaders that take each channel's codes to the low
// bytes of 32-bit lanes in one byte permute (VBMI) of the loaded vectors, in
// place of the AVX-512 loaders' lane permutes and in-lane shuffles (8-bit
// input; the permute merges the codes into copies of the float 2^23) or
// widening loads and dword deinterleave (16-bit input).

#include "convert/x86/avx512_intrinsics.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/x86/kernels.h"
#include "convert/x86/prefetch.h"
#include "convert/x86/yuv8_avx512.h"
#include "convert/x86/yuv8_common.h"

#if VL_X86
namespace vidlane::convert {
namespace {

using namespace yuv8;
using namespace yuv8::avx512;

// Byte indices that put sample `ch` of each of 16 pixels, `sample_bytes`
// bytes a sample, from `first` on, into the low bytes of dword p.
constexpr Bytes64 channel_bytes(int first, int ch, int sample_bytes) {
    Bytes64 idx{};
    for (int p = 0; p < 16; ++p) {
        for (int k = 0; k < 4; ++k) {
            idx[4 * p + k] = static_cast<std::int8_t>(first + (3 * p + ch) * sample_bytes + (k < sample_bytes ? k : 0));
        }
    }
    return idx;
}

// The low byte (8-bit samples) or the two low bytes (16-bit samples) of each
// dword.
constexpr __mmask64 kLowBytes = 0x1111111111111111ull;
constexpr __mmask64 kLowWords = 0x3333333333333333ull;

// 32 pixels of 8-bit RGB, 96 bytes: a = bytes 0..63 and b = bytes 32..95, so
// the block reads its bytes and no more; pixels 16..31 begin at byte 16 of b.
alignas(64) constexpr Bytes64 kRgb8Bytes[2][3] = {
    {channel_bytes(0, 0, 1), channel_bytes(0, 1, 1), channel_bytes(0, 2, 1)},
    {channel_bytes(16, 0, 1), channel_bytes(16, 1, 1), channel_bytes(16, 2, 1)}};

// 32 pixels of 16-bit RGB, 192 bytes in three vectors: pixels 0..15 from the
// first two, pixels 16..31 from the last two, beginning at byte 32 of the
// second.
alignas(64) constexpr Bytes64 kRgb16Bytes[2][3] = {
    {channel_bytes(0, 0, 2), channel_bytes(0, 1, 2), channel_bytes(0, 2, 2)},
    {channel_bytes(32, 0, 2), channel_bytes(32, 1, 2), channel_bytes(32, 2, 2)}};

template <bool InNarrow>
struct Uint8PermuteLoader {
    using Sample = std::uint8_t;
    Uint8Normaliser<InNarrow> normalise;
    __m512i two23, channel[2][3];

    VL_TARGET_AVX512ICL explicit Uint8PermuteLoader(const ConvertOptions &options)
        : normalise(options), two23(_mm512_castps_si512(_mm512_set1_ps(kTwo23))) {
        for (int h = 0; h < 2; ++h) {
            for (int ch = 0; ch < 3; ++ch) channel[h][ch] = load_index(kRgb8Bytes[h][ch]);
        }
    }

    VL_TARGET_AVX512ICL Rgb16 half(__m512i bytes, int h) const {
        return {normalise(_mm512_mask_permutexvar_epi8(two23, kLowBytes, channel[h][0], bytes)),
                normalise(_mm512_mask_permutexvar_epi8(two23, kLowBytes, channel[h][1], bytes)),
                normalise(_mm512_mask_permutexvar_epi8(two23, kLowBytes, channel[h][2], bytes))};
    }

    VL_TARGET_AVX512ICL void load(const std::uint8_t *src, Rgb16 &first, Rgb16 &second) const {
        first = half(_mm512_loadu_si512(src), 0);
        second = half(_mm512_loadu_si512(src + 32), 1);
    }
};

template <bool InNarrow>
struct Uint16PermuteLoader {
    using Sample = std::uint16_t;
    Uint16Normaliser<InNarrow> normalise;
    __m512i channel[2][3];

    VL_TARGET_AVX512ICL explicit Uint16PermuteLoader(const ConvertOptions &options) : normalise(options) {
        for (int h = 0; h < 2; ++h) {
            for (int ch = 0; ch < 3; ++ch) channel[h][ch] = load_index(kRgb16Bytes[h][ch]);
        }
    }

    VL_TARGET_AVX512ICL Rgb16 half(__m512i a, __m512i b, int h) const {
        return {normalise(_mm512_maskz_permutex2var_epi8(kLowWords, a, channel[h][0], b)),
                normalise(_mm512_maskz_permutex2var_epi8(kLowWords, a, channel[h][1], b)),
                normalise(_mm512_maskz_permutex2var_epi8(kLowWords, a, channel[h][2], b))};
    }

    VL_TARGET_AVX512ICL void load(const std::uint16_t *src, Rgb16 &first, Rgb16 &second) const {
        const __m512i a = _mm512_loadu_si512(src), b = _mm512_loadu_si512(src + 32), c = _mm512_loadu_si512(src + 64);
        first = half(a, b, 0);
        second = half(b, c, 1);
    }
};

// The whole blocks of a run.
template <typename Loader, bool OutNarrow, typename Sample = typename Loader::Sample>
VL_TARGET_AVX512ICL std::size_t pack_blocks(const Sample *src, std::size_t pixels, const ConvertOptions &options,
                                            std::uint8_t *dst) {
    const Loader loader(options);
    const Encoder<OutNarrow> encoder(pack_constants(options));
    std::size_t x = 0;
    for (; x + kBlock <= pixels; x += kBlock) {
        prefetch_ahead<kBlock * 3 * sizeof(Sample)>(src + 3 * x);
        prefetch_ahead<kBlock * 2>(dst + 2 * x);
        Rgb16 first, second;
        loader.load(src + 3 * x, first, second);
        __m512i luma0, chroma0, luma1, chroma1;
        encoder.encode(first, luma0, chroma0);
        encoder.encode(second, luma1, chroma1);
        encoder.store(dst + 2 * x, luma0, chroma0, luma1, chroma1);
    }
    return x;
}

// This level's vector loops, for the tables by range (yuv8_common.h).
struct Level {
    template <typename Loader, bool OutNarrow>
    static constexpr PackBlocks<typename Loader::Sample> pack = pack_blocks<Loader, OutNarrow>;
};

}  // namespace

void rgb_uint8_to_yuv8_avx512icl(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options,
                                 std::uint8_t *out) {
    pack_frame(rgb, size, options, out, by_ranges(options, pack_by_ranges<Level, Uint8PermuteLoader>));
}

void rgb_uint16_to_yuv8_avx512icl(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                  std::uint8_t *out) {
    pack_frame(rgb, size, options, out, by_ranges(options, pack_by_ranges<Level, Uint16PermuteLoader>));
}

}  // namespace vidlane::convert
#endif
