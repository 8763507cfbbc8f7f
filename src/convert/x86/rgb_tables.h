#pragma once

// Constants of the R10l and R12L vector kernels (x86/rgb.inc) that take the
// place of the scalar kernels' divisions, and per-code tables of the uint16
// decoders' arithmetic, from which the constants that need checking at run
// time are found: the value each 10- or 12-bit code decodes to, for one set
// of range options. The scalar kernels compute every entry
// (rgb_tables.cpp). Each table is built at its first use and kept.

#include <cstdint>

#include "convert/colour.h"
#include "convert/layout.h"
#include "convert/x86/split_reciprocal.h"

namespace vidlane::convert::rgb_tables {

// The decoders' arithmetic in fewer steps, with n = code − black of the
// input range; each gives every code the scalar kernel's value
// (tests/cpp/convert/test_rgb_constants.cpp checks each):
//
// - uint16 across ranges, in integers: ((n′·multiplier) >> 32) + the output
//   range's black, n′ = max(n, 0) << pre_shift: the floor of the exact
//   n·scale′ / scale, as the double arithmetic gives it. With 2^32 >>
//   pre_shift = 2^S > n·scale for every n, the multiplier
//   ceil(2^S·scale′ / scale) errs by less than 1 / scale over every code;
// - float: n·hi + n·lo in single precision, a split reciprocal of the scale
//   whose first product is exact (12 bits of hi).
struct IntegerRescale {
    std::uint32_t multiplier;
    int pre_shift;
    int black_in, black_out;
};

inline IntegerRescale integer_rescale(const CodeRanges &bits, const ConvertOptions &options) {
    const CodeRange &in = bits.pick(options.input_narrow_range);
    const CodeRange &out = kBits16.pick(options.output_narrow_range);
    const std::uint64_t scale = static_cast<std::uint64_t>(in.scale()), to = static_cast<std::uint64_t>(out.scale());
    // the largest S whose multiplier fits 32 bits
    int s = 32;
    while ((std::uint64_t{1} << s) / scale * to >= std::uint64_t{1} << 32) --s;
    return {static_cast<std::uint32_t>(((to << s) + scale - 1) / scale), 32 - s, in.black, out.black};
}

struct FloatDequantisation {
    int black;
    simd::SplitReciprocal<float> inverse;
};

inline FloatDequantisation float_dequantisation(const CodeRanges &bits, bool narrow_range) {
    const CodeRange &in = bits.pick(narrow_range);
    return {in.black, simd::split_reciprocal<float>(in.scale(), 12)};
}

// 1024 entries: what rgb10_to_uint16 gives for each code.
const std::uint32_t *rgb10_uint16(const ConvertOptions &options);

// 4096 entries: what rgb12_to_uint16 gives for each code.
const std::uint32_t *rgb12_uint16(const ConvertOptions &options);

// The uint16 table when the ranges differ, in a form that AVX-512 permutes
// read from registers (x86/rgb_split.inc). Its entries are the quotients
//     value(c) = floor((c·M + K) / D), limited to 0..65535,
// of the rescale (c − black)/scale·M' + black' with D the input scale, M
// the output scale and K = black'·D − black·M. With c = 2^b·h + l, l the
// low b bits of the code (kRgb10LowBits, kRgb12LowBits), they are
//     high[h] + low[l] + (high_rest[h] + low_rest[l] >= D)
// where high and high_rest are the quotient and remainder of 2^b·h·M + K
// by D, and low and low_rest those of l·M. `high` is held as high_plus −
// high_minus, each part limited to 0..65535, so that the sum can be formed
// with unsigned saturation: it is only below zero where the rest is small.
inline constexpr int kRgb10LowBits = 5;
inline constexpr int kRgb12LowBits = 6;

struct SplitValues {
    std::uint16_t divisor;
    std::uint16_t high_plus[64], high_minus[64], high_rest[64], low[64], low_rest[64];
};

// The uint16 decoders when the ranges differ, in 16-bit lanes where that
// gives every code the table's value: with n the code less the input's
// black (0 where below), at most `limit`,
//     (n·whole + ((n·fraction) >> 16)) + black_out,
// each sum saturated to 65535 (whole: the integer part of the output scale
// over the input scale, fraction: its fractional part in 16 bits, rounded
// up). Checked code by code against the table; null when a code differs
// (R10l from full to narrow range and R12L have none; R10l from narrow to
// full range, its decoder's default, has one), or the ranges are equal.
struct WordRescale {
    std::uint16_t black_in, limit, whole, fraction, black_out;
};

const WordRescale *word_rescale(const CodeRanges &bits, const ConvertOptions &options);

// The uint16 packers when the ranges differ normalise a sample v as
// (v − black) / scale in single precision. Where a single-precision factor r
// near the reciprocal of the scale gives, as (v − black)·r, the code of the
// quotient for every one of the 65536 samples, the vector kernels multiply by
// it instead of dividing: found by forming every sample's code both ways, for
// the rounded reciprocal and its neighbours a few units in the last place
// apart. 0 when none does (R12L from narrow to full range; R10l and the
// other way have one), or when the ranges are equal.
float rgb10_reciprocal(const ConvertOptions &options);
float rgb12_reciprocal(const ConvertOptions &options);

// The split form of rgb10_uint16 and rgb12_uint16 for options whose ranges
// differ, checked entry by entry against the table; null when the ranges
// are equal or an entry differs.
const SplitValues *rgb10_uint16_split(const ConvertOptions &options);
const SplitValues *rgb12_uint16_split(const ConvertOptions &options);

}  // namespace vidlane::convert::rgb_tables
