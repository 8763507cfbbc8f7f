// The R12L kernels with AVX2: rgb.inc at this level's width, with the
// layout of rgb12_lane128.inc; a block is two groups.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

#include "convert/rgb12.h"
#include "convert/rgb_formats.h"
#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace simd;

#include "convert/x86/avx2.inc"

inline constexpr auto kRun12Dwords = lanes<std::int32_t, 8>([](int i) { return i < 6 ? 4 * (i / 3) + i % 3 : 0; });

VL_INLINE VI pack12(VI v) { return permute(v, kRun12Dwords); }

template <std::size_t N>
VL_INLINE void store_prefix(std::uint8_t *p, VI v) {
    static_assert(N == 24);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 16), _mm256_extracti128_si256(v, 1));
}

// The 128 bits of two loads from a and b.
VL_INLINE VI halves_at(const std::uint8_t *a, const std::uint8_t *b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)), 1);
}

// A run's 24 bytes: the first 16 and the last 16, its second 12 bytes from
// byte 4 of those.
template <bool>
constexpr int kRun12At(int lane) {
    return lane == 1 ? 4 : 0;
}

template <bool>
VL_INLINE VI run12(const std::uint8_t *p) {
    return halves_at(p, p + 8);
}

// The groups' third 12 bytes from 4 bytes before them, so that no load
// passes a group's end.
constexpr int kGroupAt(int k) { return k == 2 ? 4 : 0; }

VL_INLINE VI group12(const std::uint8_t *p, int k) {
    const std::uint8_t *at = p + 12 * k - kGroupAt(k);
    return halves_at(at, at + 36);
}

#include "convert/x86/rgb12_lane128.inc"
#include "convert/x86/rgb.inc"

}  // namespace

void rgb_uint16_to_rgb12_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out) {
    pack_frame(kFormat, rgb, size, options, out, rgb_uint16_to_rgb12, uint16_pack_loop(options));
}

void rgb_float_to_rgb12_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(kFormat, rgb, size, options, out, rgb_float_to_rgb12, pack_loop<FloatCodes, float>);
}

void rgb12_to_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(kFormat, frame, options, rgb, rgb12_to_uint16, uint16_decode_loop(options));
}

void rgb12_to_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(kFormat, frame, options, rgb, rgb12_to_float, decode_loop<ToFloat>);
}

void rgb12_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    decode_frame(kFormat, frame, options, peaks, rgb12_to_peaks, peaks_loop, 1);
}

void rgb12_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b) {
    decode_planes(kFormat, frame, options, r, g, b, rgb12_to_planes, planes_loop);
}

void unpack_rgb12_avx2(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    unpack_frame(kFormat, frame, r, g, b, unpack_rgb12, unpack_loop);
}

}  // namespace vidlane::convert

#endif
