// The v210 unpacker with AVX-512 VBMI byte permutes: every 16-bit lane of a
// plane picks the two bytes that hold its sample straight from 128 bytes of
// the line, then one shift and one mask leave the code. Pairs of blocks (96
// pixels, whole 64-byte stores, streamed past the caches for large frames),
// then a last block of 48 pixels; the ragged end of each line goes to the
// scalar code.

#include "convert/x86/kernels.h"

#if VL_X86

#include "convert/x86/avx512_intrinsics.h"

#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/prefetch.h"
#include "convert/x86/streaming.h"
#include "convert/x86/yuv10_lanes.h"
#include "convert/yuv10.h"

namespace vidlane::convert {
namespace {

using namespace simd;
using namespace v210;

#define VL_TARGET_LEVEL VL_TARGET_AVX512ICL
#include "convert/x86/avx512.inc"

// For the 32 pixels from `First` on, read from the 128 bytes at `Base`: the
// bytes of each pixel's sample (its low byte, the next one) and the shift
// that brings it down. In a single block (Base 0) pixels past the block (from
// 48 on) read bytes that are not theirs and are not stored.
template <int (*Sample)(int), int First, int Base = 0>
struct Bytes {
    static constexpr int at(int b) { return byte_of(Sample(First + b / 2)) + b % 2 - Base; }
    static constexpr bool in_window() {
        for (int b = 0; b < (Base == 0 ? 2 * (48 - First) : 64); ++b) {
            if (at(b) < 0 || at(b) > 127) return false;
        }
        return true;
    }
    static_assert(in_window(), "every sample stored lies in the two registers read");
    static constexpr auto index = lanes<std::uint8_t, 64>([](int b) { return (at(b) % 128 + 128) % 128; });
    static constexpr auto shift = lanes<std::int16_t, 32>([](int i) { return byte_shift_of(Sample(First + i)); });
};

// A sample of each of the 32 pixels from `First` on, whose bytes lie in the
// 128 bytes (lo, hi) that start at byte `Base` of the blocks.
template <int (*Sample)(int), int First, int Base = 0>
VL_INLINE __m512i samples(__m512i lo, __m512i hi) {
    using T = Bytes<Sample, First, Base>;
    const VI windows = _mm512_permutex2var_epi8(lo, load(T::index), hi);
    return and_bits(_mm512_srlv_epi16(windows, load(T::shift)), _mm512_set1_epi16(0x3FF));
}

// One block: 48 samples of the plane, a 64-byte and a 32-byte store.
template <int (*Sample)(int)>
VL_INLINE void store_plane(__m512i w0, __m512i w1, std::uint16_t *dst) {
    _mm512_storeu_si512(dst, samples<Sample, 0>(w0, w1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), _mm512_castsi512_si256(samples<Sample, 32>(w0, w1)));
}

// Two blocks: 96 samples of the plane in three whole 64-byte stores, each
// from the 128 bytes that hold its 32 pixels. Where a plane's lines are
// 64-byte aligned (widths that are multiples of 32 in the module's results)
// no store splits a cache line.
template <bool Stream>
VL_INLINE void store(std::uint16_t *at, __m512i v) {
    if constexpr (Stream) {
        _mm512_stream_si512(reinterpret_cast<__m512i *>(at), v);
    } else {
        _mm512_storeu_si512(at, v);
    }
}

template <int (*Sample)(int), bool Stream>
VL_INLINE void store_plane(__m512i w0, __m512i w1, __m512i w2, __m512i w3, std::uint16_t *dst) {
    store<Stream>(dst, samples<Sample, 0>(w0, w1));
    store<Stream>(dst + 32, samples<Sample, 32, 64>(w1, w2));
    store<Stream>(dst + 64, samples<Sample, 64, 128>(w2, w3));
}

struct UnpackBlocks {
    std::uint16_t *y, *cb, *cr;

    VL_INLINE void one(const std::uint8_t *src, std::size_t first) const {
        const __m512i w0 = _mm512_loadu_si512(src), w1 = _mm512_loadu_si512(src + 64);
        store_plane<luma_sample>(w0, w1, y + first);
        store_plane<cb_sample>(w0, w1, cb + first);
        store_plane<cr_sample>(w0, w1, cr + first);
    }

    template <bool Stream>
    VL_INLINE void two(const std::uint8_t *src, std::size_t first) const {
        prefetch_ahead<2 * kBlockBytes>(src);
        if constexpr (!Stream) {
            prefetch_ahead<2 * kBlockPixels * 2>(y + first);
            prefetch_ahead<2 * kBlockPixels * 2>(cb + first);
            prefetch_ahead<2 * kBlockPixels * 2>(cr + first);
        }
        const __m512i w0 = _mm512_loadu_si512(src), w1 = _mm512_loadu_si512(src + 64);
        const __m512i w2 = _mm512_loadu_si512(src + 128), w3 = _mm512_loadu_si512(src + 192);
        store_plane<luma_sample, Stream>(w0, w1, w2, w3, y + first);
        store_plane<cb_sample, Stream>(w0, w1, w2, w3, cb + first);
        store_plane<cr_sample, Stream>(w0, w1, w2, w3, cr + first);
    }
};

// The pairs of blocks of a run, then a last single block.
template <bool Stream>
VL_TARGET_LEVEL std::size_t unpack_loop(const std::uint8_t *packed, std::size_t pixels, std::uint16_t *y,
                                        std::uint16_t *cb, std::uint16_t *cr) {
    const UnpackBlocks blocks{y, cb, cr};
    std::size_t p = 0;
    for (; p + 2 * kBlockPixels <= pixels; p += 2 * kBlockPixels, packed += 2 * kBlockBytes) {
        blocks.two<Stream>(packed, p);
    }
    if (p + kBlockPixels <= pixels) {
        blocks.one(packed, p);
        p += kBlockPixels;
    }
    return p;
}

constexpr Format kV210{kV210Layout, kGroupPixels, kGroupBytes};

}  // namespace

void unpack_v210_avx512icl(const PackedFrame &frame, std::uint16_t *y, std::uint16_t *cb, std::uint16_t *cr) {
    // Lines of whole 64-byte stores: a multiple of 32 pixels; the stores of
    // a last single block and of the scalar tail stay ordinary.
    if (stream_planes(frame.size, 32, y, cb, cr)) {
        unpack_frame(kV210, frame, y, cb, cr, unpack_v210, unpack_loop<true>);
        _mm_sfence();
    } else {
        unpack_frame(kV210, frame, y, cb, cr, unpack_v210, unpack_loop<false>);
    }
}

}  // namespace vidlane::convert

#endif
