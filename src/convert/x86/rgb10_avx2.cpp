// The R10l kernels with AVX2: rgb.inc at this level's width, with the
// layout of rgb10_lane128.inc.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

#include "convert/rgb10.h"
#include "convert/rgb_formats.h"
#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/rgb_tables.h"

namespace vidlane::convert {
namespace {

using namespace simd;

#include "convert/x86/avx2.inc"
#include "convert/x86/rgb10_lane128.inc"
#include "convert/x86/rgb.inc"

}  // namespace

// Packs 16-bit RGB samples into R10l at AVX2 width: pack_frame receives the format, the scalar
// rgb_uint16_to_rgb10 for the same conversion, and a vector loop.
void rgb_uint16_to_rgb10_avx2(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out) {
    // uint16_pack_loop picks the vector loop from the options at call time, so this one entry
    // serves every option setting.
    pack_frame(kFormat, rgb, size, options, out, rgb_uint16_to_rgb10, uint16_pack_loop(options));
}

void rgb_float_to_rgb10_avx2(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    // Float input always uses pack_loop<FloatCodes, float>; unlike the 16-bit packer, no loop is
    // chosen from the options.
    pack_frame(kFormat, rgb, size, options, out, rgb_float_to_rgb10, pack_loop<FloatCodes, float>);
}

void rgb10_to_uint16_avx2(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    // The reverse of the 16-bit packer: the scalar rgb10_to_uint16 paired with the loop
    // uint16_decode_loop picks from the options.
    decode_frame(kFormat, frame, options, rgb, rgb10_to_uint16, uint16_decode_loop(options));
}

void rgb10_to_float_avx2(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    // decode_loop<ToFloat> turns each decoded code into a float sample.
    decode_frame(kFormat, frame, options, rgb, rgb10_to_float, decode_loop<ToFloat>);
}

void rgb10_to_peaks_avx2(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    // Unlike the other decode_frame calls here, this one passes a trailing 1.
    decode_frame(kFormat, frame, options, peaks, rgb10_to_peaks, peaks_loop, 1);
}

void rgb10_to_planes_avx2(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b) {
    // decode_planes writes the channels to the separate float buffers r, g and b rather than one
    // interleaved buffer.
    decode_planes(kFormat, frame, options, r, g, b, rgb10_to_planes, planes_loop);
}

void unpack_rgb10_avx2(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    // Takes no ConvertOptions, so the three 16-bit channel buffers depend on the frame alone.
    unpack_frame(kFormat, frame, r, g, b, unpack_rgb10, unpack_loop);
}

}  // namespace vidlane::convert

#endif
