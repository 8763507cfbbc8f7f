#pragma once

// Divisions of integers by constants without a division instruction, for
// the vector kernels, in plain C++: split reciprocals, and with them the
// normalisation of integer samples ((code − black) / scale) and the
// dequantisation of 10-bit codes in single precision.

#include <cmath>

#include "convert/colour.h"

namespace vidlane::convert::simd {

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

// The dequantisation of 10-bit codes in single precision, (code − offset) /
// scale as a split reciprocal: with 14 bits of hi its products with the
// codes less their offsets (10 bits) are exact. (The tests check every code
// of each range.)
inline constexpr int kCode10SplitBits = 14;

struct Code10Dequantisation {
    int offset;
    SplitReciprocal<float> inverse;
};

inline Code10Dequantisation code10_dequantisation(const Dequantiser<float> &d) {
    return {d.offset, split_reciprocal<float>(static_cast<int>(d.scale), kCode10SplitBits)};
}

}  // namespace vidlane::convert::simd
