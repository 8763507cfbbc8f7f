// The 2vuy kernels with AVX2 (with FMA): yuv8.inc at this level's width, and
// the light-level measurement's, which take its decoders' values.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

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

#include "convert/x86/avx2.inc"
#include "convert/x86/normalise.inc"
#include "convert/x86/estimate.inc"
#include "convert/x86/yuv8.inc"

// --- the light-level measurement's outputs (src/measure) -------------------------

// The decoders' values as the float decoder rounds them, in pixel order:
// the largest of each pixel's R', G' and B', or R', G' and B' in three
// planes.
//
// A pixel's components are its luma plus its pair's R − Y, G − Y and B − Y,
// each sum rounded to double and then to float: roundings that never
// decrease as the value grows. So the largest rounded component is the
// rounded sum of the luma and the largest of the three terms (max_pd, as
// max_ps, gives the second operand unless the first is greater), which is
// how the peaks are taken: as yuv8_to_peaks takes them, to the bit (a zero
// sum is +0 either way, the luma never being −0).

// Lane p of a half block's pixels in order: lane left_then_right(p) of its
// pairs' left pixels followed by their right ones.
constexpr auto kPixelOrder = lanes<std::int32_t, kLanes>(left_then_right);

VL_INLINE VF in_pixel_order(VD left, VD right) {
    return as_float(permute(as_int(to_floats(left, right)), kPixelOrder));
}

// The peaks of a half block's pixels from their terms (Decoder::terms).
template <typename Terms>
VL_INLINE VF peaks_of(const Terms &t) {
    const VD top = _mm256_max_pd(_mm256_max_pd(t.r, t.g), t.b);
    return in_pixel_order(add(t.left, top), add(t.right, top));
}

template <typename Codes>
VL_TARGET_LEVEL std::size_t peaks_loop(const std::uint8_t *packed, std::size_t pixels, const ConvertOptions &options,
                                       float *peaks) {
    const Decoder<Codes> decoder(decode_constants(options));
    std::size_t x = 0;
    for (; x + kPackPixels <= pixels; x += kPackPixels) {
        prefetch_ahead<kPackPixels * 2>(packed + 2 * x);
        const auto split = decoder.codes.split(loadu(packed + 2 * x));
        store_ps(peaks + x, peaks_of(decoder.template terms<0>(split)));
        store_ps(peaks + x + kLanes, peaks_of(decoder.template terms<1>(split)));
    }
    return x;
}

template <typename Codes>
VL_TARGET_LEVEL std::size_t planes_loop(const std::uint8_t *packed, std::size_t pixels, const ConvertOptions &options,
                                        float *r, float *g, float *b) {
    const Decoder<Codes> decoder(decode_constants(options));
    float *const planes[3] = {r, g, b};
    std::size_t x = 0;
    for (; x + kPackPixels <= pixels; x += kPackPixels) {
        prefetch_ahead<kPackPixels * 2>(packed + 2 * x);
        PairPixels px[2];
        decoder.decode(packed + 2 * x, px);
        for (int h = 0; h < 2; ++h)
            for (int c = 0; c < 3; ++c)
                store_ps(planes[c] + x + kLanes * h, in_pixel_order(px[h].left[c], px[h].right[c]));
    }
    return x;
}

}  // namespace

void rgb_uint8_to_yuv8_avx2(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_uint8_to_yuv8, pack_loop_for<Uint8Loader>(options));
}

void rgb_uint16_to_yuv8_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                             std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_uint16_to_yuv8, pack_loop_for<Uint16Loader>(options));
}

void rgb_float_to_yuv8_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_float_to_yuv8, pack_loop_for<FloatLoader>(options));
}

void yuv8_to_rgb_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(k2vuy, frame, options, rgb, yuv8_to_rgb_uint16, decode_loop_for<ShiftedCodes, Uint16Store>(options));
}

void yuv8_to_rgb_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(k2vuy, frame, options, rgb, yuv8_to_rgb_float, decode_loop_for<ShiftedCodes, FloatStore>(options));
}

void yuv8_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    decode_frame(k2vuy, frame, options, peaks, yuv8_to_peaks,
                 options.input_narrow_range ? peaks_loop<ShiftedCodes<true>> : peaks_loop<ShiftedCodes<false>>, 1);
}

void yuv8_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b) {
    decode_planes(k2vuy, frame, options, r, g, b, yuv8_to_planes,
                  options.input_narrow_range ? planes_loop<ShiftedCodes<true>> : planes_loop<ShiftedCodes<false>>);
}

void unpack_2vuy_avx2(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr) {
    unpack_2vuy_frame(frame, y, cb, cr);
}

}  // namespace vidlane::convert

#endif
