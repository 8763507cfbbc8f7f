// The 2vuy kernels with AVX-512 (F, BW, DQ, VL): 32 pixels a block (64 for
// the unpacker), from the parts in yuv8_avx512.h.

#include <cstddef>
#include <cstdint>

#include "convert/x86/kernels.h"
#include "convert/x86/prefetch.h"
#include "convert/x86/streaming.h"
#include "convert/x86/yuv8_avx512.h"
#include "convert/x86/yuv8_common.h"

#if VL_X86
namespace vidlane::convert {
namespace {

using namespace yuv8;
using namespace yuv8::avx512;

// The whole blocks of a run.
template <typename Loader, bool OutNarrow, typename Sample = typename Loader::Sample>
VL_TARGET_AVX512 std::size_t pack_blocks(const Sample *src, std::size_t pixels, const ConvertOptions &options,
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

template <bool InNarrow, typename Store, typename Out = typename Store::Sample>
VL_TARGET_AVX512 std::size_t decode_blocks(const std::uint8_t *src, std::size_t pixels, const ConvertOptions &options,
                                           Out *dst) {
    const Decoder<InNarrow> decoder(decode_constants(options));
    const Store store(options);
    std::size_t x = 0;
    for (; x + kBlock <= pixels; x += kBlock) {
        prefetch_ahead<kBlock * 2>(src + 2 * x);
        prefetch_ahead<kBlock * 3 * sizeof(Out)>(dst + 3 * x);
        Decoded rgb[3];
        decoder.decode(src + 2 * x, rgb);
        store.store(rgb, dst + 3 * x);
    }
    return x;
}

// --- unpacker -------------------------------------------------------------------

// 64 pixels: per 128-bit lane, the 8 luma bytes then the 4 Cb bytes twice,
// and the 4 Cr bytes twice; 64-bit quarters then gather each plane.
template <bool Stream>
VL_TARGET_AVX512 std::size_t unpack_blocks(const std::uint8_t *src, std::size_t pixels, std::uint8_t *y,
                                           std::uint8_t *cb, std::uint8_t *cr) {
    const __m512i luma_cb = _mm512_broadcast_i32x4(_mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 0, 4, 4, 8, 8, 12, 12));
    const __m512i cr_cr = _mm512_broadcast_i32x4(_mm_setr_epi8(2, 2, 6, 6, 10, 10, 14, 14, 2, 2, 6, 6, 10, 10, 14, 14));
    const __m512i low = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i high = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    std::size_t x = 0;
    for (; x + 64 <= pixels; x += 64) {
        prefetch_ahead<128>(src + 2 * x);
        if constexpr (!Stream) {
            prefetch_ahead<64>(y + x);
            prefetch_ahead<64>(cb + x);
            prefetch_ahead<64>(cr + x);
        }
        const __m512i a = _mm512_loadu_si512(src + 2 * x), b = _mm512_loadu_si512(src + 2 * x + 64);
        const __m512i a1 = _mm512_shuffle_epi8(a, luma_cb), b1 = _mm512_shuffle_epi8(b, luma_cb);
        const __m512i a2 = _mm512_shuffle_epi8(a, cr_cr), b2 = _mm512_shuffle_epi8(b, cr_cr);
        const __m512i planes[3] = {_mm512_permutex2var_epi64(a1, low, b1), _mm512_permutex2var_epi64(a1, high, b1),
                                   _mm512_permutex2var_epi64(a2, low, b2)};
        std::uint8_t *const dst[3] = {y + x, cb + x, cr + x};
        for (int i = 0; i < 3; ++i) {
            if constexpr (Stream) {
                _mm512_stream_si512(reinterpret_cast<__m512i *>(dst[i]), planes[i]);
            } else {
                _mm512_storeu_si512(dst[i], planes[i]);
            }
        }
    }
    return x;
}

// This level's vector loops, for the tables by range (yuv8_common.h).
struct Level {
    template <typename Loader, bool OutNarrow>
    static constexpr PackBlocks<typename Loader::Sample> pack = pack_blocks<Loader, OutNarrow>;
    template <bool InNarrow, typename Store>
    static constexpr DecodeBlocks<typename Store::Sample> decode = decode_blocks<InNarrow, Store>;
};

}  // namespace

void rgb_uint8_to_yuv8_avx512(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options,
                              std::uint8_t *out) {
    pack_frame(rgb, size, options, out, by_ranges(options, pack_by_ranges<Level, Uint8Loader>));
}

void rgb_uint16_to_yuv8_avx512(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options,
                               std::uint8_t *out) {
    pack_frame(rgb, size, options, out, by_ranges(options, pack_by_ranges<Level, Uint16Loader>));
}

void rgb_float_to_yuv8_avx512(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    pack_frame(rgb, size, options, out, by_ranges(options, pack_by_ranges<Level, AnyRange<FloatLoader>::type>));
}

void yuv8_to_rgb_uint16_avx512(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    decode_frame(frame, options, rgb, by_ranges(options, decode_by_ranges<Level, Uint16Store>));
}

void yuv8_to_rgb_float_avx512(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    decode_frame(frame, options, rgb, by_ranges(options, decode_by_ranges<Level, AnyRange<FloatStore>::type>));
}

void unpack_2vuy_avx512(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr) {
    // Streamed for large frames (streaming.h): lines of whole 64-pixel stores.
    if (stream_planes(frame.size, 64, y, cb, cr)) {
        unpack_frame(frame, y, cb, cr, unpack_blocks<true>);
        _mm_sfence();
    } else {
        unpack_frame(frame, y, cb, cr, unpack_blocks<false>);
    }
}

}  // namespace vidlane::convert
#endif
