#pragma once

// What the vectorised 2vuy kernels of every level share, in plain C++: their
// constants, taken from the scalar arithmetic of colour.h and yuv8.cpp with
// exact replacements for its divisions by constants, and the walk over a
// frame that gives the whole blocks to a level's vector loop and the rest to
// the scalar kernel.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "convert/colour.h"
#include "convert/layout.h"
#include "convert/yuv8.h"

namespace vidlane::convert::yuv8 {

// A division of a small integer n by a constant s, as n·hi + n·lo rounded
// once: hi holds the leading `hi_bits` bits of 1/s, few enough that n·hi is
// exact, and lo the rest of 1/s. For every code the kernels divide so, the
// sum is the correctly rounded quotient n / s (the tests check each one), so
// it gives the scalar division's value without a division instruction.
template <typename F>
struct SplitReciprocal {
    F hi, lo;

    F operator()(F n) const { return n * hi + n * lo; }
};

template <typename F>
SplitReciprocal<F> split_reciprocal(int divisor, int hi_bits) {
    const double inverse = 1.0 / divisor;
    int exponent = 0;
    const double mantissa = std::frexp(inverse, &exponent);
    const double hi = std::ldexp(std::floor(std::ldexp(mantissa, hi_bits)), exponent - hi_bits);
    // 1 − hi·divisor is exact: hi·divisor has few bits and lies near 1.
    return {static_cast<F>(hi), static_cast<F>((1.0 - hi * divisor) / divisor)};
}

// Bits of hi: the products with codes of up to 9 bits (−255..255) stay
// exact in single and double precision.
inline constexpr int kFloatSplitBits = 12;
inline constexpr int kDoubleSplitBits = 32;

// The 8-bit input normalisation of the packers, (code − black) / scale.
struct Uint8Normalisation {
    int black;
    SplitReciprocal<float> inverse;
};

inline Uint8Normalisation uint8_normalisation(bool narrow_range) {
    const CodeRange &range = kBits8.pick(narrow_range);
    return {range.black, split_reciprocal<float>(range.scale(), kFloatSplitBits)};
}

// The 16-bit input normalisation of the packers. Full range: a split
// reciprocal of 65535 whose hi has 8 bits (exact products with 16-bit codes)
// is the quotient for every code. Narrow range: no split of 56064 is, but
// (code − black) in double precision times the double reciprocal, rounded
// to single, is. (The tests check all 65536 codes of each.)
inline constexpr int kUint16SplitBits = 8;

struct Uint16Normalisation {
    int black;
    SplitReciprocal<float> full;  // full range only
    double narrow;                // narrow range only
};

inline Uint16Normalisation uint16_normalisation(bool narrow_range) {
    const CodeRange &range = kBits16.pick(narrow_range);
    return {range.black, split_reciprocal<float>(range.scale(), kUint16SplitBits), 1.0 / range.scale()};
}

// What the 2vuy packers apply after the input normalisation: the matrix and
// the quantisers, as the scalar packer builds them. The packers' luma
// quantiser has no shift (0.0, which changes no result) and their full-range
// chroma quantiser none either; the narrow rows add their offsets.
struct PackConstants {
    ForwardMatrix matrix;
    Quantiser luma, chroma;
};

inline PackConstants pack_constants(const ConvertOptions &options) {
    const CodeRange &range = kBits8.pick(options.output_narrow_range);
    return {colour_matrix(options.matrix).forward, luma_quantiser(range, range.black, range.white),
            chroma_quantiser(range, options.output_narrow_range, range.black, range.black + range.chroma_scale)};
}

// What the 2vuy decoders apply, in double precision: the dequantisers as
// split reciprocals of their scales, the derived inverse matrix, and the
// uint16 output encoder.
struct DecodeConstants {
    int luma_black;
    SplitReciprocal<double> luma;
    int chroma_neutral;
    SplitReciprocal<double> chroma;
    DerivedInverse inverse;
};

inline DecodeConstants decode_constants(const ConvertOptions &options) {
    const CodeRange &range = kBits8.pick(options.input_narrow_range);
    const ColourMatrix &matrix = colour_matrix(options.matrix);
    return {range.black, split_reciprocal<double>(range.scale(), kDoubleSplitBits), range.neutral,
            split_reciprocal<double>(range.chroma_scale, kDoubleSplitBits), derive_inverse(matrix.kr, matrix.kb)};
}

// --- frames ------------------------------------------------------------------
//
// The kernels work on runs of pixels that hold whole pairs: the level's
// vector loop covers the whole blocks of a run and the scalar kernel the
// rest. A frame whose lines follow one another without a gap and hold whole
// pairs (an even width) is one run; otherwise each line is a run of its own,
// and the scalar kernel finishes a line of odd width with its last pair.
//
// A level's vector loop converts the whole blocks of `pixels` pixels from
// `src` and returns the number of pixels it converted.
template <typename Sample>
using PackBlocks = std::size_t (*)(const Sample *src, std::size_t pixels, const ConvertOptions &options,
                                   std::uint8_t *dst);
template <typename Out>
using DecodeBlocks = std::size_t (*)(const std::uint8_t *src, std::size_t pixels, const ConvertOptions &options,
                                     Out *dst);
using UnpackBlocks = std::size_t (*)(const std::uint8_t *src, std::size_t pixels, std::uint8_t *y, std::uint8_t *cb,
                                     std::uint8_t *cr);

// The instance of a vector loop for the options' ranges:
// by[input narrow][output narrow].
template <typename Blocks>
Blocks by_ranges(const ConvertOptions &options, const Blocks (&by)[2][2]) {
    return by[options.input_narrow_range][options.output_narrow_range];
}

// The four instances of a level's vector loop for by_ranges: its
// `Level::pack<Loader, OutNarrow>` with the loader of each input range, or
// its `Level::decode<InNarrow, Store>` with the store of each output range.
// Float samples have no range: AnyRange<T>::type lets one loader or store
// serve both.
template <typename Level, template <bool InNarrow> class Loader>
inline constexpr PackBlocks<typename Loader<false>::Sample> pack_by_ranges[2][2] = {
    {Level::template pack<Loader<false>, false>, Level::template pack<Loader<false>, true>},
    {Level::template pack<Loader<true>, false>, Level::template pack<Loader<true>, true>}};

template <typename Level, template <bool OutNarrow> class Store>
inline constexpr DecodeBlocks<typename Store<false>::Sample> decode_by_ranges[2][2] = {
    {Level::template decode<false, Store<false>>, Level::template decode<false, Store<true>>},
    {Level::template decode<true, Store<false>>, Level::template decode<true, Store<true>>}};

template <typename T>
struct AnyRange {
    template <bool>
    using type = T;
};

// A frame of `pixels` pixels in one line, for the scalar kernel's share of a
// run (less than a block).
inline FrameSize tail_size(std::size_t pixels) { return {static_cast<std::int32_t>(pixels), 1}; }
inline PackedFrame tail_frame(const std::uint8_t *packed, std::size_t pixels) {
    return {packed, pixels * 2, tail_size(pixels)};
}

inline void pack_tail(const std::uint8_t *rgb, std::size_t pixels, const ConvertOptions &o, std::uint8_t *out) {
    rgb_uint8_to_yuv8(rgb, tail_size(pixels), o, out);
}
inline void pack_tail(const std::uint16_t *rgb, std::size_t pixels, const ConvertOptions &o, std::uint8_t *out) {
    rgb_uint16_to_yuv8(rgb, tail_size(pixels), o, out);
}
inline void pack_tail(const float *rgb, std::size_t pixels, const ConvertOptions &o, std::uint8_t *out) {
    rgb_float_to_yuv8(rgb, tail_size(pixels), o, out);
}
inline void decode_tail(const std::uint8_t *packed, std::size_t pixels, const ConvertOptions &o, std::uint16_t *rgb) {
    yuv8_to_rgb_uint16(tail_frame(packed, pixels), o, rgb);
}
inline void decode_tail(const std::uint8_t *packed, std::size_t pixels, const ConvertOptions &o, float *rgb) {
    yuv8_to_rgb_float(tail_frame(packed, pixels), o, rgb);
}

template <typename Sample>
void pack_frame(const Sample *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out,
                PackBlocks<Sample> blocks) {
    const std::size_t width = static_cast<std::size_t>(size.width);
    const std::size_t height = static_cast<std::size_t>(size.height);
    const bool one_run = width % 2 == 0;
    const std::size_t run = one_run ? width * height : width;
    for (std::size_t l = 0; l < (one_run ? 1 : height); ++l) {
        const Sample *src = rgb + l * width * 3;
        std::uint8_t *dst = out + l * width * 2;
        const std::size_t done = blocks(src, run, options, dst);
        if (done < run) pack_tail(src + 3 * done, run - done, options, dst + 2 * done);
    }
}

// run(first packed byte, pixels, index of the first pixel) for each run of
// a decoder's or unpacker's frame.
template <typename Run>
void for_each_packed_run(const PackedFrame &frame, Run &&run) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    const std::size_t height = static_cast<std::size_t>(frame.size.height);
    if (width % 2 == 0 && frame.row_bytes == width * 2) {
        run(frame.data, width * height, std::size_t{0});
        return;
    }
    for (std::size_t l = 0; l < height; ++l) run(frame.line(l), width, l * width);
}

template <typename Out>
void decode_frame(const PackedFrame &frame, const ConvertOptions &options, Out *rgb, DecodeBlocks<Out> blocks) {
    for_each_packed_run(frame, [&](const std::uint8_t *src, std::size_t pixels, std::size_t first) {
        Out *dst = rgb + 3 * first;
        const std::size_t done = blocks(src, pixels, options, dst);
        if (done < pixels) decode_tail(src + 2 * done, pixels - done, options, dst + 3 * done);
    });
}

inline void unpack_frame(const PackedFrame &frame, std::uint8_t *y, std::uint8_t *cb, std::uint8_t *cr,
                         UnpackBlocks blocks) {
    for_each_packed_run(frame, [&](const std::uint8_t *src, std::size_t pixels, std::size_t first) {
        const std::size_t done = blocks(src, pixels, y + first, cb + first, cr + first);
        if (done < pixels) {
            const std::size_t at = first + done;
            unpack_2vuy(tail_frame(src + 2 * done, pixels - done), y + at, cb + at, cr + at);
        }
    });
}

}  // namespace vidlane::convert::yuv8
