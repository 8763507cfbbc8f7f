// The 2vuy kernels with AVX-512 (F, BW, DQ, VL): yuv8.inc at this level's
// width, with the decoders' codes made doubles without conversions.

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

#include "convert/x86/avx512.inc"
#include "convert/x86/normalise.inc"
#include "convert/x86/estimate.inc"
#include "convert/x86/yuv8.inc"

// 2^52: a double of that exponent holds an integer up to 2^32 in the low
// bits of its mantissa.
constexpr double kTwo52 = 4503599627370496.0;

// The decoders' codes (yuv8.inc, ShiftedCodes): each 128 bits of a half get
// two pairs (one quadword of the block) and the upper quadword of 2^52;
// then a byte shuffle per code forms 2^52 + code in every double, and the
// subtraction of 2^52 + offset leaves code − offset, exactly.
template <bool>
struct MagicCodes {
    VI magic, arrange[2], bytes[4];
    VD offset[4];

    VL_INLINE explicit MagicCodes(const DecodeConstants &k) : magic(_mm512_castpd_si512(set1(kTwo52))) {
        arrange[0] = _mm512_setr_epi64(0, 8, 1, 8, 2, 8, 3, 8);
        arrange[1] = _mm512_setr_epi64(4, 8, 5, 8, 6, 8, 7, 8);
        // Code c of the lane's two pairs as the low byte of a quadword whose
        // other bytes are those of 2^52 (zeros, then 0x30, 0x43).
        for (int c = 0; c < 4; ++c) {
            const char first = static_cast<char>(c), second = static_cast<char>(4 + c);
            bytes[c] =
                _mm512_broadcast_i32x4(_mm_setr_epi8(first, 8, 8, 8, 8, 8, 14, 15, second, 8, 8, 8, 8, 8, 14, 15));
        }
        offset[0] = offset[2] = set1(kTwo52 + k.chroma_neutral);
        offset[1] = offset[3] = set1(kTwo52 + k.luma_black);
    }

    struct Split {
        VI arranged[2];
    };

    VL_INLINE Split split(VI pairs) const {
        return {
            {_mm512_permutex2var_epi64(pairs, arrange[0], magic), _mm512_permutex2var_epi64(pairs, arrange[1], magic)}};
    }

    template <int C, int H>
    VL_INLINE VD code(const Split &s) const {
        return sub(_mm512_castsi512_pd(shuffle_bytes(s.arranged[H], bytes[C])), offset[C]);
    }
};

}  // namespace

void rgb_uint8_to_yuv8_avx512(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_uint8_to_yuv8, pack_loop_for<Uint8Loader>(options));
}

void rgb_uint16_to_yuv8_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                               std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_uint16_to_yuv8, pack_loop_for<Uint16Loader>(options));
}

void rgb_float_to_yuv8_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(k2vuy, rgb, size, options, out, rgb_float_to_yuv8, pack_loop_for<FloatLoader>(options));
}

void yuv8_to_rgb_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(k2vuy, frame, options, rgb, yuv8_to_rgb_uint16, decode_loop_for<MagicCodes, Uint16Store>(options));
}

void yuv8_to_rgb_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(k2vuy, frame, options, rgb, yuv8_to_rgb_float, decode_loop_for<MagicCodes, FloatStore>(options));
}

void unpack_2vuy_avx512(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr) {
    unpack_2vuy_frame(frame, y, cb, cr);
}

}  // namespace vidlane::convert

#endif
