// The vectorised 2vuy kernels replace the scalar kernels' divisions by
// constants with multiplications (convert/x86/yuv8_common.h). Those are
// exact only if they give the quotient for every code the division can see:
// checked here for all of them, in each range.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "convert/colour.h"
#include "convert/x86/yuv8_common.h"

using namespace vidlane::convert;

namespace {

// Compares the bytes of the two values rather than using ==, so results must match bit for bit:
// 0.0 and -0.0 count as different, and a NaN can still match itself.
template <typename F>
bool same_bits(F a, F b) {
    return std::memcmp(&a, &b, sizeof(F)) == 0;
}

// The kernels may fuse n·hi with the addition of n·lo (one rounding either
// way) only because n·hi is exact.
template <typename F>
bool product_is_exact(F n, F hi) {
    // std::fma computes n·hi minus the already rounded product with a single rounding, so the
    // result is the rounding error of n * hi and is zero only when that product was exact.
    return std::fma(n, hi, -(n * hi)) == F(0);
}

// Walks all 256 byte values, including those outside the narrow range, so the fast path must agree
// wherever any code could reach it; n is the code's distance from the black level held by the fast
// constants.
TEST(Yuv8Constants, Uint8NormalisationIsTheQuotientForEveryCode) {
    for (bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "narrow input" : "full input");
        const Normaliser<std::uint8_t> scalar = input_normaliser<std::uint8_t>(narrow);
        const yuv8::Uint8Normalisation fast = yuv8::uint8_normalisation(narrow);
        for (int code = 0; code <= 255; ++code) {
            const float n = static_cast<float>(code - fast.black);
            ASSERT_TRUE(product_is_exact(n, fast.inverse.hi)) << "code " << code;
            ASSERT_TRUE(same_bits(fast.inverse(n), scalar(static_cast<std::uint8_t>(code)))) << "code " << code;
        }
    }
}

TEST(Yuv8Constants, Uint16NormalisationIsTheQuotientForEveryCode) {
    for (bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "narrow input" : "full input");
        const Normaliser<std::uint16_t> scalar = input_normaliser<std::uint16_t>(narrow);
        const yuv8::Uint16Normalisation fast = yuv8::uint16_normalisation(narrow);
        for (int code = 0; code <= 65535; ++code) {
            const float expected = scalar(static_cast<std::uint16_t>(code));
            // Narrow input is checked through a double product with fast.narrow rounded once to
            // float; full input goes through the float split reciprocal, which also needs its hi
            // product to be exact.
            if (narrow) {
                const double n = static_cast<double>(code - fast.black);
                ASSERT_TRUE(same_bits(static_cast<float>(n * fast.narrow), expected)) << "code " << code;
            } else {
                const float n = static_cast<float>(code - fast.black);
                ASSERT_TRUE(product_is_exact(n, fast.full.hi)) << "code " << code;
                ASSERT_TRUE(same_bits(fast.full(n), expected)) << "code " << code;
            }
        }
    }
}

TEST(Yuv8Constants, DequantisationIsTheQuotientForEveryCode) {
    for (bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "narrow input" : "full input");
        const CodeRange &range = kBits8.pick(narrow);
        // Both channels' constants come from one decode_constants call, for Rec709 and the given
        // range.
        const yuv8::DecodeConstants fast = yuv8::decode_constants({DeckLink::Gamut::Rec709, narrow, false});
        struct Channel {
            const char *name;
            Dequantiser<double> scalar;
            int offset;
            yuv8::SplitReciprocal<double> inverse;
        };
        // Luma is measured from its black level and chroma from its neutral code, each paired with
        // the scalar dequantiser for the same range so the two can be compared code by code.
        const Channel channels[] = {{"luma", luma_dequantiser<double>(range), fast.luma_black, fast.luma},
                                    {"chroma", chroma_dequantiser<double>(range), fast.chroma_neutral, fast.chroma}};
        for (const Channel &channel : channels) {
            for (int code = 0; code <= 255; ++code) {
                const double n = static_cast<double>(code - channel.offset);
                ASSERT_TRUE(product_is_exact(n, channel.inverse.hi)) << channel.name << " code " << code;
                ASSERT_TRUE(same_bits(channel.inverse(n), channel.scalar(code))) << channel.name << " code " << code;
            }
        }
    }
}

}  // namespace
