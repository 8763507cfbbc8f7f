// The vectorised YCbCr packers estimate the codes of integer samples in one
// step, as the value plus a margin, and keep the estimate only where it lies
// at least twice the margin above an integer and below the next
// (convert/x86/estimates.h): sound as long as the scalar steps' value and
// the estimate less the margin never differ by the margin. Their difference
// is measured here over many random pixel pairs of every range and matrix,
// with the estimate fused (FMA) and not (SSE4.1), and must stay well within
// the margin: for 2vuy from uint8 and uint16 samples, and v210 from uint16.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "convert/colour.h"
#include "convert/x86/estimates.h"
#include "convert/x86/yuv8_common.h"
#include "convert/yuv10.h"

using namespace vidlane::convert;
using DeckLink::Gamut;
using simd::Estimate;
using simd::PackEstimates;

namespace {

// The value the scalar packer truncates, ((v + shift)·scale + offset) + 0.5.
float quantised(const Quantiser &q, float v) { return ((v + q.shift) * q.scale + q.offset) + 0.5f; }

// The estimate less the margin (in double precision, exact).
double estimated(const PackEstimates &all, const Estimate &e, float r, float g, float b, bool fused) {
    const float v = fused ? std::fma(b, e.b, std::fma(g, e.g, std::fma(r, e.r, e.offset)))
                          : b * e.b + (g * e.g + (r * e.r + e.offset));
    return static_cast<double>(v) - static_cast<double>(all.margin);
}

// A packer's matrix and quantisers, and its estimates, for options.
struct Packer {
    ForwardMatrix matrix;
    Quantiser luma, chroma;
    PackEstimates estimates;
};

Packer yuv8_packer(const ConvertOptions &options, const CodeRange &input) {
    const yuv8::PackConstants k = yuv8::pack_constants(options);
    return {k.matrix, k.luma, k.chroma, yuv8::pack_estimates(options, input)};
}

Packer v210_packer(const ConvertOptions &options, const CodeRange &) {
    const V210Encoding e = v210_encoding(options);
    return {e.matrix, e.luma, e.chroma, simd::v210_pack_estimates(options)};
}

template <typename Sample>
void measure(const CodeRanges &samples, Packer (*packer)(const ConvertOptions &, const CodeRange &)) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> code(0, samples.max_code());
    double worst = 0.0;
    for (Gamut matrix : {Gamut::Rec601, Gamut::Rec709, Gamut::Rec2020}) {
        for (bool in : {false, true}) {
            for (bool out : {false, true}) {
                const ConvertOptions options{matrix, in, out};
                const CodeRange &range = samples.pick(in);
                const Packer k = packer(options, range);
                const PackEstimates &e = k.estimates;
                const Normaliser<Sample> normalise = input_normaliser<Sample>(in);
                for (int i = 0; i < 200000; ++i) {
                    int n[2][3];
                    YCbCr c[2];
                    for (int p = 0; p < 2; ++p) {
                        for (int ch = 0; ch < 3; ++ch) n[p][ch] = code(rng);
                        c[p] =
                            to_ycbcr(k.matrix, normalise(static_cast<Sample>(n[p][0])),
                                     normalise(static_cast<Sample>(n[p][1])), normalise(static_cast<Sample>(n[p][2])));
                    }
                    for (bool fused : {true, false}) {
                        for (int p = 0; p < 2; ++p) {
                            const float scalar = quantised(k.luma, c[p].y);
                            const double estimate =
                                estimated(e, e.luma, static_cast<float>(n[p][0]), static_cast<float>(n[p][1]),
                                          static_cast<float>(n[p][2]), fused);
                            worst = std::max(worst, std::fabs(scalar - estimate));
                        }
                        const float s[3] = {static_cast<float>(n[0][0] + n[1][0]),
                                            static_cast<float>(n[0][1] + n[1][1]),
                                            static_cast<float>(n[0][2] + n[1][2])};
                        const float cb = quantised(k.chroma, (c[0].cb + c[1].cb) * 0.5f);
                        const float cr = quantised(k.chroma, (c[0].cr + c[1].cr) * 0.5f);
                        worst = std::max(worst, std::fabs(cb - estimated(e, e.cb, s[0], s[1], s[2], fused)));
                        worst = std::max(worst, std::fabs(cr - estimated(e, e.cr, s[0], s[1], s[2], fused)));
                    }
                    ASSERT_LT(worst, e.margin / 2.0)
                        << "matrix " << static_cast<int>(matrix) << ", input " << (in ? "narrow" : "full")
                        << ", output " << (out ? "narrow" : "full");
                }
            }
        }
    }
    ::testing::Test::RecordProperty("worst_difference", std::to_string(worst));
}

TEST(PackEstimates, StayWellWithinTheirMarginFor2vuyFromUint8) { measure<std::uint8_t>(kBits8, yuv8_packer); }

TEST(PackEstimates, StayWellWithinTheirMarginFor2vuyFromUint16) { measure<std::uint16_t>(kBits16, yuv8_packer); }

TEST(PackEstimates, StayWellWithinTheirMarginForV210FromUint16) { measure<std::uint16_t>(kBits16, v210_packer); }

}  // namespace
