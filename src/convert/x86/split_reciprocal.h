#pragma once

// Divisions of integers by constants without a division instruction, for
// the vector kernels, in plain C++.

#include <cmath>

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

}  // namespace vidlane::convert::simd
