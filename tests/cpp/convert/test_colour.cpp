/*
 * Tests of the colour helpers: the matrix selector and its fallback, the derived inverse
 * coefficients, and how each quantising step clamps, truncates and treats non-finite input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "convert/colour.h"

using namespace vidlane::convert;
using DeckLink::Gamut;

// Gamut values outside the enum (7, -1) give the very same object as Rec709, compared by address.
TEST(ColourMatrix, SelectorFallsBackToRec709) {
    EXPECT_FLOAT_EQ(colour_matrix(Gamut::Rec601).forward.kr, 0.299f);
    EXPECT_FLOAT_EQ(colour_matrix(Gamut::Rec2020).forward.kr, 0.2627f);
    EXPECT_EQ(&colour_matrix(static_cast<Gamut>(7)), &colour_matrix(Gamut::Rec709));
    EXPECT_EQ(&colour_matrix(static_cast<Gamut>(-1)), &colour_matrix(Gamut::Rec709));
}

// The numpy reference of the tests builds its float32 constants from the
// decimal via a double; that must give the same floats as the literals.
TEST(ColourMatrix, FloatConstantsAreTheDecimalsRoundedOnce) {
    for (Gamut g : {Gamut::Rec601, Gamut::Rec709, Gamut::Rec2020}) {
        const ColourMatrix &m = colour_matrix(g);
        EXPECT_EQ(m.forward.kr, static_cast<float>(m.kr));
        EXPECT_EQ(m.forward.kb, static_cast<float>(m.kb));
    }
}

// The expected values follow 2(1−kr) = 1.5748 and 2(1−kb) = 1.8556, with the green terms
// kb·1.8556/kg ≈ 0.187324 and kr·1.5748/kg ≈ 0.468124 for kg = 0.7152.
TEST(ColourMatrix, DerivedInverseOfRec709) {
    const DerivedInverse d = derive_inverse(0.2126, 0.0722);
    EXPECT_NEAR(d.cr_to_r, 1.5748, 1e-12);
    EXPECT_NEAR(d.cb_to_b, 1.8556, 1e-12);
    EXPECT_NEAR(d.cb_to_g, 0.187324, 1e-6);
    EXPECT_NEAR(d.cr_to_g, 0.468124, 1e-6);
}

struct TruncateCase {
    float value;
    int expected;
};

// Lets gtest print a failing case as its input value alone.
void PrintTo(const TruncateCase &c, std::ostream *os) { *os << c.value; }

class TruncateClamped : public ::testing::TestWithParam<TruncateCase> {};

// Values truncate toward zero and then clamp to 16..235: 126.9 gives 126, 15.99 truncates to 15
// and clamps to 16, and ±3e9 and the infinities, beyond int range, clamp to a bound. NaN gives the
// low bound.
TEST_P(TruncateClamped, GivesDefinedCodes) {
    EXPECT_EQ(truncate_clamped(GetParam().value, 16, 235), GetParam().expected);
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Values, TruncateClamped,
                         ::testing::Values(TruncateCase{126.9f, 126}, TruncateCase{15.99f, 16},
                                           TruncateCase{235.0f, 235}, TruncateCase{235.5f, 235},
                                           TruncateCase{-3.5f, 16}, TruncateCase{3e9f, 235}, TruncateCase{-3e9f, 16},
                                           TruncateCase{kInf, 235}, TruncateCase{-kInf, 16},
                                           TruncateCase{std::numeric_limits<float>::quiet_NaN(), 16}));

// Values are first held to 0..65535 and then truncated, so 32767.9 gives 32767 and NaN gives 0.
TEST(LimitUint16, LimitsThenTruncates) {
    EXPECT_EQ(limit_uint16(32767.9), 32767);
    EXPECT_EQ(limit_uint16(70000.0), 65535);
    EXPECT_EQ(limit_uint16(-0.5), 0);
    EXPECT_EQ(limit_uint16(std::nan("")), 0);
}

// Rec.2020's weighted sum of a grey lands just below the grey in single
// precision: luma 511 in 10-bit full range where Rec.709 gives 512.
TEST(Quantiser, Rec2020GreyLandsBelowTheGrey) {
    const Quantiser full10 = luma_quantiser(kBits10.full, 0, 1023);
    const Quantiser narrow10 = luma_quantiser(kBits10.narrow, 0, 1023);
    auto luma = [](Gamut g) { return to_ycbcr(colour_matrix(g).forward, 0.5f, 0.5f, 0.5f).y; };
    EXPECT_EQ(full10(luma(Gamut::Rec2020)), 511);
    EXPECT_EQ(full10(luma(Gamut::Rec709)), 512);
    EXPECT_EQ(narrow10(luma(Gamut::Rec2020)), 502);
}

TEST(Normaliser, NarrowSixteenBit) {
    const Normaliser<std::uint16_t> n = input_normaliser<std::uint16_t>(true);
    // Narrow 16-bit runs from 4096 (black) to 60160 (white), so 0 maps to (0 − 4096)/56064 ≈
    // −0.073.
    EXPECT_EQ(n(4096), 0.0f);
    EXPECT_EQ(n(60160), 1.0f);
    EXPECT_NEAR(n(0), -0.073, 1e-3);  // below black, not clamped
}
