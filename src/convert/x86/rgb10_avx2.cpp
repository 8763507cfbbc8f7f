// The R10l kernels with AVX2: 8 or 16 pixels a step.

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/rgb10.h"
#include "convert/x86/kernels.h"
#include "convert/x86/rgb_avx2.h"
#include "convert/x86/rgb_lines.h"
#include "convert/x86/rgb_simd.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace rgb_avx2;
using rgb_simd::lanes;
using rgb_simd::vectors;

// --- packing ------------------------------------------------------------------

constexpr rgb_lines::Step kPackStep{8, 32};

// The 24 codes of 8 pixels, 16-bit in R, G, B order, come as two vectors:
// `a` holds codes 0..15 and `b` codes 8..23, so that each 128-bit lane of
// the two holds the codes of its four pixels (lane 0 codes 0..7 and 8..15,
// lane 1 codes 8..15 and 16..23). A shuffle of each gathers, per pixel, the
// (B, G) pair for B·4 + G·4096 and R in the low word.
constexpr int kNone = 0x80;

// Byte i of the lanes of one source: the byte of code `code(pixel, i)`
// if that code lies in the source, else none.
template <typename Code>
constexpr auto pixel_bytes(bool from_b, Code code) {
    return lanes<std::uint8_t, 32>([=](int i) {
        const int lane = i / 16, byte = i % 16;
        const int pixel = 4 * lane + byte / 4;
        const int c = code(pixel, byte / 2 % 2);
        const int first = 8 * lane + (from_b ? 8 : 0);  // the code in word 0 of the lane
        return c >= first && c < first + 8 ? 2 * (c - first) + byte % 2 : kNone;
    });
}
constexpr int bg_code(int pixel, int word) { return 3 * pixel + (word == 0 ? 2 : 1); }
constexpr int red_code(int pixel, int word) { return word == 0 ? 3 * pixel : -1; }
alignas(32) constexpr auto kBgFromA = pixel_bytes(false, bg_code);
alignas(32) constexpr auto kBgFromB = pixel_bytes(true, bg_code);
alignas(32) constexpr auto kRedFromA = pixel_bytes(false, red_code);
alignas(32) constexpr auto kRedFromB = pixel_bytes(true, red_code);

struct PixelWords {
    __m256i bg_a, bg_b, red_a, red_b, weights;

    VL_TARGET_AVX2 PixelWords()
        : bg_a(load(kBgFromA.data())),
          bg_b(load(kBgFromB.data())),
          red_a(load(kRedFromA.data())),
          red_b(load(kRedFromB.data())),
          weights(_mm256_set1_epi32(4096 << 16 | 4)) {}

    // Words R << 22 | G << 12 | B << 2 of 8 pixels.
    VL_TARGET_AVX2 void store(__m256i a, __m256i b, std::uint8_t *out) const {
        const __m256i bg = _mm256_or_si256(_mm256_shuffle_epi8(a, bg_a), _mm256_shuffle_epi8(b, bg_b));
        const __m256i red = _mm256_or_si256(_mm256_shuffle_epi8(a, red_a), _mm256_shuffle_epi8(b, red_b));
        rgb_avx2::store(out, _mm256_or_si256(_mm256_madd_epi16(bg, weights), _mm256_slli_epi32(red, 22)));
    }
};

// Each line's function builds its constants itself, so that they stay in
// registers: were they read through the lambda's captures, every store could
// change them for all the compiler knows.

// uint16 samples across ranges, normalised by division or by the reciprocal.
template <bool ByReciprocal>
VL_TARGET_AVX2 void pack_requantised(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                     std::uint8_t *out, float reciprocal) {
    rgb_lines::pack(kPackStep, kRgb10Layout, rgb, size, options, out, rgb_uint16_to_rgb10,
                    [&options, reciprocal](const std::uint16_t *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX2 {
                        const PixelWords words;
                        const Normalise norm = normalise_vectors(options, reciprocal);
                        const Quantise q = quantise_vectors(kBits10, options);
                        for (; n != 0; --n, src += 24, dst += kPackStep.bytes) {
                            const __m256i c1 = requantise<ByReciprocal>(src + 8, norm, q);
                            words.store(rgb_avx2::words(requantise<ByReciprocal>(src, norm, q), c1),
                                        rgb_avx2::words(c1, requantise<ByReciprocal>(src + 16, norm, q)), dst);
                        }
                    });
}

}  // namespace

VL_TARGET_AVX2 void rgb_uint16_to_rgb10_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                             std::uint8_t *out) {
    if (options.input_narrow_range == options.output_narrow_range) {
        rgb_lines::pack(kPackStep, kRgb10Layout, rgb, size, options, out, rgb_uint16_to_rgb10,
                        [](const std::uint16_t *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX2 {
                            const PixelWords words;
                            for (; n != 0; --n, src += 24, dst += kPackStep.bytes) {
                                words.store(_mm256_srli_epi16(load(src), 6), _mm256_srli_epi16(load(src + 8), 6), dst);
                            }
                        });
    } else if (const float reciprocal = rgb_tables::rgb10_reciprocal(options); reciprocal != 0.0f) {
        pack_requantised<true>(rgb, size, options, out, reciprocal);
    } else {
        pack_requantised<false>(rgb, size, options, out, 0.0f);
    }
}

VL_TARGET_AVX2 void rgb_float_to_rgb10_avx2(const float *rgb, FrameSize size, const ConvertOptions &options,
                                            std::uint8_t *out) {
    rgb_lines::pack(kPackStep, kRgb10Layout, rgb, size, options, out, rgb_float_to_rgb10,
                    [&options](const float *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX2 {
                        const PixelWords words;
                        const Quantise q = quantise_vectors(kBits10, options);
                        for (; n != 0; --n, src += 24, dst += kPackStep.bytes) {
                            const __m256i c1 = requantise(src + 8, q);
                            words.store(rgb_avx2::words(requantise(src, q), c1),
                                        rgb_avx2::words(c1, requantise(src + 16, q)), dst);
                        }
                    });
}

// --- reading --------------------------------------------------------------------

namespace {

constexpr rgb_lines::Step kReadStep{16, 64};

// The 24 samples of 8 pixel words in R, G, B order, as three vectors of 8
// lanes: lane i of vector k holds sample 8k + i, channel (8k + i) mod 3 of
// pixel (8k + i) / 3, whose code lies `shift` bits up its word.
using Lanes8 = std::array<std::array<std::uint32_t, 8>, 3>;
constexpr int kShift[3] = {22, 12, 2};
alignas(32) constexpr Lanes8 kSamplePixels = vectors<std::uint32_t, 8, 3>([](int sample) { return sample / 3; });
alignas(32) constexpr Lanes8 kSampleShifts = vectors<std::uint32_t, 8, 3>([](int sample) {
    return kShift[sample % 3];
});
// Same ranges: the shifts right, then left, that bring a code to bits 6..15.
alignas(32) constexpr Lanes8 kRightToTop = vectors<std::uint32_t, 8, 3>([](int sample) {
    return kShift[sample % 3] >= 6 ? kShift[sample % 3] - 6 : 0;
});
alignas(32) constexpr Lanes8 kLeftToTop = vectors<std::uint32_t, 8, 3>([](int sample) {
    return kShift[sample % 3] >= 6 ? 0 : 6 - kShift[sample % 3];
});

struct Samples {
    __m256i pixels[3], shifts[3], right[3], left[3], code, top;

    VL_TARGET_AVX2 Samples() : code(_mm256_set1_epi32(0x3FF)), top(_mm256_set1_epi32(0xFFC0)) {
        for (int k = 0; k < 3; ++k) {
            pixels[k] = load(kSamplePixels[k].data());
            shifts[k] = load(kSampleShifts[k].data());
            right[k] = load(kRightToTop[k].data());
            left[k] = load(kLeftToTop[k].data());
        }
    }

    // Sample vector k of 8 pixel words: its codes.
    VL_TARGET_AVX2 __m256i codes(__m256i words, int k) const {
        return _mm256_and_si256(_mm256_srlv_epi32(_mm256_permutevar8x32_epi32(words, pixels[k]), shifts[k]), code);
    }
    // Same ranges: the codes in bits 6..15.
    VL_TARGET_AVX2 __m256i raised(__m256i words, int k) const {
        const __m256i w = _mm256_permutevar8x32_epi32(words, pixels[k]);
        return _mm256_and_si256(_mm256_sllv_epi32(_mm256_srlv_epi32(w, right[k]), left[k]), top);
    }
};

}  // namespace

VL_TARGET_AVX2 void rgb10_to_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    if (options.input_narrow_range == options.output_narrow_range) {
        rgb_lines::decode(kReadStep, frame, options, rgb, rgb10_to_uint16,
                          [](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX2 {
                              const Samples s;
                              for (; n != 0; --n, src += kReadStep.bytes, dst += 48) {
                                  const __m256i a = load(src), b = load(src + 32);
                                  store(dst, words(s.raised(a, 0), s.raised(a, 1)));
                                  store(dst + 16, words(s.raised(a, 2), s.raised(b, 0)));
                                  store(dst + 32, words(s.raised(b, 1), s.raised(b, 2)));
                              }
                          });
    } else {
        const int *values = reinterpret_cast<const int *>(rgb_tables::rgb10_uint16(options));
        rgb_lines::decode(kReadStep, frame, options, rgb, rgb10_to_uint16,
                          [values](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX2 {
                              const Samples s;
                              for (; n != 0; --n, src += kReadStep.bytes, dst += 48) {
                                  const __m256i a = load(src), b = load(src + 32);
                                  __m256i v[6];
                                  for (int k = 0; k < 3; ++k) {
                                      v[k] = _mm256_i32gather_epi32(values, s.codes(a, k), 4);
                                      v[3 + k] = _mm256_i32gather_epi32(values, s.codes(b, k), 4);
                                  }
                                  for (int k = 0; k < 3; ++k) store(dst + 16 * k, words(v[2 * k], v[2 * k + 1]));
                              }
                          });
    }
}

VL_TARGET_AVX2 void rgb10_to_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    const float *values = rgb_tables::rgb10_float(options);
    rgb_lines::decode(kReadStep, frame, options, rgb, rgb10_to_float,
                      [values](const std::uint8_t *src, float *dst, std::size_t n) VL_TARGET_AVX2 {
                          const Samples s;
                          for (n *= 2; n != 0; --n, src += 32, dst += 24) {  // 8 pixels at a time
                              const __m256i w = load(src);
                              for (int k = 0; k < 3; ++k) {
                                  _mm256_storeu_ps(dst + 8 * k, _mm256_i32gather_ps(values, s.codes(w, k), 4));
                              }
                          }
                      });
}

namespace {

// The R, G and B codes of 8 pixel words.
struct PixelCodes {
    __m256i r, g, b;
};

VL_TARGET_AVX2 inline PixelCodes pixel_codes(__m256i words) {
    const __m256i code = _mm256_set1_epi32(0x3FF);
    return {_mm256_srli_epi32(words, 22), _mm256_and_si256(_mm256_srli_epi32(words, 12), code),
            _mm256_and_si256(_mm256_srli_epi32(words, 2), code)};
}

}  // namespace

VL_TARGET_AVX2 void unpack_rgb10_avx2(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    rgb_lines::unpack(kReadStep, frame, r, g, b, unpack_rgb10,
                      [](const std::uint8_t *src, std::uint16_t *red, std::uint16_t *green, std::uint16_t *blue,
                         std::size_t n) VL_TARGET_AVX2 {
                          for (; n != 0; --n, src += kReadStep.bytes, red += 16, green += 16, blue += 16) {
                              const PixelCodes a = pixel_codes(load(src)), c = pixel_codes(load(src + 32));
                              store(red, words(a.r, c.r));
                              store(green, words(a.g, c.g));
                              store(blue, words(a.b, c.b));
                          }
                      });
}

// The peaks and planes: the values of rgb10_to_float's table, for the
// largest code of each pixel or for each of its codes.
VL_TARGET_AVX2 void rgb10_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    const float *values = rgb_tables::rgb10_float(options);
    rgb_lines::per_pixel(
        kReadStep, frame,
        [values, peaks](const std::uint8_t *src, std::size_t at, std::size_t n) VL_TARGET_AVX2 {
            for (n *= 2; n != 0; --n, src += 32, at += 8) {  // 8 pixels at a time
                const PixelCodes c = pixel_codes(load(src));
                const __m256i largest = _mm256_max_epu32(_mm256_max_epu32(c.r, c.g), c.b);
                _mm256_storeu_ps(peaks + at, _mm256_i32gather_ps(values, largest, 4));
            }
        },
        [&](const PackedFrame &rest, std::size_t at) { rgb10_to_peaks(rest, options, peaks + at); });
}

VL_TARGET_AVX2 void rgb10_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g,
                                         float *b) {
    const float *values = rgb_tables::rgb10_float(options);
    rgb_lines::per_pixel(
        kReadStep, frame,
        [values, r, g, b](const std::uint8_t *src, std::size_t at, std::size_t n) VL_TARGET_AVX2 {
            for (n *= 2; n != 0; --n, src += 32, at += 8) {
                const PixelCodes c = pixel_codes(load(src));
                _mm256_storeu_ps(r + at, _mm256_i32gather_ps(values, c.r, 4));
                _mm256_storeu_ps(g + at, _mm256_i32gather_ps(values, c.g, 4));
                _mm256_storeu_ps(b + at, _mm256_i32gather_ps(values, c.b, 4));
            }
        },
        [&](const PackedFrame &rest, std::size_t at) { rgb10_to_planes(rest, options, r + at, g + at, b + at); });
}

}  // namespace vidlane::convert
