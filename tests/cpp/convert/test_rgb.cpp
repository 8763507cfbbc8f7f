// R10l and R12L: worked examples byte for byte, same-range shifts and
// cross-range arithmetic, partial groups; the tables of their vector
// kernels.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "convert/isa.h"
#include "convert/rgb10.h"
#include "convert/rgb12.h"
#if VL_X86
#include "convert/x86/rgb_tables.h"
#endif

using namespace vidlane::convert;
using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::uint16_t>;

namespace {

ConvertOptions ranges(bool input_narrow, bool output_narrow) {
    return {DeckLink::Gamut::Rec709, input_narrow, output_narrow};
}

using Packer = void (*)(const std::uint16_t *, FrameSize, const ConvertOptions &, std::uint8_t *);
using Decoder = void (*)(const PackedFrame &, const ConvertOptions &, std::uint16_t *);

struct RgbFormat {
    const char *name;
    Packer pack;
    Decoder decode;
    std::size_t (*line_bytes)(int width);
};

const RgbFormat kR10l{"R10l", rgb_uint16_to_rgb10, rgb10_to_uint16,
                      [](int w) { return static_cast<std::size_t>(w) * 4; }};
const RgbFormat kR12L{"R12L", rgb_uint16_to_rgb12, rgb12_to_uint16,
                      [](int w) { return (static_cast<std::size_t>(w) + 7) / 8 * 36; }};

Bytes pack(const RgbFormat &f, const Samples &rgb, int width, const ConvertOptions &options) {
    Bytes out(f.line_bytes(width));
    f.pack(rgb.data(), {width, 1}, options, out.data());
    return out;
}

Samples decode(const RgbFormat &f, const Bytes &packed, int width, const ConvertOptions &options) {
    Samples rgb(static_cast<std::size_t>(width) * 3);
    f.decode({packed.data(), packed.size(), {width, 1}}, options, rgb.data());
    return rgb;
}

}  // namespace

// One sample through a packer and a decoder; every channel alike.
struct RoundTrip {
    const RgbFormat *format;
    bool in_narrow, out_narrow;
    std::uint16_t sample;
    Samples read_back;  // decoded with the same flags
};

void PrintTo(const RoundTrip &c, std::ostream *os) {
    *os << c.format->name << (c.in_narrow ? " narrow " : " full ") << c.sample;
}

class SameRange : public ::testing::TestWithParam<RoundTrip> {};

// Equal ranges shift bits: no rescaling and no clamping.
TEST_P(SameRange, ShiftsWithoutRescaling) {
    const RoundTrip &c = GetParam();
    const ConvertOptions o = ranges(c.in_narrow, c.out_narrow);
    EXPECT_EQ(decode(*c.format, pack(*c.format, Samples(3, c.sample), 1, o), 1, o), c.read_back);
}

INSTANTIATE_TEST_SUITE_P(Samples, SameRange,
                         ::testing::Values(RoundTrip{&kR10l, false, false, 65535, Samples(3, 65472)},
                                           RoundTrip{&kR10l, true, true, 4096, Samples(3, 4096)},
                                           RoundTrip{&kR10l, true, true, 60160, Samples(3, 60160)},
                                           RoundTrip{&kR10l, true, true, 0, Samples(3, 0)},
                                           RoundTrip{&kR10l, true, true, 0x1234, Samples(3, 0x1200)},
                                           RoundTrip{&kR12L, false, false, 65535, Samples(3, 65520)},
                                           RoundTrip{&kR12L, true, true, 4096, Samples(3, 4096)},
                                           RoundTrip{&kR12L, true, true, 60160, Samples(3, 60160)},
                                           RoundTrip{&kR12L, false, false, 0x1234, Samples(3, 0x1230)}));

struct CrossCase {
    const RgbFormat *format;
    bool in_narrow;
    std::uint16_t sample;
    std::uint32_t code;
};

void PrintTo(const CrossCase &c, std::ostream *os) {
    *os << c.format->name << (c.in_narrow ? " narrow " : " full ") << c.sample;
}

class CrossRange : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CrossRange, PacksByTheRangeArithmetic) {
    const CrossCase &c = GetParam();
    const Bytes packed = pack(*c.format, Samples(3, c.sample), 1, ranges(c.in_narrow, !c.in_narrow));
    // The first sample of either layout: R10l's top ten bits, R12L's first twelve.
    const std::uint32_t code =
        c.format == &kR10l ? (packed[3] << 2 | packed[2] >> 6) : (packed[0] | (packed[1] & 0xF) << 8);
    EXPECT_EQ(code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Samples, CrossRange,
                         ::testing::Values(CrossCase{&kR10l, false, 32768, 502}, CrossCase{&kR10l, true, 32768, 523},
                                           CrossCase{&kR10l, true, 0, 0}, CrossCase{&kR10l, false, 65535, 940},
                                           CrossCase{&kR12L, false, 32768, 2008}, CrossCase{&kR12L, true, 32768, 2094},
                                           CrossCase{&kR12L, true, 65535, 4095}));

TEST(Rgb10, WorkedExample) {
    const Samples rgb = {940 << 6, 64 << 6, 502 << 6};
    const Bytes word = pack(kR10l, rgb, 1, ranges(true, true));
    EXPECT_EQ(word, (Bytes{0xD8, 0x07, 0x04, 0xEB}));
    EXPECT_EQ(decode(kR10l, word, 1, ranges(true, false)), (Samples{65535, 0, 32767}));
    EXPECT_EQ(decode(kR10l, word, 1, ranges(true, true)), (Samples{60160, 4096, 32128}));
    std::vector<float> f(3);
    rgb10_to_float({word.data(), 4, {1, 1}}, ranges(true, false), f.data());
    EXPECT_EQ(f, (std::vector<float>{1.0f, 0.0f, 0.5f}));
}

TEST(Rgb10, CrossRangeReadingLimits) {
    // R 1023, G 0, B 64, with bits 0 and 1 set: they must not matter.
    const Bytes word = {0x03, 0x01, 0xC0, 0xFF};
    EXPECT_EQ(decode(kR10l, word, 1, ranges(true, false)), (Samples{65535, 0, 0}));
    std::vector<float> f(3);
    rgb10_to_float({word.data(), 4, {1, 1}}, ranges(true, false), f.data());
    EXPECT_NEAR(f[0], 1.0947, 1e-4);
    EXPECT_NEAR(f[1], -0.0731, 1e-4);
    EXPECT_EQ(f[2], 0.0f);
}

TEST(Rgb12, WorkedExample) {
    Samples rgb(8 * 3, 0);
    rgb[0] = 4095 << 4;
    rgb[1] = 2048 << 4;
    rgb[2] = 256 << 4;
    const Bytes group = pack(kR12L, rgb, 8, ranges(false, false));
    Bytes expected(36, 0);
    expected[0] = 0xFF;
    expected[1] = 0x0F;
    expected[2] = 0x80;
    expected[4] = 0x01;
    EXPECT_EQ(group, expected);
    EXPECT_EQ(Samples(decode(kR12L, group, 1, ranges(false, false))), (Samples{65520, 32768, 4096}));
    std::vector<float> f(3);
    rgb12_to_float({group.data(), 36, {1, 1}}, ranges(false, false), f.data());
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_NEAR(f[1], 0.50012, 1e-5);
    EXPECT_NEAR(f[2], 0.06252, 1e-5);
}

TEST(Rgb12, CrossRangeReadingLimits) {
    // Codes 3760, 4095, 0 as one pixel.
    const Bytes group = [] {
        Bytes g(36, 0);
        g[0] = 3760 & 0xFF;
        g[1] = (3760 >> 8) | (4095 & 0xF) << 4;
        g[2] = 4095 >> 4;
        return g;
    }();
    EXPECT_EQ(decode(kR12L, group, 1, ranges(true, false)), (Samples{65535, 65535, 0}));
}

// Width 1921: lines of 8676 bytes, the last group one real pixel and seven zeros.
TEST(Rgb12, PartialLastGroupIsZero) {
    const int width = 1921;
    const Samples rgb(static_cast<std::size_t>(width) * 3, 0xFFFF);
    const Bytes line = pack(kR12L, rgb, width, ranges(false, false));
    ASSERT_EQ(line.size(), 8676u);
    const Bytes last(line.end() - 36, line.end());
    // R, G, B of 4095 fill bits 0-35; the fill pixels from bit 36 on are zero.
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 5), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(Bytes(last.begin() + 5, last.end()), Bytes(31, 0));
    std::vector<std::uint16_t> r(width), g(width), b(width);
    unpack_rgb12({line.data(), line.size(), {width, 1}}, r.data(), g.data(), b.data());
    EXPECT_EQ(r.back(), 4095);
    EXPECT_EQ(b.back(), 4095);
}

#if VL_X86
// The faster forms the vector kernels take where one gives the scalar
// kernel's results for every input (checked as the tables are built). Were
// one missing, its kernels would fall back to a slower form and the
// equivalence tests would never see it.

// The AVX-512 uint16 decoders across ranges: the split form of the values.
TEST(RgbTables, SplitFormExistsExactlyWhenTheRangesDiffer) {
    struct Format {
        const char *name;
        const rgb_tables::SplitValues *(*split)(const ConvertOptions &);
    };
    const Format formats[] = {{"R10l", rgb_tables::rgb10_uint16_split}, {"R12L", rgb_tables::rgb12_uint16_split}};
    for (const Format &f : formats) {
        for (bool in : {false, true}) {
            for (bool out : {false, true}) {
                EXPECT_EQ(f.split(ranges(in, out)) != nullptr, in != out)
                    << f.name << ", input narrow " << in << ", output narrow " << out;
            }
        }
    }
}

// The uint16 packers across ranges: a reciprocal in place of the division,
// for all but R12L from narrow to full range (which keeps the division, so
// that the equivalence tests see both forms).
TEST(RgbTables, ReciprocalServesWhereItCan) {
    EXPECT_NE(rgb_tables::rgb10_reciprocal(ranges(false, true)), 0.0f);
    EXPECT_NE(rgb_tables::rgb10_reciprocal(ranges(true, false)), 0.0f);
    EXPECT_NE(rgb_tables::rgb12_reciprocal(ranges(false, true)), 0.0f);
    EXPECT_EQ(rgb_tables::rgb12_reciprocal(ranges(true, false)), 0.0f);
}
#endif
