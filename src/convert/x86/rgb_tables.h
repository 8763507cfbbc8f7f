#pragma once

// Per-code tables of the R10l and R12L decoders' arithmetic, for the faster
// kernels: the value each 10- or 12-bit code decodes to, for one set of
// range options. The scalar kernels compute every entry (rgb_tables.cpp), so
// a kernel that reads a table gives their results by construction. Each
// table is built at its first use and kept; uint16 values are held in 32
// bits, as vector gathers read them.

#include <cstdint>

#include "convert/layout.h"

namespace vidlane::convert::rgb_tables {

// 1024 entries: what rgb10_to_uint16 and rgb10_to_float give for each code.
const std::uint32_t *rgb10_uint16(const ConvertOptions &options);
const float *rgb10_float(const ConvertOptions &options);

// 4096 entries: what rgb12_to_uint16 and rgb12_to_float give for each code.
const std::uint32_t *rgb12_uint16(const ConvertOptions &options);
const float *rgb12_float(const ConvertOptions &options);

// The uint16 table when the ranges differ, in a form that vector permutes
// read from registers. Its entries are the quotients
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
