// The R12L kernels with AVX-512 (F, BW): 32 pixels, four groups, a step.
//
// Within a line the 12-bit samples run in R, G, B order, each two of them
// filling three bytes: sample pairs are 24-bit values, and a step's 96
// samples are three chunks of 32 samples in 48 bytes.

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/rgb12.h"
#include "convert/x86/kernels.h"
#include "convert/x86/rgb_avx512.h"
#include "convert/x86/rgb_lines.h"
#include "convert/x86/rgb_simd.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace rgb_avx512;
using rgb_simd::lanes;

constexpr rgb_lines::Step kStep{32, 144};
constexpr std::size_t kChunkBytes = 48;
constexpr __mmask16 kChunkDwords = 0x0FFF;  // the 12 dwords of a chunk

// --- packing ------------------------------------------------------------------

// The three bytes of each 24-bit pair in a 128-bit lane to its first 12
// bytes, then the lanes' 12 bytes together.
alignas(64) constexpr auto kPairBytes = lanes<std::uint8_t, 64>([](int i) {
    const int byte = i % 16;
    return byte < 12 ? 4 * (byte / 3) + byte % 3 : 0x80;
});
alignas(64) constexpr auto kLaneDwords = lanes<std::uint32_t, 16>([](int i) {
    return i < 12 ? 4 * (i / 3) + i % 3 : 0;
});

struct Pairs {
    __m512i pair_bytes, lane_dwords, weights;

    VL_TARGET_AVX512 Pairs()
        : pair_bytes(_mm512_load_si512(kPairBytes.data())),
          lane_dwords(_mm512_load_si512(kLaneDwords.data())),
          weights(_mm512_set1_epi32(4096 << 16 | 1)) {}

    // 32 codes, 16-bit in stream order, to their 48 bytes.
    VL_TARGET_AVX512 void store(__m512i codes, std::uint8_t *out) const {
        const __m512i pairs = _mm512_madd_epi16(codes, weights);
        const __m512i bytes = _mm512_permutexvar_epi32(lane_dwords, _mm512_shuffle_epi8(pairs, pair_bytes));
        _mm512_mask_storeu_epi32(out, kChunkDwords, bytes);
    }
};

// Each line's function builds its constants itself, so that they stay in
// registers: were they read through the lambda's captures, every store could
// change them for all the compiler knows.

// uint16 samples across ranges, normalised by division or by the reciprocal.
template <bool ByReciprocal>
VL_TARGET_AVX512 void pack_requantised(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                       std::uint8_t *out, float reciprocal) {
    rgb_lines::pack(
        kStep, kRgb12Layout, rgb, size, options, out, rgb_uint16_to_rgb12,
        [&options, reciprocal](const std::uint16_t *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX512 {
            const Pairs pairs;
            const Normalise norm = normalise_vectors(options, reciprocal);
            const Quantise q = quantise_vectors(kBits12, options);
            for (n *= 3; n != 0; --n, src += 32, dst += kChunkBytes) {
                pairs.store(
                    low_words(requantise<ByReciprocal>(src, norm, q), requantise<ByReciprocal>(src + 16, norm, q)),
                    dst);
            }
        });
}

}  // namespace

VL_TARGET_AVX512 void rgb_uint16_to_rgb12_avx512(const std::uint16_t *rgb, FrameSize size,
                                                 const ConvertOptions &options, std::uint8_t *out) {
    if (options.input_narrow_range == options.output_narrow_range) {
        rgb_lines::pack(kStep, kRgb12Layout, rgb, size, options, out, rgb_uint16_to_rgb12,
                        [](const std::uint16_t *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX512 {
                            const Pairs pairs;
                            for (n *= 3; n != 0; --n, src += 32, dst += kChunkBytes) {
                                pairs.store(_mm512_srli_epi16(_mm512_loadu_si512(src), 4), dst);
                            }
                        });
    } else if (const float reciprocal = rgb_tables::rgb12_reciprocal(options); reciprocal != 0.0f) {
        pack_requantised<true>(rgb, size, options, out, reciprocal);
    } else {
        pack_requantised<false>(rgb, size, options, out, 0.0f);
    }
}

VL_TARGET_AVX512 void rgb_float_to_rgb12_avx512(const float *rgb, FrameSize size, const ConvertOptions &options,
                                                std::uint8_t *out) {
    rgb_lines::pack(kStep, kRgb12Layout, rgb, size, options, out, rgb_float_to_rgb12,
                    [&options](const float *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX512 {
                        const Pairs pairs;
                        const Quantise q = quantise_vectors(kBits12, options);
                        for (n *= 3; n != 0; --n, src += 32, dst += kChunkBytes) {
                            pairs.store(low_words(requantise(src, q), requantise(src + 16, q)), dst);
                        }
                    });
}

// --- reading --------------------------------------------------------------------

namespace {

// The 12 bytes of each 8 samples to a 128-bit lane, then the two bytes that
// hold each sample to its word: bytes 3i / 2 and 3i / 2 + 1 of the lane.
alignas(64) constexpr auto kLaneBytes = lanes<std::uint32_t, 16>([](int i) {
    return 3 * (i / 4) + (i % 4 < 3 ? i % 4 : 2);
});
alignas(64) constexpr auto kSampleBytes = lanes<std::uint8_t, 64>([](int i) { return 3 * ((i % 16) / 2) / 2 + i % 2; });
// Even samples are the low twelve bits of their two bytes, odd ones the high
// twelve.
alignas(64) constexpr auto kOddSamples = lanes<std::uint16_t, 32>([](int i) { return i % 2 == 0 ? 0 : 4; });
alignas(64) constexpr auto kEvenSamples = lanes<std::uint16_t, 32>([](int i) { return i % 2 == 0 ? 4 : 0; });

struct Chunks {
    __m512i lane_bytes, sample_bytes, odd, even, low_twelve, high_twelve;

    VL_TARGET_AVX512 Chunks()
        : lane_bytes(_mm512_load_si512(kLaneBytes.data())),
          sample_bytes(_mm512_load_si512(kSampleBytes.data())),
          odd(_mm512_load_si512(kOddSamples.data())),
          even(_mm512_load_si512(kEvenSamples.data())),
          low_twelve(_mm512_set1_epi16(0x0FFF)),
          high_twelve(_mm512_set1_epi16(static_cast<short>(0xFFF0))) {}

    // The two bytes of each of the 32 samples of the chunk at p, in a word.
    VL_TARGET_AVX512 __m512i words(const std::uint8_t *p) const {
        const __m512i dwords = _mm512_maskz_loadu_epi32(kChunkDwords, p);
        return _mm512_shuffle_epi8(_mm512_permutexvar_epi32(lane_bytes, dwords), sample_bytes);
    }
    VL_TARGET_AVX512 __m512i codes(const std::uint8_t *p) const {
        return _mm512_and_si512(_mm512_srlv_epi16(words(p), odd), low_twelve);
    }
    // Same ranges: each code in the top twelve bits of 16.
    VL_TARGET_AVX512 __m512i raised(const std::uint8_t *p) const {
        return _mm512_and_si512(_mm512_sllv_epi16(words(p), even), high_twelve);
    }
};

VL_TARGET_AVX512 inline __m512i low_half(__m512i words) { return _mm512_cvtepu16_epi32(_mm512_castsi512_si256(words)); }
VL_TARGET_AVX512 inline __m512i high_half(__m512i words) {
    return _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(words, 1));
}

}  // namespace

VL_TARGET_AVX512 void rgb12_to_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options,
                                             std::uint16_t *rgb) {
    if (options.input_narrow_range == options.output_narrow_range) {
        rgb_lines::decode(kStep, frame, options, rgb, rgb12_to_uint16,
                          [](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX512 {
                              const Chunks chunks;
                              for (n *= 3; n != 0; --n, src += kChunkBytes, dst += 32) {
                                  _mm512_storeu_si512(dst, chunks.raised(src));
                              }
                          });
    } else if (const rgb_tables::SplitValues *split = rgb_tables::rgb12_uint16_split(options)) {
        rgb_lines::decode(kStep, frame, options, rgb, rgb12_to_uint16,
                          [split](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX512 {
                              const Chunks chunks;
                              const SplitLookup<rgb_tables::kRgb12LowBits> value(*split);
                              for (n *= 3; n != 0; --n, src += kChunkBytes, dst += 32) {
                                  _mm512_storeu_si512(dst, value(chunks.codes(src)));
                              }
                          });
    } else {
        const std::uint32_t *values = rgb_tables::rgb12_uint16(options);
        rgb_lines::decode(kStep, frame, options, rgb, rgb12_to_uint16,
                          [values](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX512 {
                              const Chunks chunks;
                              for (n *= 3; n != 0; --n, src += kChunkBytes, dst += 32) {
                                  const __m512i codes = chunks.codes(src);
                                  const __m512i low = _mm512_i32gather_epi32(low_half(codes), values, 4);
                                  const __m512i high = _mm512_i32gather_epi32(high_half(codes), values, 4);
                                  _mm512_storeu_si512(dst, low_words(low, high));
                              }
                          });
    }
}

VL_TARGET_AVX512 void rgb12_to_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    const float *values = rgb_tables::rgb12_float(options);
    rgb_lines::decode(kStep, frame, options, rgb, rgb12_to_float,
                      [values](const std::uint8_t *src, float *dst, std::size_t n) VL_TARGET_AVX512 {
                          const Chunks chunks;
                          for (n *= 3; n != 0; --n, src += kChunkBytes, dst += 32) {
                              const __m512i codes = chunks.codes(src);
                              _mm512_storeu_ps(dst, _mm512_i32gather_ps(low_half(codes), values, 4));
                              _mm512_storeu_ps(dst + 16, _mm512_i32gather_ps(high_half(codes), values, 4));
                          }
                      });
}

namespace {

// Of a step's 96 samples in three vectors, the 32 of one channel: those
// among the first 64 from the first two vectors, the others from the third.
constexpr auto channel_samples(int channel) {
    return lanes<std::uint16_t, 32>([channel](int p) { return (3 * p + channel) % 64; });
}
constexpr __mmask32 from_third(int channel) {
    __mmask32 mask = 0;
    for (int p = 0; p < 32; ++p) {
        if (3 * p + channel >= 64) mask |= __mmask32{1} << p;
    }
    return mask;
}
alignas(64) constexpr std::array<std::array<std::uint16_t, 32>, 3> kChannelSamples = {
    channel_samples(0), channel_samples(1), channel_samples(2)};

template <int Channel>
VL_TARGET_AVX512 inline void store_channel(__m512i c0, __m512i c1, __m512i c2, __m512i samples, std::uint16_t *out) {
    const __m512i first = _mm512_permutex2var_epi16(c0, samples, c1);
    _mm512_storeu_si512(out, _mm512_mask_permutexvar_epi16(first, from_third(Channel), samples, c2));
}

}  // namespace

VL_TARGET_AVX512 void unpack_rgb12_avx512(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g,
                                          std::uint16_t *b) {
    rgb_lines::unpack(kStep, frame, r, g, b, unpack_rgb12,
                      [](const std::uint8_t *src, std::uint16_t *red, std::uint16_t *green, std::uint16_t *blue,
                         std::size_t n) VL_TARGET_AVX512 {
                          const Chunks chunks;
                          __m512i samples[3];
                          for (int c = 0; c < 3; ++c) samples[c] = _mm512_load_si512(kChannelSamples[c].data());
                          for (; n != 0; --n, src += kStep.bytes, red += 32, green += 32, blue += 32) {
                              const __m512i c0 = chunks.codes(src), c1 = chunks.codes(src + kChunkBytes),
                                            c2 = chunks.codes(src + 2 * kChunkBytes);
                              store_channel<0>(c0, c1, c2, samples[0], red);
                              store_channel<1>(c0, c1, c2, samples[1], green);
                              store_channel<2>(c0, c1, c2, samples[2], blue);
                          }
                      });
}

}  // namespace vidlane::convert
