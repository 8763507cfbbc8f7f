// BGRA, 2vuy and v210: worked examples byte for byte, clamps, odd widths.
// Buffers are sized exactly, so the sanitizer build catches any access past
// a line or a frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "convert/bgra.h"
#include "convert/yuv10.h"
#include "convert/yuv8.h"

using namespace vidlane::convert;
using Bytes = std::vector<std::uint8_t>;

namespace {

// ConvertOptions are gamut, input narrow, output narrow: the first two serve the packers and
// differ only in output range, the last two serve the decoders and read narrow input.
constexpr ConvertOptions kNarrowOut{DeckLink::Gamut::Rec709, false, true};
constexpr ConvertOptions kFullOut{DeckLink::Gamut::Rec709, false, false};
constexpr ConvertOptions kNarrowInFullOut{DeckLink::Gamut::Rec709, true, false};
constexpr ConvertOptions kNarrowInNarrowOut{DeckLink::Gamut::Rec709, true, true};

// `width` pixels of one colour, one line.
std::vector<float> line_of(int width, float r, float g, float b) {
    // Interleaved R, G, B floats, three per pixel.
    std::vector<float> rgb;
    for (int i = 0; i < width; ++i) rgb.insert(rgb.end(), {r, g, b});
    return rgb;
}

template <typename Out>
std::vector<Out> decode(void (*kernel)(const PackedFrame &, const ConvertOptions &, Out *), const Bytes &packed,
                        FrameSize size, std::size_t row_bytes, const ConvertOptions &options) {
    // The output is exactly width × height × 3 values, and the middle field of PackedFrame takes
    // the row stride in bytes.
    std::vector<Out> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    kernel({packed.data(), row_bytes, size}, options, rgb.data());
    return rgb;
}

Bytes pack_2vuy(const std::vector<float> &rgb, int width, const ConvertOptions &options) {
    // Exactly two bytes per pixel, so an odd width gets no room for a final Cr.
    Bytes out(static_cast<std::size_t>(width) * 2);
    rgb_float_to_yuv8(rgb.data(), {width, 1}, options, out.data());
    return out;
}

Bytes pack_v210(const std::vector<float> &rgb, int width, const ConvertOptions &options) {
    // Whole six-pixel groups of 16 bytes with no rounding of the line, so one pixel still takes 16
    // bytes.
    Bytes out((static_cast<std::size_t>(width) + 5) / 6 * 16);
    rgb_float_to_yuv10(rgb.data(), {width, 1}, options, out.data());
    return out;
}

// The luma code of pixel k of a v210 group.
unsigned v210_luma(const Bytes &group, int k) {
    // For each of the six pixels, the 32-bit word of the group and the bit offset of its 10-bit
    // luma: Y0 at word 0 bits 10..19, Y1 at word 1 bits 0..9, Y2 at word 1 bits 20..29, and the
    // same for the second half.
    static const int word[6] = {0, 1, 1, 2, 3, 3}, shift[6] = {10, 0, 20, 10, 0, 20};
    const std::uint8_t *p = group.data() + 4 * word[k];
    // The word is assembled low byte first, the top byte widened to 32 bits before its shift of
    // 24.
    const std::uint32_t w = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return (w >> shift[k]) & 0x3FF;
}

}  // namespace

TEST(Bgra, ReordersAndSetsAlpha) {
    const Bytes rgb = {10, 20, 30, 1, 2, 3};
    Bytes bgra(8);
    // R and B swap, alpha is written as 255, and default options are enough here.
    rgb_to_bgra(rgb.data(), {2, 1}, {}, bgra.data());
    EXPECT_EQ(bgra, (Bytes{30, 20, 10, 255, 3, 2, 1, 255}));
}

TEST(Yuv8, RedPairPacksAndDecodes) {
    const Bytes packed = pack_2vuy(line_of(2, 1, 0, 0), 2, kNarrowOut);
    // Bytes run Cb, Y, Cr, Y; decoding narrow to full gives red 65535 and blue 0, with green not
    // exactly 0.
    EXPECT_EQ(packed, (Bytes{102, 63, 240, 63}));
    EXPECT_EQ(decode(yuv8_to_rgb_uint16, packed, {2, 1}, 4, kNarrowInFullOut),
              (std::vector<std::uint16_t>{65535, 150, 0, 65535, 150, 0}));
    EXPECT_EQ(decode(yuv8_to_rgb_uint16, packed, {2, 1}, 4, kNarrowInNarrowOut),
              (std::vector<std::uint16_t>{60272, 4224, 4052, 60272, 4224, 4052}));
}

TEST(Yuv8, ColourDifferenceComesBackAtItsOwnSize) {
    const Bytes packed = pack_2vuy(line_of(2, 0.6f, 0.5f, 0.5f), 2, kNarrowOut);
    EXPECT_EQ(packed, (Bytes{125, 130, 139, 130}));
    EXPECT_EQ(decode(yuv8_to_rgb_uint16, packed, {2, 1}, 4, kNarrowInFullOut),
              (std::vector<std::uint16_t>{39182, 32771, 32485, 39182, 32771, 32485}));
}

struct LumaCase {
    float grey;
    const ConvertOptions *options;
    int luma;
};

void PrintTo(const LumaCase &c, std::ostream *os) {
    *os << c.grey << (c.options->output_narrow_range ? " narrow" : " full");
}

class Yuv8Luma : public ::testing::TestWithParam<LumaCase> {};

TEST_P(Yuv8Luma, ClampsToTheLegalRange) {
    const LumaCase &c = GetParam();
    // Byte 1 is the pair's first luma.
    EXPECT_EQ(pack_2vuy(line_of(2, c.grey, c.grey, c.grey), 2, *c.options)[1], c.luma);
}

// Narrow 0.5 gives 16 + 219 × 0.5 = 125.5, plus a half and truncated, 126; full gives 127.5 + 0.5,
// 128. NaN lands on the floor and infinities on either limit.
INSTANTIATE_TEST_SUITE_P(Greys, Yuv8Luma,
                         ::testing::Values(LumaCase{1.0f, &kNarrowOut, 235}, LumaCase{1.0f, &kFullOut, 255},
                                           LumaCase{1.2f, &kNarrowOut, 235}, LumaCase{1.2f, &kFullOut, 255},
                                           LumaCase{-0.2f, &kNarrowOut, 16}, LumaCase{-0.2f, &kFullOut, 0},
                                           LumaCase{0.5f, &kNarrowOut, 126}, LumaCase{0.5f, &kFullOut, 128},
                                           LumaCase{std::numeric_limits<float>::quiet_NaN(), &kNarrowOut, 16},
                                           LumaCase{std::numeric_limits<float>::infinity(), &kNarrowOut, 235},
                                           LumaCase{-std::numeric_limits<float>::infinity(), &kFullOut, 0},
                                           LumaCase{1e30f, &kFullOut, 255}));

TEST(Yuv8, SaturatedChromaStaysLegalInNarrowRange) {
    // Bytes 0 and 2 are Cb and Cr; even far out-of-range RGB such as 4, -3, 9 must keep them
    // within 16..240.
    for (const auto &rgb : {line_of(2, 0, 0, 1), line_of(2, 1, 1, 0), line_of(2, 4, -3, 9)}) {
        const Bytes packed = pack_2vuy(rgb, 2, kNarrowOut);
        for (int i : {0, 2}) {
            EXPECT_GE(packed[i], 16);
            EXPECT_LE(packed[i], 240);
        }
    }
}

TEST(Yuv8, Rec2020GreyIsOneCodeLower) {
    const ConvertOptions narrow{DeckLink::Gamut::Rec2020, false, true};
    const ConvertOptions full{DeckLink::Gamut::Rec2020, false, false};
    // Against the Rec709 values 126 and 128 for the same grey.
    EXPECT_EQ(pack_2vuy(line_of(2, 0.5f, 0.5f, 0.5f), 2, narrow)[1], 125);
    EXPECT_EQ(pack_2vuy(line_of(2, 0.5f, 0.5f, 0.5f), 2, full)[1], 127);
}

// Odd width: a line is width × 2 bytes, the last pair keeps only Cb and Y0,
// and readers take its Cr as neutral.
TEST(Yuv8, OddWidthStaysWithinTheLine) {
    const std::vector<float> rgb = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    const Bytes packed = pack_2vuy(rgb, 3, kNarrowOut);  // exactly 6 bytes
    // the last Cb is the quantised half of the red pixel's Cb
    EXPECT_EQ(packed, (Bytes{102, 63, 240, 63, 115, 63}));

    // Only the first pixel is compared here; the others are checked through unpack_2vuy below.
    const auto rgb16 = decode(yuv8_to_rgb_uint16, packed, {3, 1}, 6, kNarrowInFullOut);
    EXPECT_EQ(std::vector<std::uint16_t>(rgb16.begin(), rgb16.begin() + 3),
              (std::vector<std::uint16_t>{65535, 150, 0}));
    Bytes y(3), cb(3), cr(3);
    unpack_2vuy({packed.data(), 6, {3, 1}}, y.data(), cb.data(), cr.data());
    EXPECT_EQ(y, (Bytes{63, 63, 63}));
    EXPECT_EQ(cb, (Bytes{102, 102, 115}));
    // Each pixel takes its pair's chroma; the third pixel's missing Cr reads as the neutral 128.
    EXPECT_EQ(cr, (Bytes{240, 240, 128}));
}

TEST(Yuv8, DecodersSkipRowPadding) {
    // Rows are 6 bytes apart, four of pixels and two of padding (9, 9) that must never be read as
    // pixels.
    const Bytes padded = {102, 63, 240, 63, 9, 9, 102, 63, 240, 63, 9, 9};
    const auto rgb = decode(yuv8_to_rgb_float, padded, {2, 2}, 6, kNarrowInFullOut);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(rgb[3 * i], rgb[0]);
        EXPECT_FLOAT_EQ(rgb[3 * i + 2], rgb[2]);
    }
}

TEST(V210, MidGreyGroup) {
    // Luma 502 = 64 + 876 × 0.5 and chroma 512 in every sample; narrow-to-narrow decoding shifts
    // 502 left by six to 32128.
    const Bytes packed = pack_v210(line_of(6, 0.5f, 0.5f, 0.5f), 6, kNarrowOut);
    const Bytes expected = {0x00, 0xDA, 0x07, 0x20, 0xF6, 0x01, 0x68, 0x1F,
                            0x00, 0xDA, 0x07, 0x20, 0xF6, 0x01, 0x68, 0x1F};
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(decode(yuv10_to_rgb_uint16, packed, {6, 1}, 16, kNarrowInNarrowOut),
              std::vector<std::uint16_t>(18, 32128));
    EXPECT_EQ(decode(yuv10_to_rgb_uint16, packed, {6, 1}, 16, kNarrowInFullOut), std::vector<std::uint16_t>(18, 32767));
    EXPECT_EQ(decode(yuv10_to_rgb_float, packed, {6, 1}, 16, kNarrowInFullOut), std::vector<float>(18, 0.5f));
}

TEST(V210, OnePixelFillsItsGroup) {
    for (const ConvertOptions *options : {&kNarrowOut, &kFullOut}) {
        const Bytes packed = pack_v210(line_of(1, 1, 0, 0), 1, *options);
        ASSERT_EQ(packed.size(), 16u);
        // The five padding pixels are black: code 64 in narrow output, 0 in full.
        const unsigned fill = options->output_narrow_range ? 64 : 0;
        for (int k = 1; k < 6; ++k) EXPECT_EQ(v210_luma(packed, k), fill);
        // Cr of red is 0.5; the pair carries half of it.
        const unsigned cr = (packed[2] >> 4 | packed[3] << 4) & 0x3FF;
        EXPECT_EQ(cr, options->output_narrow_range ? 736u : 768u);
    }
}

struct V210LumaCase {
    float grey;
    unsigned luma;
};

void PrintTo(const V210LumaCase &c, std::ostream *os) { *os << c.grey; }

class V210Luma : public ::testing::TestWithParam<V210LumaCase> {};

// Narrow output keeps the foot and head room: only 0..1023 clamps.
TEST_P(V210Luma, ClampsToTenBits) {
    const float g = GetParam().grey;
    EXPECT_EQ(v210_luma(pack_v210(line_of(6, g, g, g), 6, kNarrowOut), 0), GetParam().luma);
}

// Narrow 1.05 gives 64 + 876 × 1.05 = 983.8, plus a half, 984; -0.05 gives 20.2 + 0.5, 20; 1.1 and
// -0.1 pass 1023 and 0 and clamp there; NaN gives 0 here, unlike 16 for 2vuy.
INSTANTIATE_TEST_SUITE_P(Greys, V210Luma,
                         ::testing::Values(V210LumaCase{1.05f, 984}, V210LumaCase{-0.05f, 20}, V210LumaCase{1.1f, 1023},
                                           V210LumaCase{-0.1f, 0},
                                           V210LumaCase{std::numeric_limits<float>::quiet_NaN(), 0}));

TEST(V210, TopLumaDecodesUnclampedToFloat) {
    // Y 1023, Cb Cr 512 in word 0; bits 30 and 31 set everywhere.
    Bytes group(16, 0);
    // Cb at bits 0..9, Y at 10..19, Cr at 20..29 and the unused top two bits set.
    const std::uint32_t w0 = 512u | 1023u << 10 | 512u << 20 | 3u << 30;
    for (int i = 0; i < 4; ++i) group[i] = static_cast<std::uint8_t>(w0 >> (8 * i));
    // Byte 3 of each other word gets 0xC0, setting only its top two bits.
    for (int i = 4; i < 16; ++i) group[i] = (i % 4 == 3) ? 0xC0 : 0;
    const auto rgb = decode(yuv10_to_rgb_float, group, {1, 1}, 16, kNarrowInFullOut);
    // Luma 1023 decodes to (1023 − 64) / 876 ≈ 1.0947 in float, while uint16 output clamps it to
    // 65535.
    EXPECT_NEAR(rgb[0], 1.0947f, 1e-4);
    EXPECT_EQ(decode(yuv10_to_rgb_uint16, group, {1, 1}, 16, kNarrowInFullOut)[0], 65535);
    std::vector<std::uint16_t> y(1), cb(1), cr(1);
    // Unpacking gives the raw 10-bit codes with the top bits dropped.
    unpack_v210({group.data(), 16, {1, 1}}, y.data(), cb.data(), cr.data());
    EXPECT_EQ(y[0], 1023);
    EXPECT_EQ(cb[0], 512);
    EXPECT_EQ(cr[0], 512);
}
