// The R12L kernels with AVX2: 16 pixels, two groups, a step.
//
// Within a line the 12-bit samples run in R, G, B order, each two of them
// filling three bytes: sample pairs are 24-bit values and a step's 48
// samples are three vectors of 16 words.

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/rgb12.h"
#include "convert/x86/kernels.h"
#include "convert/x86/rgb_avx2.h"
#include "convert/x86/rgb_lines.h"
#include "convert/x86/rgb_simd.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace rgb_avx2;
using rgb_simd::lanes;

constexpr rgb_lines::Step kStep{16, 72};  // two groups
constexpr std::size_t kChunkBytes = 24;   // 16 samples

// --- packing ------------------------------------------------------------------

// The three bytes of each 24-bit pair in a 128-bit lane to its first 12
// bytes, then the lanes' 12 bytes together.
alignas(32) constexpr auto kPairBytes = lanes<std::uint8_t, 32>([](int i) {
    const int byte = i % 16;
    return byte < 12 ? 4 * (byte / 3) + byte % 3 : 0x80;
});
alignas(32) constexpr auto kLaneDwords = lanes<std::uint32_t, 8>([](int i) { return i < 6 ? 4 * (i / 3) + i % 3 : 0; });

struct Pairs {
    __m256i pair_bytes, lane_dwords, weights;

    VL_TARGET_AVX2 Pairs()
        : pair_bytes(load(kPairBytes.data())),
          lane_dwords(load(kLaneDwords.data())),
          weights(_mm256_set1_epi32(4096 << 16 | 1)) {}

    // 16 codes, 16-bit in stream order, to their 24 bytes.
    VL_TARGET_AVX2 void store(__m256i codes, std::uint8_t *out) const {
        const __m256i pairs = _mm256_madd_epi16(codes, weights);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pairs, pair_bytes), lane_dwords);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_extracti128_si256(bytes, 1));
    }
};

// Each line's function builds its constants itself, so that they stay in
// registers: were they read through the lambda's captures, every store could
// change them for all the compiler knows.

// uint16 samples across ranges, normalised by division or by the reciprocal.
template <bool ByReciprocal>
VL_TARGET_AVX2 void pack_requantised(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                     std::uint8_t *out, float reciprocal) {
    rgb_lines::pack(
        kStep, kRgb12Layout, rgb, size, options, out, rgb_uint16_to_rgb12,
        [&options, reciprocal](const std::uint16_t *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX2 {
            const Pairs pairs;
            const Normalise norm = normalise_vectors(options, reciprocal);
            const Quantise q = quantise_vectors(kBits12, options);
            for (n *= 3; n != 0; --n, src += 16, dst += kChunkBytes) {
                pairs.store(words(requantise<ByReciprocal>(src, norm, q), requantise<ByReciprocal>(src + 8, norm, q)),
                            dst);
            }
        });
}

}  // namespace

VL_TARGET_AVX2 void rgb_uint16_to_rgb12_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                             std::uint8_t *out) {
    if (options.input_narrow_range == options.output_narrow_range) {
        rgb_lines::pack(kStep, kRgb12Layout, rgb, size, options, out, rgb_uint16_to_rgb12,
                        [](const std::uint16_t *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX2 {
                            const Pairs pairs;
                            for (n *= 3; n != 0; --n, src += 16, dst += kChunkBytes) {
                                pairs.store(_mm256_srli_epi16(load(src), 4), dst);
                            }
                        });
    } else if (const float reciprocal = rgb_tables::rgb12_reciprocal(options); reciprocal != 0.0f) {
        pack_requantised<true>(rgb, size, options, out, reciprocal);
    } else {
        pack_requantised<false>(rgb, size, options, out, 0.0f);
    }
}

VL_TARGET_AVX2 void rgb_float_to_rgb12_avx2(const float *rgb, FrameSize size, const ConvertOptions &options,
                                            std::uint8_t *out) {
    rgb_lines::pack(kStep, kRgb12Layout, rgb, size, options, out, rgb_float_to_rgb12,
                    [&options](const float *src, std::uint8_t *dst, std::size_t n) VL_TARGET_AVX2 {
                        const Pairs pairs;
                        const Quantise q = quantise_vectors(kBits12, options);
                        for (n *= 3; n != 0; --n, src += 16, dst += kChunkBytes) {
                            pairs.store(words(requantise(src, q), requantise(src + 8, q)), dst);
                        }
                    });
}

// --- reading --------------------------------------------------------------------

namespace {

// The two bytes that hold each of 8 samples, from 12 bytes `offset` bytes
// into a 128-bit lane: bytes 3i / 2 and 3i / 2 + 1.
constexpr int sample_byte(int i, int offset) { return offset + 3 * ((i % 16) / 2) / 2 + i % 2; }
// Even samples are the low twelve bits of their two bytes, odd ones the high
// twelve: multiplied by 16 and 1, then shifted down by 4 or masked.
alignas(32) constexpr auto kEvenBy16 = lanes<std::uint16_t, 16>([](int i) { return i % 2 == 0 ? 16 : 1; });

struct Samples {
    __m256i even_by_16, high_twelve;

    VL_TARGET_AVX2 Samples()
        : even_by_16(load(kEvenBy16.data())), high_twelve(_mm256_set1_epi16(static_cast<short>(0xFFF0))) {}

    VL_TARGET_AVX2 __m256i codes(__m256i words) const {
        return _mm256_srli_epi16(_mm256_mullo_epi16(words, even_by_16), 4);
    }
    // Same ranges: each code in the top twelve bits of 16.
    VL_TARGET_AVX2 __m256i raised(__m256i words) const {
        return _mm256_and_si256(_mm256_mullo_epi16(words, even_by_16), high_twelve);
    }
};

VL_TARGET_AVX2 inline __m256i lanes_at(const std::uint8_t *low, const std::uint8_t *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
}

// The 16 samples of 24 bytes, each in a word with the other half of its
// bytes: lane 0 from bytes 0..15, lane 1 from bytes 8..23.
alignas(32) constexpr auto kChunkBytesOf = lanes<std::uint8_t, 32>([](int i) {
    return sample_byte(i, i < 16 ? 0 : 4);
});

VL_TARGET_AVX2 inline __m256i chunk_words(const std::uint8_t *p, __m256i bytes_of) {
    return _mm256_shuffle_epi8(lanes_at(p, p + 8), bytes_of);
}

VL_TARGET_AVX2 inline __m256i low_half(__m256i words) { return _mm256_cvtepu16_epi32(_mm256_castsi256_si128(words)); }
VL_TARGET_AVX2 inline __m256i high_half(__m256i words) {
    return _mm256_cvtepu16_epi32(_mm256_extracti128_si256(words, 1));
}

}  // namespace

VL_TARGET_AVX2 void rgb12_to_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    if (options.input_narrow_range == options.output_narrow_range) {
        rgb_lines::decode(kStep, frame, options, rgb, rgb12_to_uint16,
                          [](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX2 {
                              const Samples s;
                              const __m256i bytes_of = load(kChunkBytesOf.data());
                              for (n *= 3; n != 0; --n, src += kChunkBytes, dst += 16) {
                                  store(dst, s.raised(chunk_words(src, bytes_of)));
                              }
                          });
    } else {
        const int *values = reinterpret_cast<const int *>(rgb_tables::rgb12_uint16(options));
        rgb_lines::decode(kStep, frame, options, rgb, rgb12_to_uint16,
                          [values](const std::uint8_t *src, std::uint16_t *dst, std::size_t n) VL_TARGET_AVX2 {
                              const Samples s;
                              const __m256i bytes_of = load(kChunkBytesOf.data());
                              for (n *= 3; n != 0; --n, src += kChunkBytes, dst += 16) {
                                  const __m256i codes = s.codes(chunk_words(src, bytes_of));
                                  store(dst, words(_mm256_i32gather_epi32(values, low_half(codes), 4),
                                                   _mm256_i32gather_epi32(values, high_half(codes), 4)));
                              }
                          });
    }
}

VL_TARGET_AVX2 void rgb12_to_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    const float *values = rgb_tables::rgb12_float(options);
    rgb_lines::decode(kStep, frame, options, rgb, rgb12_to_float,
                      [values](const std::uint8_t *src, float *dst, std::size_t n) VL_TARGET_AVX2 {
                          const Samples s;
                          const __m256i bytes_of = load(kChunkBytesOf.data());
                          for (n *= 3; n != 0; --n, src += kChunkBytes, dst += 16) {
                              const __m256i codes = s.codes(chunk_words(src, bytes_of));
                              _mm256_storeu_ps(dst, _mm256_i32gather_ps(values, low_half(codes), 4));
                              _mm256_storeu_ps(dst + 8, _mm256_i32gather_ps(values, high_half(codes), 4));
                          }
                      });
}

namespace {

// The unpacker puts a group in each 128-bit lane: vector k holds samples
// 8k..8k + 7 of the step's first group in lane 0 and of its second in lane
// 1, read 12k bytes into each group (the last 8 from 4 bytes before, to stay
// within the group).
constexpr int group_offset(int k) { return k < 2 ? 12 * k : 12 * k - 4; }
alignas(32) constexpr std::array<std::array<std::uint8_t, 32>, 3> kGroupBytesOf = {
    lanes<std::uint8_t, 32>([](int i) { return sample_byte(i, 0); }),
    lanes<std::uint8_t, 32>([](int i) { return sample_byte(i, 0); }),
    lanes<std::uint8_t, 32>([](int i) { return sample_byte(i, 4); })};

// A channel's 8 samples of a group take word j of the vector k where they
// lie (blends of vector 1 over 0 and of 2 over that), then their order.
constexpr int blend_of(int channel, int k) {
    int mask = 0;
    for (int j = 0; j < 8; ++j) {
        if ((8 * k + j) % 3 == channel) mask |= 1 << j;
    }
    return mask;
}
constexpr auto channel_order(int channel) {
    return lanes<std::uint8_t, 32>([channel](int i) {
        const int sample = 3 * ((i % 16) / 2) + channel;
        return 2 * (sample % 8) + i % 2;
    });
}
alignas(32) constexpr std::array<std::array<std::uint8_t, 32>, 3> kChannelOrder = {channel_order(0), channel_order(1),
                                                                                   channel_order(2)};

template <int Channel>
VL_TARGET_AVX2 inline __m256i channel(const __m256i (&v)[3], __m256i order) {
    const __m256i mixed =
        _mm256_blend_epi16(_mm256_blend_epi16(v[0], v[1], blend_of(Channel, 1)), v[2], blend_of(Channel, 2));
    return _mm256_shuffle_epi8(mixed, order);
}

// The 16 codes of each channel of a step, pixel by pixel. A kernel builds
// it in its line's function, so that its constants stay in registers.
struct StepCodes {
    __m256i r, g, b;
};

struct StepReader {
    Samples s;
    __m256i bytes_of[3], order[3];

    VL_TARGET_AVX2 StepReader() {
        for (int k = 0; k < 3; ++k) {
            bytes_of[k] = load(kGroupBytesOf[k].data());
            order[k] = load(kChannelOrder[k].data());
        }
    }

    VL_TARGET_AVX2 StepCodes operator()(const std::uint8_t *src) const {
        __m256i v[3];
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t *p = src + group_offset(k);
            v[k] = s.codes(_mm256_shuffle_epi8(lanes_at(p, p + 36), bytes_of[k]));
        }
        return {channel<0>(v, order[0]), channel<1>(v, order[1]), channel<2>(v, order[2])};
    }
};

// 16 codes' values from a table of 32-bit values, into two registers.
VL_TARGET_AVX2 inline void gather_values(const float *values, __m256i codes, float *out) {
    _mm256_storeu_ps(out, _mm256_i32gather_ps(values, low_half(codes), 4));
    _mm256_storeu_ps(out + 8, _mm256_i32gather_ps(values, high_half(codes), 4));
}

}  // namespace

VL_TARGET_AVX2 void unpack_rgb12_avx2(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    rgb_lines::unpack(kStep, frame, r, g, b, unpack_rgb12,
                      [](const std::uint8_t *src, std::uint16_t *red, std::uint16_t *green, std::uint16_t *blue,
                         std::size_t n) VL_TARGET_AVX2 {
                          const StepReader read;
                          for (; n != 0; --n, src += kStep.bytes, red += 16, green += 16, blue += 16) {
                              const StepCodes c = read(src);
                              store(red, c.r);
                              store(green, c.g);
                              store(blue, c.b);
                          }
                      });
}

// The peaks and planes: the values of rgb12_to_float's table, for the
// largest code of each pixel or for each of its codes.
VL_TARGET_AVX2 void rgb12_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    const float *values = rgb_tables::rgb12_float(options);
    rgb_lines::per_pixel(
        kStep, frame,
        [values, peaks](const std::uint8_t *src, std::size_t at, std::size_t n) VL_TARGET_AVX2 {
            const StepReader read;
            for (; n != 0; --n, src += kStep.bytes, at += 16) {
                const StepCodes c = read(src);
                gather_values(values, _mm256_max_epu16(_mm256_max_epu16(c.r, c.g), c.b), peaks + at);
            }
        },
        [&](const PackedFrame &rest, std::size_t at) { rgb12_to_peaks(rest, options, peaks + at); });
}

VL_TARGET_AVX2 void rgb12_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g,
                                         float *b) {
    const float *values = rgb_tables::rgb12_float(options);
    rgb_lines::per_pixel(
        kStep, frame,
        [values, r, g, b](const std::uint8_t *src, std::size_t at, std::size_t n) VL_TARGET_AVX2 {
            const StepReader read;
            for (; n != 0; --n, src += kStep.bytes, at += 16) {
                const StepCodes c = read(src);
                gather_values(values, c.r, r + at);
                gather_values(values, c.g, g + at);
                gather_values(values, c.b, b + at);
            }
        },
        [&](const PackedFrame &rest, std::size_t at) { rgb12_to_planes(rest, options, r + at, g + at, b + at); });
}

}  // namespace vidlane::convert
