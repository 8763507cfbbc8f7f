#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "convert/isa.h"
#include "measure/light.h"

using namespace vidlane;
using namespace vidlane::measure;
using DeckLink::Gamut;

namespace {

// The light of a pixel in double precision from the published formulas.
double exact_light(Transfer transfer, Gamut matrix, double r, double g, double b) {
    const double m = std::max({r, g, b});
    if (transfer == Transfer::Pq) return pq_eotf(m);
    if (transfer == Transfer::Sdr) return sdr_eotf(m);
    const convert::ForwardMatrix &k = convert::colour_matrix(matrix).forward;
    const double er = hlg_inverse_oetf(r), eg = hlg_inverse_oetf(g), eb = hlg_inverse_oetf(b);
    return hlg_ootf_gain(k.kr * er + k.kg * eg + k.kb * eb) * std::max({er, eg, eb});
}

struct TransferCase {
    Transfer transfer;
    const char *name;
};

const TransferCase kTransfers[] = {{Transfer::Pq, "PQ"}, {Transfer::Hlg, "HLG"}, {Transfer::Sdr, "SDR"}};

}  // namespace

TEST(LightTransfer, PublishedReferencePoints) {
    EXPECT_NEAR(pq_eotf(1.0), 10000.0, 1e-9);
    EXPECT_NEAR(pq_eotf(0.58), 203.0, 1.5);  // BT.2408 reference white
    EXPECT_EQ(pq_eotf(0.0), 0.0);
    // BT.2408: 75% HLG is 203 cd/m² on the 1000 cd/m² display.
    const double e = hlg_inverse_oetf(0.75);
    EXPECT_NEAR(hlg_ootf_gain(e) * e, 203.0, 0.5);
    EXPECT_NEAR(hlg_ootf_gain(1.0) * hlg_inverse_oetf(1.0), 1000.0, 1e-3);  // constants as published
    EXPECT_NEAR(sdr_eotf(1.0), 100.0, 1e-12);
    EXPECT_EQ(sdr_eotf(-0.5), 0.0);  // below black is black
    EXPECT_NEAR(pq_eotf(1.5), 10000.0, 1e-9);
}

// The tables' interpolation error, against the change of light one 10-bit
// code step makes at that level (up or down, whichever is larger): below a
// hundredth of it at every level of achromatic signals, and for coloured HLG
// pixels (whose light also goes through the gain table) against the step of
// their largest component. Near black the floor is 1e-5 cd/m² (between
// signal 0 and the first 10-bit code step, 6e-5 cd/m² in PQ).
constexpr double kStep = 1.0 / 876.0;

double step_light(Transfer transfer, Gamut matrix, double r, double g, double b) {
    const double m = std::max({r, g, b});
    const double dr = (r == m) * kStep, dg = (g == m) * kStep, db = (b == m) * kStep;
    const double here = exact_light(transfer, matrix, r, g, b);
    return std::max(exact_light(transfer, matrix, r + dr, g + dg, b + db) - here,
                    here - exact_light(transfer, matrix, r - dr, g - dg, b - db));
}

TEST(LightTables, ErrorIsFarBelowATenBitStep) {
    for (const TransferCase &c : kTransfers) {
        const LightModel model(c.transfer, Gamut::Rec2020);
        double worst = 0.0;
        for (int k = 0; k <= 200000; ++k) {
            const float v = static_cast<float>(k / 200000.0);
            const double error =
                std::fabs(pixel_light(model, v, v, v) - exact_light(c.transfer, Gamut::Rec2020, v, v, v));
            worst = std::max(worst, error / (0.01 * step_light(c.transfer, Gamut::Rec2020, v, v, v) + 1e-5));
        }
        EXPECT_LT(worst, 1.0) << c.name;
    }
    const LightModel hlg(Transfer::Hlg, Gamut::Rec709);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> signal(0.0f, 1.0f);
    double worst = 0.0;
    for (int k = 0; k < 200000; ++k) {
        const float r = signal(rng), g = signal(rng), b = signal(rng);
        const double error = std::fabs(pixel_light(hlg, r, g, b) - exact_light(Transfer::Hlg, Gamut::Rec709, r, g, b));
        worst = std::max(worst, error / (0.01 * step_light(Transfer::Hlg, Gamut::Rec709, r, g, b) + 1e-5));
    }
    EXPECT_LT(worst, 1.0);
}

// Every reducer gives the scalar reducer's sums to the bit, for signals in
// and far outside 0..1, any chunk length and any start in a line.
TEST(LightReducers, FasterLevelsMatchTheScalarReducer) {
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
                    LineSums expected{{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}, 3.0f};
                    reduce_light(rgb.data(), pixels, first, model, expected);
                    for (int level = 1; level < convert::kIsaLevelCount; ++level) {
                        const auto isa = static_cast<convert::IsaLevel>(level);
                        if (isa > convert::cpu_isa_level()) break;
                        LineSums got{{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}, 3.0f};
                        reducers().at(isa)(rgb.data(), pixels, first, model, got);
                        for (int lane = 0; lane < 8; ++lane)
                            EXPECT_EQ(got.sum[lane], expected.sum[lane]) << c.name << " " << pixels << " lane " << lane;
                        EXPECT_EQ(got.max, expected.max) << c.name << " " << pixels;
                    }
                }
            }
        }
    }
}

TEST(LightFrames, ChunkedFrameMatchesPixelByPixel) {
    // A frame wider than a chunk, of a width that splits v210 blocks and R12L groups.
    for (auto format : {DeckLink::PixelFormat::YUV10, DeckLink::PixelFormat::RGB12, DeckLink::PixelFormat::YUV8,
                        DeckLink::PixelFormat::RGB10}) {
        const convert::Converter *decoder = float_decoder(format);
        ASSERT_NE(decoder, nullptr);
        const std::int32_t width = 1000, height = 3;
        const std::size_t row = decoder->layout->default_row_bytes(width);
        std::vector<std::uint8_t> bytes(row * height);
        std::mt19937 rng(3);
        for (auto &b : bytes) b = static_cast<std::uint8_t>(rng());
        const convert::PackedFrame frame{bytes.data(), row, {width, height}};
        const convert::ConvertOptions options{Gamut::Rec2020, true, false};
        const LightModel model(Transfer::Pq, Gamut::Rec2020);
        std::vector<float> rgb(static_cast<std::size_t>(width) * height * 3), light(rgb.size() / 3);
        std::get<convert::KernelSlots<convert::DecodeKernel<float>>>(decoder->kernels)
            .at(convert::IsaLevel::Scalar)(frame, options, rgb.data());
        double max = 0.0, sum = 0.0;
        for (std::size_t i = 0; i < light.size(); ++i) {
            const double v = pixel_light(model, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
            max = std::max(max, v);
            sum += v;
        }
        const FrameLight measured = measure_frame(*decoder, frame, options, model);
        EXPECT_EQ(measured.max, max);
        EXPECT_NEAR(measured.mean, sum / light.size(), 1e-4 * measured.mean);
        light_map(*decoder, frame, options, model, light.data());
        for (std::size_t i = 0; i < light.size(); i += 97)
            EXPECT_EQ(light[i], pixel_light(model, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
    }
    EXPECT_EQ(float_decoder(DeckLink::PixelFormat::BGRA), nullptr);
}
