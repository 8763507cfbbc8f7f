#pragma once

// The constants of the vectorised 2vuy kernels (yuv8.inc), in plain C++:
// taken from the scalar arithmetic of colour.h and yuv8.cpp, with exact
// replacements for its divisions by constants.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "convert/colour.h"
#include "convert/layout.h"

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

}  // namespace vidlane::convert::yuv8
