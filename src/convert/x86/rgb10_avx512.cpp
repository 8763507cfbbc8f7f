// The R10l kernels with AVX-512 (F, BW): 32 pixels a step.

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/rgb10.h"
#include "convert/x86/kernels.h"
#include "convert/x86/rgb_avx512.h"
#include "convert/x86/rgb_lines.h"
#include "convert/x86/rgb_simd.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace rgb_avx512;
using rgb_simd::lanes;
using rgb_simd::vectors;

constexpr rgb_lines::Step kStep{32, 128};

// --- packing ------------------------------------------------------------------

// Of 16 pixels from pixel `first`, whose codes lie in 64 words from code
// `base`: the (B, G) pair of each pixel, for B·4 + G·4096, and its R in the
// low word.
constexpr auto bg_pairs(int first, int base) {
    return lanes<std::uint16_t, 32>([=](int i) { return 3 * (first + i / 2) + (i % 2 == 0 ? 2 : 1) - base; });
}
constexpr auto reds(int first, int base) {
    return lanes<std::uint16_t, 32>([=](int i) { return 3 * (first + i / 2) - base; });
}
alignas(64) constexpr auto kBgFirst = bg_pairs(0, 0);
alignas(64) constexpr auto kRFirst = reds(0, 0);
alignas(64) constexpr auto kBgSecond = bg_pairs(16, 32);
alignas(64) constexpr auto kRSecond = reds(16, 32);

struct PixelWords {
    __m512i bg_first, r_first, bg_second, r_second, weights;

    VL_TARGET_AVX512 PixelWords()
        : bg_first(_mm512_load_si512(kBgFirst.data())),
          r_first(_mm512_load_si512(kRFirst.data())),
          bg_second(_mm512_load_si512(kBgSecond.data())),
          r_second(_mm512_load_si512(kRSecond.data())),
          weights(_mm512_set1_epi32(4096 << 16 | 4)) {}

    // Words R << 22 | G << 12 | B << 2 of the 32 pixels whose 96 codes,
    // 16-bit in R, G, B order, are c0 (codes 0..31), c1 and c2.
    VL_TARGET_AVX512 void store(__m512i c0, __m512i c1, __m512i c2, std::uint8_t *out) const {
        const __m512i first = _mm512_or_si512(_mm512_madd_epi16(_mm512_permutex2var_epi16(c0, bg_first, c1), weights),
                                              _mm512_slli_epi32(_mm512_permutex2var_epi16(c0, r_first, c1), 22));
        const __m512i second = _mm512_or_si512(_mm512_madd_epi16(_mm512_permutex2var_epi16(c1, bg_second, c2), weights),
                                               _mm512_slli_epi32(_mm512_permutex2var_epi16(c1, r_second, c2), 22));
        _mm512_storeu_si512(out, first);
        _mm512_storeu_si512(out + 64, second);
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
        kStep, kRgb10Layout, rgb, size, options, out, rgb_uint16_to_rgb10,
        [&options, reciprocal](const std::uint16_t *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX512 {
            const PixelWords words;
            const Normalise norm = normalise_vectors(options, reciprocal);
            const Quantise q = quantise_vectors(kBits10, options);
            auto codes = [&](const std::uint16_t *p) VL_TARGET_AVX512 {
                return low_words(requantise<ByReciprocal>(p, norm, q), requantise<ByReciprocal>(p + 16, norm, q));
            };
            for (; n != 0; --n, src += 96, dst += kStep.bytes) {
                words.store(codes(src), codes(src + 32), codes(src + 64), dst);
            }
        });
}

}  // namespace

VL_TARGET_AVX512 void rgb_uint16_to_rgb10_avx512(const std::uint16_t *rgb, FrameSize size,
                                                 const ConvertOptions &options, std::uint8_t *out) {
    if (options.input_narrow_range == options.output_narrow_range) {
        rgb_lines::pack(kStep, kRgb10Layout, rgb, size, options, out, rgb_uint16_to_rgb10,
                        [](const std::uint16_t *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX512 {
                            const PixelWords words;
                            for (; n != 0; --n, src += 96, dst += kStep.bytes) {
                                words.store(_mm512_srli_epi16(_mm512_loadu_si512(src), 6),
                                            _mm512_srli_epi16(_mm512_loadu_si512(src + 32), 6),
                                            _mm512_srli_epi16(_mm512_loadu_si512(src + 64), 6), dst);
                            }
                        });
    } else if (const float reciprocal = rgb_tables::rgb10_reciprocal(options); reciprocal != 0.0f) {
        pack_requantised<true>(rgb, size, options, out, reciprocal);
    } else {
        pack_requantised<false>(rgb, size, options, out, 0.0f);
    }
}

VL_TARGET_AVX512 void rgb_float_to_rgb10_avx512(const float *rgb, FrameSize size, const ConvertOptions &options,
                                                std::uint8_t *out) {
    rgb_lines::pack(kStep, kRgb10Layout, rgb, size, options, out, rgb_float_to_rgb10,
                    [&options](const float *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX512 {
                        const PixelWords words;
                        const Quantise q = quantise_vectors(kBits10, options);
                        for (; n != 0; --n, src += 96, dst += kStep.bytes) {
                            words.store(low_words(requantise(src, q), requantise(src + 16, q)),
                                        low_words(requantise(src + 32, q), requantise(src + 48, q)),
                                        low_words(requantise(src + 64, q), requantise(src + 80, q)), dst);
                        }
                    });
}

// --- reading --------------------------------------------------------------------

namespace {

// The 48 samples of 16 pixel words in R, G, B order, as three vectors of 16
// lanes: lane i of vector k holds sample 16k + i, channel (16k + i) mod 3 of
// pixel (16k + i) / 3, whose code lies `shift` bits up its word.
using Lanes16 = std::array<std::array<std::uint32_t, 16>, 3>;
constexpr int kShift[3] = {22, 12, 2};
alignas(64) constexpr Lanes16 kSamplePixels = vectors<std::uint32_t, 16, 3>([](int sample) { return sample / 3; });
alignas(64) constexpr Lanes16 kSampleShifts = vectors<std::uint32_t, 16, 3>([](int sample) {
    return kShift[sample % 3];
});
// Same ranges: the rotation that brings a code to bits 6..15.
alignas(64) constexpr Lanes16 kSampleRotations = vectors<std::uint32_t, 16, 3>([](int sample) {
    return (kShift[sample % 3] + 26) % 32;
});

struct Samples {
    __m512i pixels[3], shifts[3], code;

    VL_TARGET_AVX512 explicit Samples(const Lanes16 &shift) : code(_mm512_set1_epi32(0x3FF)) {
        for (int k = 0; k < 3; ++k) {
            pixels[k] = _mm512_load_si512(kSamplePixels[k].data());
            shifts[k] = _mm512_load_si512(shift[k].data());
        }
    }

    // Sample vector k of 16 pixel words: its codes.
    VL_TARGET_AVX512 __m512i codes(__m512i words, int k) const {
        return _mm512_and_si512(_mm512_srlv_epi32(_mm512_permutexvar_epi32(pixels[k], words), shifts[k]), code);
    }
    // Same ranges: the codes in bits 6..15, not yet masked.
    VL_TARGET_AVX512 __m512i raised(__m512i words, int k) const {
        return _mm512_rorv_epi32(_mm512_permutexvar_epi32(pixels[k], words), shifts[k]);
    }
};

}  // namespace

VL_TARGET_AVX512 void rgb10_to_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options,
                                             std::uint16_t *rgb) {
    if (options.input_narrow_range == options.output_narrow_range) {
        rgb_lines::decode(kStep, frame, options, rgb, rgb10_to_uint16,
                          [](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX512 {
                              const Samples s(kSampleRotations);
                              const __m512i top_ten = _mm512_set1_epi16(static_cast<short>(0xFFC0));
                              for (; n != 0; --n, src += kStep.bytes, dst += 96) {
                                  const __m512i a = _mm512_loadu_si512(src), b = _mm512_loadu_si512(src + 64);
                                  const __m512i out[3] = {low_words(s.raised(a, 0), s.raised(a, 1)),
                                                          low_words(s.raised(a, 2), s.raised(b, 0)),
                                                          low_words(s.raised(b, 1), s.raised(b, 2))};
                                  for (int k = 0; k < 3; ++k) {
                                      _mm512_storeu_si512(dst + 32 * k, _mm512_and_si512(out[k], top_ten));
                                  }
                              }
                          });
    } else if (const rgb_tables::SplitValues *split = rgb_tables::rgb10_uint16_split(options)) {
        rgb_lines::decode(kStep, frame, options, rgb, rgb10_to_uint16,
                          [split](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX512 {
                              const Samples s(kSampleShifts);
                              const SplitLookup<rgb_tables::kRgb10LowBits> value(*split);
                              for (; n != 0; --n, src += kStep.bytes, dst += 96) {
                                  const __m512i a = _mm512_loadu_si512(src), b = _mm512_loadu_si512(src + 64);
                                  const __m512i codes[3] = {low_words(s.codes(a, 0), s.codes(a, 1)),
                                                            low_words(s.codes(a, 2), s.codes(b, 0)),
                                                            low_words(s.codes(b, 1), s.codes(b, 2))};
                                  for (int k = 0; k < 3; ++k) _mm512_storeu_si512(dst + 32 * k, value(codes[k]));
                              }
                          });
    } else {
        const std::uint32_t *values = rgb_tables::rgb10_uint16(options);
        rgb_lines::decode(kStep, frame, options, rgb, rgb10_to_uint16,
                          [values](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX512 {
                              const Samples s(kSampleShifts);
                              for (; n != 0; --n, src += kStep.bytes, dst += 96) {
                                  const __m512i a = _mm512_loadu_si512(src), b = _mm512_loadu_si512(src + 64);
                                  __m512i v[6];
                                  for (int k = 0; k < 3; ++k) {
                                      v[k] = _mm512_i32gather_epi32(s.codes(a, k), values, 4);
                                      v[3 + k] = _mm512_i32gather_epi32(s.codes(b, k), values, 4);
                                  }
                                  for (int k = 0; k < 3; ++k) {
                                      _mm512_storeu_si512(dst + 32 * k, low_words(v[2 * k], v[2 * k + 1]));
                                  }
                              }
                          });
    }
}

VL_TARGET_AVX512 void rgb10_to_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    const float *values = rgb_tables::rgb10_float(options);
    rgb_lines::decode(kStep, frame, options, rgb, rgb10_to_float,
                      [values](const std::uint8_t *src, float *dst, std::size_t n) VL_TARGET_AVX512 {
                          const Samples s(kSampleShifts);
                          for (n *= 2; n != 0; --n, src += 64, dst += 48) {  // 16 pixels at a time
                              const __m512i w = _mm512_loadu_si512(src);
                              for (int k = 0; k < 3; ++k) {
                                  _mm512_storeu_ps(dst + 16 * k, _mm512_i32gather_ps(s.codes(w, k), values, 4));
                              }
                          }
                      });
}

namespace {
alignas(64) constexpr auto kHighWords = lanes<std::uint16_t, 32>([](int i) { return 2 * i + 1; });
}  // namespace

VL_TARGET_AVX512 void unpack_rgb10_avx512(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g,
                                          std::uint16_t *b) {
    rgb_lines::unpack(
        kStep, frame, r, g, b, unpack_rgb10,
        [](const std::uint8_t *src, std::uint16_t *red, std::uint16_t *green, std::uint16_t *blue, std::size_t n)
            VL_TARGET_AVX512 {
                const __m512i high = _mm512_load_si512(kHighWords.data());
                const __m512i code = _mm512_set1_epi16(0x3FF);
                for (; n != 0; --n, src += kStep.bytes, red += 32, green += 32, blue += 32) {
                    const __m512i a = _mm512_loadu_si512(src), c = _mm512_loadu_si512(src + 64);
                    // R: the top ten bits of the high words; G: bits 12..21; B: bits 2..11
                    _mm512_storeu_si512(red, _mm512_srli_epi16(_mm512_permutex2var_epi16(a, high, c), 6));
                    _mm512_storeu_si512(
                        green, _mm512_and_si512(low_words(_mm512_srli_epi32(a, 12), _mm512_srli_epi32(c, 12)), code));
                    _mm512_storeu_si512(blue, _mm512_and_si512(_mm512_srli_epi16(low_words(a, c), 2), code));
                }
            });
}

}  // namespace vidlane::convert
