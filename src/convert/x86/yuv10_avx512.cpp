// The v210 kernels with AVX-512 (yuv10.inc at 16 lanes): a block is two
// registers of words, and three sets of 16 pixels, so the decoders to uint16
// and the unpacker pack their words by blocks of their own.

#include "convert/x86/kernels.h"

#if VL_X86

#include "convert/x86/avx512_intrinsics.h"

#include "convert/x86/estimates.h"
#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/split_reciprocal.h"
#include "convert/x86/yuv10_lanes.h"
#include "convert/yuv10.h"

namespace vidlane::convert {
namespace {

using namespace simd;
using namespace v210;

#include "convert/x86/avx512.inc"

// Words 16·O .. 16·O + 15 of a block from its sample pairs s[0..2] (16
// each): pairs P and Q (yuv10_lanes.h) come from s[O] and s[O + 1].
template <int O>
struct Words {
    static constexpr auto p = lanes<std::int32_t, 16>([](int j) { return p_pair(16 * O + j) - 16 * O; });
    static constexpr auto q = lanes<std::int32_t, 16>([](int j) { return q_pair(16 * O + j) - 16 * O; });
};
constexpr auto kPMultipliers = lanes<std::int16_t, 32>([](int h) { return p_multiplier(h / 2, h % 2); });
constexpr auto kQMultipliers = lanes<std::int16_t, 32>([](int h) { return q_multiplier(h / 2, h % 2); });
constexpr auto kQShifts = lanes<std::int32_t, 16>(q_shift);

template <int O>
VL_INLINE VI words(const VI *s) {
    const VI p = _mm512_permutex2var_epi32(s[O], load(Words<O>::p), s[O + 1]);
    const VI q = _mm512_permutex2var_epi32(s[O], load(Words<O>::q), s[O + 1]);
    return _mm512_or_si512(_mm512_madd_epi16(p, load(kPMultipliers)),
                           _mm512_sllv_epi32(_mm512_madd_epi16(q, load(kQMultipliers)), load(kQShifts)));
}

// Where sample Sample(pixel) of the pixels of set K sits in the block's two
// registers of words.
template <int (*Sample)(int), int K>
struct Field {
    static constexpr auto word = lanes<std::int32_t, 16>([](int i) { return word_of(Sample(16 * K + i)); });
    static constexpr auto shift = lanes<std::int32_t, 16>([](int i) { return shift_of(Sample(16 * K + i)); });
};

template <int (*Sample)(int), int K>
VL_INLINE VI field(VI w0, VI w1) {
    using T = Field<Sample, K>;
    const VI w = _mm512_permutex2var_epi32(w0, load(T::word), w1);
    return and_bits(_mm512_srlv_epi32(w, load(T::shift)), set1(0x3FF));
}

template <int (*Sample)(int), int K>
VL_INLINE VI field(const std::uint8_t *block) {
    return field<Sample, K>(loadu(block), loadu(block + 64));
}

#include "convert/x86/normalise.inc"
#include "convert/x86/estimate.inc"
#include "convert/x86/yuv10.inc"

// Position of lane i of a (or b) in packus(a, b): four lanes of each in
// turn per 128 bits.
constexpr int packed_position(int i, bool second) { return 8 * (i / 4) + (second ? 4 : 0) + i % 4; }

// Where word w of the RGB of 32 pixels is in r, g, b = packus(first 16,
// last 16) of each channel.
constexpr int rgb32_pixel(int w) { return w / 3; }
constexpr int rgb32_channel(int w) { return w % 3; }
constexpr int rgb32_at(int w) { return packed_position(rgb32_pixel(w) % 16, rgb32_pixel(w) >= 16); }

template <int R>
struct Rgb32Interleave {
    static constexpr auto rg =
        lanes<std::int16_t, 32>([](int p) { return rgb32_at(32 * R + p) + (rgb32_channel(32 * R + p) == 1 ? 32 : 0); });
    static constexpr auto b = lanes<std::int16_t, 32>([](int p) { return rgb32_at(32 * R + p); });
    static constexpr __mmask32 from_b =
        static_cast<__mmask32>(lane_mask(32, [](int p) { return rgb32_channel(32 * R + p) == 2; }));
};

// Where word w of the RGB of 16 pixels is in rg = packus(r, g) and, from
// 32 on, in bb = packus(b, 0).
constexpr int rgb16_at(int w) {
    const int pixel = w / 3, channel = w % 3;
    return channel == 2 ? 32 + packed_position(pixel, false) : packed_position(pixel, channel == 1);
}
constexpr auto kRgb16Lo = lanes<std::int16_t, 32>([](int w) { return rgb16_at(w); });
constexpr auto kRgb16Hi = lanes<std::int16_t, 32>([](int w) { return w < 16 ? rgb16_at(32 + w) : 0; });

// uint16 RGB: the three sets' channels are packed to words first (the
// saturation of packus limits them as limit_uint16 does, see Uint16Out),
// then interleaved by word permutes.
template <bool OutNarrow>
struct Uint16Block {
    Decoder d;
    Uint16Out<OutNarrow> to_uint16;

    VL_INLINE explicit Uint16Block(const ConvertOptions &options) : d(decoder(options)), to_uint16(options) {}

    template <int R>
    VL_INLINE static VI rgb32(VI r, VI g, VI b) {
        using T = Rgb32Interleave<R>;
        return _mm512_mask_permutexvar_epi16(_mm512_permutex2var_epi16(r, load(T::rg), g), T::from_b, load(T::b), b);
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::uint16_t *dst) const {
        const RgbLanes c0 = decode_set<0>(src, d), c1 = decode_set<1>(src, d), c2 = decode_set<2>(src, d);
        const VI r = _mm512_packus_epi32(to_uint16(c0.r), to_uint16(c1.r));
        const VI g = _mm512_packus_epi32(to_uint16(c0.g), to_uint16(c1.g));
        const VI b = _mm512_packus_epi32(to_uint16(c0.b), to_uint16(c1.b));
        store(dst, rgb32<0>(r, g, b));
        store(dst + 32, rgb32<1>(r, g, b));
        store(dst + 64, rgb32<2>(r, g, b));
        const VI rg = _mm512_packus_epi32(to_uint16(c2.r), to_uint16(c2.g));
        const VI bb = _mm512_packus_epi32(to_uint16(c2.b), _mm512_setzero_si512());
        store(dst + 96, _mm512_permutex2var_epi16(rg, load(kRgb16Lo), bb));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 128),
                            _mm512_castsi512_si256(_mm512_permutex2var_epi16(rg, load(kRgb16Hi), bb)));
    }
};

// One plane of a block: sets 0 and 1 as one register of words, set 2 as
// half of one.
template <int (*Sample)(int)>
VL_INLINE void store_plane(VI w0, VI w1, std::uint16_t *dst) {
    store(dst, pack_words(field<Sample, 0>(w0, w1), field<Sample, 1>(w0, w1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), _mm512_cvtepi32_epi16(field<Sample, 2>(w0, w1)));
}

struct UnpackBlock {
    VL_INLINE void operator()(const std::uint8_t *src, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr) const {
        const VI w0 = loadu(src), w1 = loadu(src + 64);
        store_plane<luma_sample>(w0, w1, y);
        store_plane<cb_sample>(w0, w1, cb);
        store_plane<cr_sample>(w0, w1, cr);
    }
};

}  // namespace

void rgb_uint16_to_yuv10_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                                std::uint8_t *out) {
    pack_frame(kV210, rgb, size, options, out, rgb_uint16_to_yuv10, uint16_pack_loop(options));
}

void rgb_float_to_yuv10_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(kV210, rgb, size, options, out, rgb_float_to_yuv10, pack_loop<FloatSamples>);
}

void yuv10_to_rgb_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(kV210, frame, options, rgb, yuv10_to_rgb_uint16,
                 options.output_narrow_range ? decode_loop<Uint16Block<true>, std::uint16_t>
                                             : decode_loop<Uint16Block<false>, std::uint16_t>);
}

void yuv10_to_rgb_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(kV210, frame, options, rgb, yuv10_to_rgb_float, decode_loop<FloatBlock, float>);
}

void unpack_v210_avx512(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr) {
    unpack_frame(kV210, frame, y, cb, cr, unpack_v210, unpack_loop<UnpackBlock>);
}

}  // namespace vidlane::convert

#endif
