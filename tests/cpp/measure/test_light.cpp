#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "convert/isa.h"
#include "convert/yuv10.h"
#include "measure/light.h"

using namespace vidlane;
using namespace vidlane::measure;
using DeckLink::Gamut;

namespace {

// The light of a pixel in double precision from the published formulas.
double exact_light(Transfer transfer, Gamut matrix, double r, double g, double b) {
    if (transfer != Transfer::Hlg) return achromatic_light(transfer, std::max({r, g, b}));
    const convert::ForwardMatrix &k = convert::colour_matrix(matrix).forward;
    const double er = hlg_inverse_oetf(r), eg = hlg_inverse_oetf(g), eb = hlg_inverse_oetf(b);
    return hlg_ootf_gain(k.kr * er + k.kg * eg + k.kb * eb) * std::max({er, eg, eb});
}

struct TransferCase {
    Transfer transfer;
    const char *name;
};

const TransferCase kTransfers[] = {{Transfer::Pq, "PQ"}, {Transfer::Hlg, "HLG"}, {Transfer::Sdr, "SDR"}};

// The bound light.h states for the light of a pixel.
double allowed_error(double light) { return 3e-4 * light + 1e-3; }

// The change of light one 10-bit narrow-range code step makes at a signal,
// up or down, whichever is larger.
double step_light(Transfer transfer, double v) {
    constexpr double step = 1.0 / 876.0;
    const double here = achromatic_light(transfer, v);
    return std::max(achromatic_light(transfer, v + step) - here, here - achromatic_light(transfer, v - step));
}

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> bytes(n);
    std::mt19937 rng(seed);
    for (auto &b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

}  // namespace

TEST(LightTransfer, PublishedReferencePoints) {
    EXPECT_NEAR(pq_eotf(1.0), 10000.0, 1e-9);
    EXPECT_NEAR(pq_eotf(0.58), 203.0, 1.5);  // BT.2408 reference white
    EXPECT_EQ(pq_eotf(0.0), 0.0);
    // BT.2408: 75% HLG is 203 cd/m² on the 1000 cd/m² display.
    EXPECT_NEAR(achromatic_light(Transfer::Hlg, 0.75), 203.0, 0.5);
    EXPECT_NEAR(achromatic_light(Transfer::Hlg, 1.0), 1000.0, 1e-3);  // constants as published
    EXPECT_NEAR(sdr_eotf(1.0), 100.0, 1e-12);
    EXPECT_EQ(sdr_eotf(-0.5), 0.0);  // below black is black
    EXPECT_NEAR(pq_eotf(1.5), 10000.0, 1e-9);
}

// The polynomials against the published functions: at two million signal
// levels and at every 10-bit and 12-bit code of both ranges, within the
// bound of light.h, and below a tenth of a 10-bit code step's change of
// light wherever the light is 1 cd/m² or more. Black is exactly black.
TEST(LightPolynomials, StayWithinTheStatedBound) {
    std::vector<double> signals;
    for (int k = 0; k <= 2000000; ++k) signals.push_back(k / 2000000.0);
    for (int code = 0; code < 4096; ++code) {
        signals.push_back(code / 4095.0);
        signals.push_back((code - 256) / 3504.0);
        if (code < 1024) signals.push_back(code / 1023.0);
        if (code < 1024) signals.push_back((code - 64) / 876.0);
    }
    for (const TransferCase &c : kTransfers) {
        const LightModel model(c.transfer, Gamut::Rec2020);
        double worst = 0.0, worst_steps = 0.0;
        for (double v : signals) {
            const float s = static_cast<float>(v);
            const double exact = achromatic_light(c.transfer, s);
            const double error = std::fabs(pixel_light(model, s, s, s) - exact);
            worst = std::max(worst, error / allowed_error(exact));
            if (exact >= 1.0 && s <= 1.0f) worst_steps = std::max(worst_steps, error / step_light(c.transfer, s));
        }
        EXPECT_LT(worst, 1.0) << c.name;
        EXPECT_LT(worst_steps, 0.1) << c.name;
        EXPECT_EQ(pixel_light(model, 0.0f, 0.0f, 0.0f), 0.0f) << c.name;
        EXPECT_EQ(pixel_light(model, -0.2f, -0.1f, -1.0f), 0.0f) << c.name;
    }
}

// HLG's light of coloured pixels also goes through the scene luminance and
// its power: random R'G'B' in every matrix, and pixels with one lit
// component, against the published OOTF.
TEST(LightPolynomials, ColouredHlgPixelsStayWithinTheBound) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> signal(0.0f, 1.0f);
    for (Gamut matrix : {Gamut::Rec601, Gamut::Rec709, Gamut::Rec2020}) {
        const LightModel model(Transfer::Hlg, matrix);
        double worst = 0.0;
        for (int k = 0; k < 300000; ++k) {
            float rgb[3] = {signal(rng), signal(rng), signal(rng)};
            if (k % 3 == 0) rgb[k % 9 / 3] = 0.0f, rgb[(k % 9 / 3 + 1) % 3] = 0.0f;  // one component lit
            const double exact = exact_light(Transfer::Hlg, matrix, rgb[0], rgb[1], rgb[2]);
            const double error = std::fabs(pixel_light(model, rgb[0], rgb[1], rgb[2]) - exact);
            worst = std::max(worst, error / allowed_error(exact));
        }
        EXPECT_LT(worst, 1.0) << static_cast<int>(matrix);
    }
}

// Every reducer gives the scalar reducer's sums to the bit, for signals in
// and far outside 0..1, any chunk length and any start in a line.
TEST(LightReducers, FasterLevelsMatchTheScalarReducers) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> wide(-0.3f, 1.3f);
    for (const TransferCase &c : kTransfers) {
        for (Gamut matrix : {Gamut::Rec709, Gamut::Rec2020}) {
            const LightModel model(c.transfer, matrix);
            for (std::size_t pixels : {0u, 1u, 7u, 8u, 9u, 63u, 960u}) {
                std::vector<float> rgb(pixels * 3);
                for (float &v : rgb) v = wide(rng);
                if (pixels > 2) rgb[0] = rgb[1] = rgb[2] = 1.0f;  // exactly white
                if (pixels > 2) rgb[3] = rgb[4] = rgb[5] = 0.0f;  // exactly black
                for (std::size_t first : {0u, 8u, 960u}) {
                    // The peaks and the planes are the first `pixels` floats and the three runs of them.
                    const float *r = rgb.data(), *g = r + pixels, *b = g + pixels;
                    const auto run = [&](convert::IsaLevel isa) {
                        const LineSums start{{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}, 0.5f};
                        std::array<LineSums, 2> sums{start, start};
                        rgb_reducers().at(isa)(rgb.data(), pixels, first, model, sums[0]);
                        if (c.transfer != Transfer::Hlg)
                            peak_reducers().at(isa)(r, pixels, first, model, sums[1]);
                        else
                            plane_reducers().at(isa)(r, g, b, pixels, first, model, sums[1]);
                        return sums;
                    };
                    const auto expected = run(convert::IsaLevel::Scalar);
                    for (int level = 1; level < convert::kIsaLevelCount; ++level) {
                        const auto isa = static_cast<convert::IsaLevel>(level);
                        if (isa > convert::cpu_isa_level()) break;
                        const auto got = run(isa);
                        for (std::size_t k = 0; k < 2; ++k) {
                            for (int lane = 0; lane < 8; ++lane)
                                EXPECT_EQ(got[k].sum[lane], expected[k].sum[lane]) << c.name << " " << pixels << k;
                            EXPECT_EQ(got[k].max, expected[k].max) << c.name << " " << pixels << k;
                        }
                    }
                }
            }
        }
    }
}

// The peaks are the largest of the float decoder's R'G'B' and the planes
// are its R'G'B', to the bit, at every level, for every layout that has
// them, for random codes (far outside the legal range too), in both ranges
// and every matrix, at widths that end inside a vector step and a group.
TEST(LightKernels, GiveTheFloatDecodersValues) {
    for (auto format : {DeckLink::PixelFormat::YUV10, DeckLink::PixelFormat::YUV8, DeckLink::PixelFormat::RGB10,
                        DeckLink::PixelFormat::RGB12}) {
        const convert::Converter *decoder = float_decoder(format);
        ASSERT_NE(decoder, nullptr);
        const auto &decode = std::get<convert::KernelSlots<convert::DecodeKernel<float>>>(decoder->kernels);
        const convert::KernelSlots<PeakKernel> *peaks = peak_kernels(*decoder->layout);
        const convert::KernelSlots<PlaneKernel> *planes = plane_kernels(*decoder->layout);
        ASSERT_NE(peaks, nullptr) << decoder->layout->name;
        ASSERT_NE(planes, nullptr) << decoder->layout->name;
        for (std::int32_t width : {1, 6, 7, 8, 15, 16, 17, 47, 48, 100, 960}) {
            const std::int32_t height = 3;
            const std::size_t row = decoder->layout->default_row_bytes(width);
            const std::vector<std::uint8_t> bytes = random_bytes(row * height, static_cast<unsigned>(width));
            const convert::PackedFrame frame{bytes.data(), row, {width, height}};
            const std::size_t count = static_cast<std::size_t>(width) * height;
            for (Gamut matrix : {Gamut::Rec601, Gamut::Rec709, Gamut::Rec2020}) {
                for (bool narrow : {true, false}) {
                    const convert::ConvertOptions options{matrix, narrow, false};
                    std::vector<float> rgb(count * 3), expected(count);
                    decode.at(convert::IsaLevel::Scalar)(frame, options, rgb.data());
                    for (std::size_t i = 0; i < count; ++i) {
                        const float rg = rgb[3 * i] > rgb[3 * i + 1] ? rgb[3 * i] : rgb[3 * i + 1];
                        expected[i] = rg > rgb[3 * i + 2] ? rg : rgb[3 * i + 2];
                    }
                    for (int level = 0; level < convert::kIsaLevelCount; ++level) {
                        const auto isa = static_cast<convert::IsaLevel>(level);
                        if (isa > convert::cpu_isa_level()) break;
                        std::vector<float> got(count + 1, -7.0f), plane(3 * (count + 1), -7.0f);
                        float *r = plane.data(), *g = r + count + 1, *b = g + count + 1;
                        peaks->at(isa)(frame, options, got.data());
                        planes->at(isa)(frame, options, r, g, b);
                        const auto where = [&](std::size_t i) {
                            return std::string(decoder->layout->name) + " width " + std::to_string(width) + " pixel " +
                                   std::to_string(i) + " level " + std::to_string(level);
                        };
                        for (std::size_t i = 0; i < count; ++i) {
                            ASSERT_EQ(got[i], expected[i]) << where(i);
                            ASSERT_EQ(r[i], rgb[3 * i]) << where(i);
                            ASSERT_EQ(g[i], rgb[3 * i + 1]) << where(i);
                            ASSERT_EQ(b[i], rgb[3 * i + 2]) << where(i);
                        }
                        // nothing written past the frame
                        EXPECT_EQ(got[count], -7.0f) << where(count);
                        EXPECT_EQ(r[count], -7.0f) << where(count);
                        EXPECT_EQ(g[count], -7.0f) << where(count);
                        EXPECT_EQ(b[count], -7.0f) << where(count);
                    }
                }
            }
        }
    }
    EXPECT_EQ(peak_kernels(convert::kBgraLayout), nullptr);  // BGRA has no light levels
}

// A frame read in chunks gives what its pixels give one by one: the largest
// light (PQ, SDR: the published function of the largest component) and the
// mean, for every format, at a width that splits chunks, v210 blocks and
// R12L groups; the light map gives each pixel's light.
TEST(LightFrames, ChunkedFrameMatchesPixelByPixel) {
    for (auto format : {DeckLink::PixelFormat::YUV10, DeckLink::PixelFormat::RGB12, DeckLink::PixelFormat::YUV8,
                        DeckLink::PixelFormat::RGB10}) {
        const convert::Converter *decoder = float_decoder(format);
        ASSERT_NE(decoder, nullptr);
        const std::int32_t width = 1000, height = 3;
        const std::size_t row = decoder->layout->default_row_bytes(width);
        const std::vector<std::uint8_t> bytes = random_bytes(row * height, 3);
        const convert::PackedFrame frame{bytes.data(), row, {width, height}};
        const convert::ConvertOptions options{Gamut::Rec2020, true, false};
        std::vector<float> rgb(static_cast<std::size_t>(width) * height * 3), light(rgb.size() / 3);
        std::get<convert::KernelSlots<convert::DecodeKernel<float>>>(decoder->kernels)
            .at(convert::IsaLevel::Scalar)(frame, options, rgb.data());
        for (const TransferCase &c : kTransfers) {
            const LightModel model(c.transfer, Gamut::Rec2020);
            double max = 0.0, sum = 0.0;
            float peak = 0.0f;
            for (std::size_t i = 0; i < light.size(); ++i) {
                const float *p = &rgb[3 * i];
                const double v = pixel_light(model, p[0], p[1], p[2]);
                max = std::max(max, v);
                peak = std::max({peak, p[0], p[1], p[2]});
                sum += v;
            }
            if (c.transfer != Transfer::Hlg) max = achromatic_light(c.transfer, peak);
            const FrameLight measured = measure_frame(*decoder, frame, options, model);
            EXPECT_EQ(measured.max, max) << c.name;
            EXPECT_NEAR(measured.mean, sum / light.size(), 1e-5 * measured.mean) << c.name;
            light_map(*decoder, frame, options, model, light.data());
            for (std::size_t i = 0; i < light.size(); i += 97)
                EXPECT_EQ(light[i], pixel_light(model, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])) << c.name;
        }
    }
    EXPECT_EQ(float_decoder(DeckLink::PixelFormat::BGRA), nullptr);
}

// The measured light of a coloured frame against the published functions
// in double precision, pixel by pixel from the decoded signal: the mean
// within the stated bound, the largest (PQ, SDR) exactly.
TEST(LightFrames, ColouredFrameMatchesThePublishedFunctions) {
    const convert::Converter *decoder = float_decoder(DeckLink::PixelFormat::YUV10);
    const std::int32_t width = 1920, height = 4;
    const std::size_t row = decoder->layout->default_row_bytes(width);
    // Legal codes only: luma 64..940, chroma 64..960.
    std::vector<std::uint8_t> bytes(row * height);
    std::mt19937 rng(5);
    for (std::size_t w = 0; w + 4 <= bytes.size(); w += 4) {
        const std::uint32_t a = 64 + rng() % 877, b = 64 + rng() % 877, c = 64 + rng() % 877;
        const std::uint32_t word = a | b << 10 | c << 20;
        for (int k = 0; k < 4; ++k) bytes[w + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    const convert::PackedFrame frame{bytes.data(), row, {width, height}};
    const convert::ConvertOptions options{Gamut::Rec2020, true, false};
    std::vector<float> rgb(static_cast<std::size_t>(width) * height * 3);
    std::get<convert::KernelSlots<convert::DecodeKernel<float>>>(decoder->kernels)
        .at(convert::IsaLevel::Scalar)(frame, options, rgb.data());
    for (const TransferCase &c : kTransfers) {
        const LightModel model(c.transfer, Gamut::Rec2020);
        double sum = 0.0, max = 0.0;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            const double v = exact_light(c.transfer, Gamut::Rec2020, rgb[i], rgb[i + 1], rgb[i + 2]);
            sum += v;
            max = std::max(max, v);
        }
        const double mean = sum / (rgb.size() / 3);
        const FrameLight measured = measure_frame(*decoder, frame, options, model);
        EXPECT_NEAR(measured.mean, mean, allowed_error(mean)) << c.name;
        if (c.transfer == Transfer::Hlg)
            EXPECT_NEAR(measured.max, max, allowed_error(max)) << c.name;
        else
            EXPECT_EQ(measured.max, max) << c.name;
    }
}
