// The vectorised v210 decoders replace the scalar kernels' divisions of the
// 10-bit codes by split reciprocals (convert/x86/split_reciprocal.h). Those
// are exact only if they give the quotient for every code: checked here for
// luma and chroma in each range. (The packers' uint16 normalisation is the
// 2vuy packers', checked in test_yuv8_constants.cpp.)

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "convert/colour.h"
#include "convert/x86/split_reciprocal.h"

using namespace vidlane::convert;

TEST(Yuv10Constants, DequantisationIsTheQuotientForEveryCode) {
    for (bool narrow : {false, true}) {
        const CodeRange &range = kBits10.pick(narrow);
        for (const Dequantiser<float> &scalar : {luma_dequantiser<float>(range), chroma_dequantiser<float>(range)}) {
            SCOPED_TRACE(std::string(narrow ? "narrow" : "full") + ", offset " + std::to_string(scalar.offset));
            const simd::Code10Dequantisation fast = simd::code10_dequantisation(scalar);
            for (int code = 0; code <= kBits10.max_code(); ++code) {
                const float n = static_cast<float>(code - fast.offset);
                ASSERT_EQ(std::fma(n, fast.inverse.hi, -(n * fast.inverse.hi)), 0.0f) << "code " << code;
                const float expected = scalar(code), got = fast.inverse(n);
                ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "code " << code;
            }
        }
    }
}
