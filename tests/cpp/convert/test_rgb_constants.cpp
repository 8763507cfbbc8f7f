// The vectorised R10l and R12L decoders replace the scalar kernels'
// double-precision steps with shorter ones (convert/x86/rgb_tables.h). Those
// are exact only if they give the scalar value for every code: checked here
// for all of them, for each set of range options.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "convert/rgb10.h"
#include "convert/rgb12.h"
#include "convert/x86/rgb_tables.h"

using namespace vidlane::convert;

namespace {

// A format's scalar decoders on one pixel whose three codes are `code`.
struct Format {
    const char *name;
    // max_code of these ranges bounds the exhaustive loops over codes.
    const CodeRanges &bits;
    // Builds one packed pixel whose red, green and blue all hold the same code, so channel 0 of
    // the decoded pixel is enough to compare.
    std::vector<std::uint8_t> (*pixel)(int code);
    std::int32_t width;
    void (*to_uint16)(const PackedFrame &, const ConvertOptions &, std::uint16_t *);
    void (*to_float)(const PackedFrame &, const ConvertOptions &, float *);
};

std::vector<std::uint8_t> rgb10_pixel(int code) {
    // The multiplier puts the code at bits 22, 12 and 2 of one 32-bit word, leaving bits 0 and 1
    // zero; the bytes follow low first.
    const std::uint32_t word = static_cast<std::uint32_t>(code) * (1u << 22 | 1u << 12 | 1u << 2);
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

// The group's first pixel: samples 0..2 in bits 0..35.
std::vector<std::uint8_t> rgb12_pixel(int code) {
    std::vector<std::uint8_t> group(36, 0);
    // The code lands at bits 0, 12 and 24; the 36 bits fit in five bytes, and the rest of the
    // 36-byte group, the other seven pixels, stays zero.
    const std::uint64_t bits = static_cast<std::uint64_t>(code) * (1ull | 1ull << 12 | 1ull << 24);
    for (int b = 0; b < 5; ++b) group[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> 8 * b);
    return group;
}

const Format kFormats[] = {
    {"R10l", kBits10, rgb10_pixel, 1, rgb10_to_uint16, rgb10_to_float},
    {"R12L", kBits12, rgb12_pixel, 1, rgb12_to_uint16, rgb12_to_float},
};

// Integer path: subtract black_in, floor at zero, shift by pre_shift, take the high 32 bits of the
// product with multiplier, add black_out and clamp to 0..65535; it must equal the scalar uint16
// decoder in both cross-range directions.
TEST(RgbConstants, IntegerRescaleIsTheScalarValueForEveryCode) {
    for (const Format &f : kFormats) {
        for (bool in : {false, true}) {
            const ConvertOptions options{DeckLink::Gamut::Rec709, in, !in};
            SCOPED_TRACE(std::string(f.name) + (in ? ", narrow to full" : ", full to narrow"));
            const rgb_tables::IntegerRescale r = rgb_tables::integer_rescale(f.bits, options);
            for (int code = 0; code <= f.bits.max_code(); ++code) {
                const std::vector<std::uint8_t> packed = f.pixel(code);
                std::uint16_t expected[3];
                f.to_uint16(PackedFrame{packed.data(), packed.size(), {f.width, 1}}, options, expected);
                // Codes below black_in count as zero before the shift.
                const std::uint64_t n = static_cast<std::uint64_t>(std::max(code - r.black_in, 0)) << r.pre_shift;
                // The shifted value must stay below 2^32 for every code.
                ASSERT_LT(n, std::uint64_t{1} << 32) << "code " << code;
                const std::int64_t value = static_cast<std::int64_t>((n * r.multiplier) >> 32) + r.black_out;
                ASSERT_EQ(std::clamp<std::int64_t>(value, 0, 65535), expected[0]) << "code " << code;
            }
        }
    }
}

TEST(RgbConstants, FloatDequantisationIsTheScalarValueForEveryCode) {
    for (const Format &f : kFormats) {
        for (bool narrow : {false, true}) {
            const ConvertOptions options{DeckLink::Gamut::Rec709, narrow, false};
            SCOPED_TRACE(std::string(f.name) + (narrow ? ", narrow input" : ", full input"));
            const rgb_tables::FloatDequantisation d = rgb_tables::float_dequantisation(f.bits, narrow);
            for (int code = 0; code <= f.bits.max_code(); ++code) {
                const std::vector<std::uint8_t> packed = f.pixel(code);
                float expected[3];
                f.to_float(PackedFrame{packed.data(), packed.size(), {f.width, 1}}, options, expected);
                // Codes minus black are small integers, so the conversion to float is exact.
                const float n = static_cast<float>(code - d.black);
                // the first product exact, so that the kernels may fuse it
                ASSERT_EQ(std::fma(n, d.inverse.hi, -(n * d.inverse.hi)), 0.0f) << "code " << code;
                const float value = d.inverse(n);
                // Compared bit for bit, so a different sign of zero or any rounding difference
                // fails.
                ASSERT_EQ(std::memcmp(&value, &expected[0], sizeof value), 0)
                    << "code " << code << ": " << value << ", the scalar kernel's " << expected[0];
            }
        }
    }
}

}  // namespace
