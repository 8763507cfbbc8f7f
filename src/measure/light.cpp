/*
 * Turns packed frames into display light. LightModel's constructor fits single-precision
 * polynomial pieces to the chosen transfer function once, plus log2 and 2^x polynomials, so each
 * per-pixel path only evaluates polynomials. measure_frame and light_map both read a frame through
 * read_frame, which hands over float chunks of peaks, planes or interleaved R'G'B'. measure_frame
 * folds each chunk into LineSums through a reducer picked by instruction-set level and adds each
 * finished line to a double total; light_map writes each pixel's light straight to its output. The
 * double-precision published functions serve the fitting and the exact largest light of PQ and SDR
 * frames.
 */
#include "measure/light.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "convert/colour.h"
#include "convert/x86/kernels.h"
#include "convert/rgb10.h"
#include "convert/rgb12.h"
#include "convert/yuv10.h"
#include "convert/yuv8.h"
#include "measure/x86/reducers.h"

namespace vidlane::measure {
namespace {

// SMPTE ST 2084.
constexpr double kPqM1 = 2610.0 / 16384.0;
constexpr double kPqM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kPqC1 = 3424.0 / 4096.0;
constexpr double kPqC2 = 2413.0 / 4096.0 * 32.0;
constexpr double kPqC3 = 2392.0 / 4096.0 * 32.0;

// ITU-R BT.2100 HLG.
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 0.28466892;  // 1 − 4a
constexpr double kHlgC = 0.55991073;  // 0.5 − a·ln(4a)

double clamp_signal(double signal) { return std::min(std::max(signal, 0.0), 1.0); }

// max(a, b) and min(a, b) as the vector instructions take them: b unless a
// is greater (smaller).
float larger(float a, float b) { return a > b ? a : b; }
// The argument order decides NaN handling: larger(NaN, x) and smaller(NaN, x) give x. So
// piece_value maps a NaN signal to 0, and a NaN peak never replaces the running max in
// reduce_peaks.
float smaller(float a, float b) { return a < b ? a : b; }

constexpr double kPi = 3.14159265358979323846;

// The largest float below 1: a clamped signal's piece is at most the last.
constexpr float kBelowOne = 0.99999994f;

// The polynomial of degree kDegree through f at the Chebyshev-Lobatto points
// of 0..1, (1 − cos(jπ/kDegree))/2: solved for its coefficients in double
// precision (Gaussian elimination with partial pivoting on the Vandermonde
// system, well conditioned at this degree), then rounded to float.
template <typename Function>
void fit(Function f, float *c, std::size_t stride) {
    // There are n = 5 equations: row j of a holds the powers x^0..x^4 of the j-th point, and
    // column n holds f there.
    constexpr int n = kDegree + 1;
    double a[n][n + 1];
    for (int j = 0; j < n; ++j) {
        // For kDegree 4 the points are 0, about 0.146, 0.5, about 0.854 and 1, so both ends of the
        // interval are nodes.
        const double x = (1.0 - std::cos(j * kPi / kDegree)) / 2.0;
        double power = 1.0;
        for (int k = 0; k < n; ++k, power *= x) a[j][k] = power;
        a[j][n] = f(x);
    }
    // This is Gauss-Jordan elimination: each column is cleared in every other row, not only below,
    // so the matrix ends diagonal and needs no back substitution.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // Swapping whole rows of n+1 doubles brings the largest magnitude in this column to the
        // diagonal, keeping the divisor below as large as the column allows.
        std::swap(a[col], a[pivot]);
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            const double factor = a[r][col] / a[col][col];
            for (int k = col; k <= n; ++k) a[r][k] -= factor * a[col][k];
        }
    }
    // With the matrix diagonal, coefficient k is the right-hand side over its diagonal entry. The
    // stride places it in Pieces' power-major layout or in a flat Polynomial.
    for (int k = 0; k < n; ++k) c[k * stride] = static_cast<float>(a[k][n] / a[k][k]);
}

template <typename Function>
Pieces pieces_of(Function f) {
    Pieces p{};
    // Piece i refits f on signals i/kSegments..(i+1)/kSegments, mapped to t in 0..1; for i = 3
    // that is 0.375..0.5. Starting at c[0][i] with stride kSegments puts coefficient k in c[k][i].
    for (int i = 0; i < kSegments; ++i) fit([&](double t) { return f((i + t) / kSegments); }, &p.c[0][i], kSegments);
    return p;
}

template <typename Function>
Polynomial polynomial_of(Function f) {
    Polynomial p{};
    fit(f, p.c, 1);
    return p;
}

// A polynomial of degree 4 in Estrin's form, (c0 + c1·x) + x²·((c2 + c3·x) +
// x²·c4): its chain of dependent operations is half as long as Horner's.
static_assert(kDegree == 4, "estrin() is written for degree 4");
// stride is the distance between the coefficients of successive powers: kSegments inside Pieces, 1
// for a Polynomial.
float estrin(const float *c, std::size_t stride, float x) {
    const float x2 = x * x;
    return (c[0] + c[stride] * x) + x2 * ((c[2 * stride] + c[3 * stride] * x) + x2 * c[4 * stride]);
}

float float_of_bits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t bits_of_float(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace

// Only PQ, HLG and SDR map to a Transfer; any other code leaves transfer untouched and returns
// false.
bool transfer_of(DeckLink::Eotf eotf, Transfer &transfer) {
    switch (eotf) {
        case DeckLink::Eotf::PQ:
            transfer = Transfer::Pq;
            return true;
        case DeckLink::Eotf::HLG:
            transfer = Transfer::Hlg;
            return true;
        case DeckLink::Eotf::SDR:
            transfer = Transfer::Sdr;
            return true;
        default:
            return false;
    }
}

// This takes signal^(1/m2), subtracts c1 (floored at 0), divides by c2 − c3·p, raises the result
// to 1/m1 and scales it by kPqPeak. A signal of 1 gives p = 1 and (1 − c1)/(c2 − c3) = 1, so 10000
// cd/m².
double pq_eotf(double signal) {
    const double p = std::pow(clamp_signal(signal), 1.0 / kPqM2);
    return kPqPeak * std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1.0 / kPqM1);
}

double hlg_inverse_oetf(double signal) {
    const double e = clamp_signal(signal);
    // Both branches give 1/12 at e = 0.5, so the segments meet. A signal of 1 gives about 1.
    return e <= 0.5 ? e * e / 3.0 : (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12.0;
}

double sdr_eotf(double signal) { return kSdrWhite * std::pow(clamp_signal(signal), kSdrGamma); }

// Zero or negative luminance gives gain 0 instead of a pow of a non-positive base.
double hlg_ootf_gain(double scene_luminance) {
    return scene_luminance > 0.0 ? kHlgPeak * std::pow(scene_luminance, kHlgGamma - 1.0) : 0.0;
}

// HLG falls through to the code below. With all three components equal, Ys is taken as e itself,
// so the light is kHlgPeak·e^0.2·e.
double achromatic_light(Transfer transfer, double signal) {
    switch (transfer) {
        case Transfer::Pq:
            return pq_eotf(signal);
        case Transfer::Sdr:
            return sdr_eotf(signal);
        case Transfer::Hlg:
            break;
    }
    const double e = hlg_inverse_oetf(signal);
    return hlg_ootf_gain(e) * e;
}

// The fitting runs here, once per model: kSegments piece solves plus log2 and exp2, in double
// precision. For HLG the pieces hold the scene-linear inverse OETF, and the OOTF is applied per
// pixel.
LightModel::LightModel(Transfer transfer, DeckLink::Gamut matrix)
    : transfer(transfer),
      signal(transfer == Transfer::Pq    ? pieces_of(pq_eotf)
             : transfer == Transfer::Sdr ? pieces_of(sdr_eotf)
                                         : pieces_of(hlg_inverse_oetf)),
      log2(polynomial_of([](double u) { return std::log2(1.0 + u); })),
      exp2(polynomial_of([](double f) { return std::exp2(f); })) {
    const convert::ForwardMatrix &m = convert::colour_matrix(matrix).forward;
    kr = m.kr;
    kg = m.kg;
    kb = m.kb;
}

float piece_value(const Pieces &pieces, float signal) {
    // The clamp keeps i in 0..kSegments−1. A signal of 1 becomes kBelowOne, so x is just under 8,
    // i = 7 and t is near 1. A signal of 0.3 gives x = 2.4, i = 2 and t = 0.4.
    const float x = smaller(larger(signal, 0.0f), kBelowOne) * static_cast<float>(kSegments);
    const int i = static_cast<int>(x);
    const float t = x - static_cast<float>(i);
    // Flooring at 0 stops polynomial error near black from giving negative light.
    return larger(estrin(&pieces.c[0][i], kSegments, t), 0.0f);
}

// 1000·Ys^0.2·max(Er, Eg, Eb) with Ys^0.2 = 2^(0.2·log2 Ys): log2 Ys is the
// exponent of Ys plus log2 of its mantissa 1 + u; 2^y is 2^floor(y) (added
// to the exponent) times 2^f of the fraction f. A luminance below the
// smallest normal float (light below 10^-30 cd/m²) gives 0.
float hlg_display_light(const LightModel &model, float er, float eg, float eb) {
    const float ys = (model.kr * er + model.kg * eg) + model.kb * eb;
    // Written as !(ys >= …) so that a NaN Ys also returns 0.
    if (!(ys >= 1.17549435e-38f)) return 0.0f;
    const std::uint32_t bits = bits_of_float(ys);
    // This is the biased exponent field minus 127. The sign bit is 0 because ys passed the check,
    // so the shift leaves only the exponent.
    const float exponent = static_cast<float>(static_cast<std::int32_t>(bits >> 23) - 127);
    // Keeping the mantissa bits and setting the exponent of 1.0 gives 1 + u in 1..2, so u lies in
    // the polynomial's range 0..1.
    const float u = float_of_bits((bits & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
    const float y = (exponent + estrin(model.log2.c, 1, u)) * 0.2f;
    // Worked example, Ys = 0.25: exponent −2, u = 0, y ≈ −0.4, whole = −1 and fraction ≈ 0.6. Then
    // q ≈ 1.516, halved to about 0.758, which is 0.25^0.2.
    const float whole = std::floor(y);
    const float q = estrin(model.exp2.c, 1, y - whole);
    // Adding whole into the exponent field multiplies q by 2^whole; a negative whole wraps through
    // uint32 and so subtracts from the exponent.
    const float gain =
        float_of_bits(bits_of_float(q) + (static_cast<std::uint32_t>(static_cast<std::int32_t>(whole)) << 23));
    return gain * larger(larger(er, eg), eb) * static_cast<float>(kHlgPeak);
}

float pixel_light(const LightModel &model, float r, float g, float b) {
    // PQ and SDR light rises with the signal, so one piece evaluation of the largest component is
    // enough. HLG needs all three components for Ys.
    if (model.transfer != Transfer::Hlg) return piece_value(model.signal, larger(larger(r, g), b));
    return hlg_display_light(model, piece_value(model.signal, r), piece_value(model.signal, g),
                             piece_value(model.signal, b));
}

void reduce_peaks(const float *peaks, std::size_t pixels, std::size_t first, const LightModel &model, LineSums &sums) {
    for (std::size_t j = 0; j < pixels; ++j) {
        sums.sum[(first + j) % 8] += piece_value(model.signal, peaks[j]);
        // max keeps the peak signal, not its light; measure_frame converts it in double at the
        // end.
        sums.max = larger(peaks[j], sums.max);
    }
}

void reduce_planes(const float *r, const float *g, const float *b, std::size_t pixels, std::size_t first,
                   const LightModel &model, LineSums &sums) {
    for (std::size_t j = 0; j < pixels; ++j) {
        const float light = pixel_light(model, r[j], g[j], b[j]);
        sums.sum[(first + j) % 8] += light;
        sums.max = larger(light, sums.max);
    }
}

void reduce_rgb(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model, LineSums &sums) {
    for (std::size_t j = 0; j < pixels; ++j, rgb += 3) {
        float light, max;
        if (model.transfer == Transfer::Hlg) {
            light = max = pixel_light(model, rgb[0], rgb[1], rgb[2]);
        } else {
            // Outside HLG, max keeps the largest component as a signal so it can be converted
            // exactly later. HLG keeps the light itself.
            max = larger(larger(rgb[0], rgb[1]), rgb[2]);
            light = piece_value(model.signal, max);
        }
        sums.sum[(first + j) % 8] += light;
        sums.max = larger(max, sums.max);
    }
}

const convert::KernelSlots<PeakReducer> &peak_reducers() {
    // Built once as a constant: the scalar reducer, plus an AVX2 reducer registered at that level.
    // measure_frame asks for selected() on each call.
    static constexpr convert::KernelSlots<PeakReducer> slots =
        convert::scalar<PeakReducer>(reduce_peaks).with(convert::IsaLevel::Avx2, VL_X86_KERNEL(reduce_peaks_avx2));
    return slots;
}

const convert::KernelSlots<PlaneReducer> &plane_reducers() {
    static constexpr convert::KernelSlots<PlaneReducer> slots =
        convert::scalar<PlaneReducer>(reduce_planes).with(convert::IsaLevel::Avx2, VL_X86_KERNEL(reduce_planes_avx2));
    return slots;
}

const convert::KernelSlots<RgbReducer> &rgb_reducers() {
    static constexpr convert::KernelSlots<RgbReducer> slots =
        convert::scalar<RgbReducer>(reduce_rgb).with(convert::IsaLevel::Avx2, VL_X86_KERNEL(reduce_rgb_avx2));
    return slots;
}

float line_total(const LineSums &sums) {
    const float *s = sums.sum;
    // This fixed pairwise order lets each reducer level give the same line total to the bit.
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

const convert::Converter *float_decoder(DeckLink::PixelFormat format) {
    // Linear search of kConverters for a decoder on this layout that yields float32 samples; if
    // none matches, the result is null.
    const convert::PackedLayout *layout = convert::packed_layout(format);
    for (const convert::Converter &c : convert::kConverters) {
        if (c.layout == layout && c.direction() == convert::Direction::Decoder &&
            c.sample() == convert::Sample::Float32)
            return &c;
    }
    return nullptr;
}

namespace {

// The peak and plane kernels of the layouts that have them.
struct LayoutKernels {
    const convert::PackedLayout *layout;
    convert::KernelSlots<PeakKernel> peaks;
    convert::KernelSlots<PlaneKernel> planes;
};

const LayoutKernels *layout_kernels(const convert::PackedLayout &layout) {
    using convert::IsaLevel;
    using convert::scalar;
    // A function-local static, built on the first call with thread-safe initialisation. Layouts
    // not listed get null and fall back to the float decoder in read_frame.
    static const LayoutKernels kernels[] = {
        {&convert::kV210Layout,
         scalar<PeakKernel>(convert::yuv10_to_peaks).with(IsaLevel::Avx2, VL_X86_KERNEL(convert::yuv10_to_peaks_avx2)),
         scalar<PlaneKernel>(convert::yuv10_to_planes)
             .with(IsaLevel::Avx2, VL_X86_KERNEL(convert::yuv10_to_planes_avx2))},
        {&convert::k2vuyLayout,
         scalar<PeakKernel>(convert::yuv8_to_peaks).with(IsaLevel::Avx2, VL_X86_KERNEL(convert::yuv8_to_peaks_avx2)),
         scalar<PlaneKernel>(convert::yuv8_to_planes)
             .with(IsaLevel::Avx2, VL_X86_KERNEL(convert::yuv8_to_planes_avx2))},
        {&convert::kRgb10Layout,
         scalar<PeakKernel>(convert::rgb10_to_peaks).with(IsaLevel::Avx2, VL_X86_KERNEL(convert::rgb10_to_peaks_avx2)),
         scalar<PlaneKernel>(convert::rgb10_to_planes)
             .with(IsaLevel::Avx2, VL_X86_KERNEL(convert::rgb10_to_planes_avx2))},
        {&convert::kRgb12Layout,
         scalar<PeakKernel>(convert::rgb12_to_peaks).with(IsaLevel::Avx2, VL_X86_KERNEL(convert::rgb12_to_peaks_avx2)),
         scalar<PlaneKernel>(convert::rgb12_to_planes)
             .with(IsaLevel::Avx2, VL_X86_KERNEL(convert::rgb12_to_planes_avx2))},
    };
    for (const LayoutKernels &k : kernels)
        if (k.layout == &layout) return &k;
    return nullptr;
}

}  // namespace

const convert::KernelSlots<PeakKernel> *peak_kernels(const convert::PackedLayout &layout) {
    const LayoutKernels *k = layout_kernels(layout);
    return k != nullptr ? &k->peaks : nullptr;
}

const convert::KernelSlots<PlaneKernel> *plane_kernels(const convert::PackedLayout &layout) {
    const LayoutKernels *k = layout_kernels(layout);
    return k != nullptr ? &k->planes : nullptr;
}

FrameLight measure_frame(const convert::Converter &decoder, const convert::PackedFrame &frame,
                         const convert::ConvertOptions &options, const LightModel &model) {
    const PeakReducer reduce_peaks = peak_reducers().selected();
    const PlaneReducer reduce_planes = plane_reducers().selected();
    const RgbReducer reduce_rgb = rgb_reducers().selected();
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    double total = 0.0;
    float max = 0.0f;
    LineSums sums{};
    read_frame(decoder, frame, options, model.transfer, [&](const Chunk &c) {
        // A chunk starting at pixel 0 opens a new line, so the previous line's sums, already
        // totalled below, are cleared.
        if (c.first == 0) sums = LineSums{};
        switch (c.kind) {
            case Chunk::Kind::Peaks:
                reduce_peaks(c.floats, c.pixels, c.first, model, sums);
                break;
            case Chunk::Kind::Planes:
                reduce_planes(c.plane(0), c.plane(1), c.plane(2), c.pixels, c.first, model, sums);
                break;
            case Chunk::Kind::Rgb:
                reduce_rgb(c.floats, c.pixels, c.first, model, sums);
                break;
        }
        // The chunk that ends a line closes it: the float line total joins the double frame total.
        // With width 1920, chunks start at 0 and 960, and the second closes the line.
        if (c.first + c.pixels == width) {
            total += static_cast<double>(line_total(sums));
            max = larger(sums.max, max);
        }
    });
    // If width or height is 0, count is 0 and both results become 0 instead of a division by zero.
    const double count = static_cast<double>(width) * static_cast<double>(frame.size.height);
    // For PQ and SDR, max is a signal, converted here by the double-precision function; for HLG it
    // is already light.
    const double largest =
        model.transfer == Transfer::Hlg ? static_cast<double>(max) : achromatic_light(model.transfer, max);
    return {count > 0.0 ? largest : 0.0, count > 0.0 ? total / count : 0.0};
}

void light_map(const convert::Converter &decoder, const convert::PackedFrame &frame,
               const convert::ConvertOptions &options, const LightModel &model, float *light) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    read_frame(decoder, frame, options, model.transfer, [&](const Chunk &c) {
        float *out = light + c.line * width + c.first;
        for (std::size_t j = 0; j < c.pixels; ++j) {
            switch (c.kind) {
                case Chunk::Kind::Peaks:
                    // Peaks only arrive for PQ and SDR, where the largest component's light is the
                    // pixel's light.
                    out[j] = piece_value(model.signal, c.floats[j]);
                    break;
                case Chunk::Kind::Planes:
                    out[j] = pixel_light(model, c.plane(0)[j], c.plane(1)[j], c.plane(2)[j]);
                    break;
                case Chunk::Kind::Rgb:
                    out[j] = pixel_light(model, c.floats[3 * j], c.floats[3 * j + 1], c.floats[3 * j + 2]);
                    break;
            }
        }
    });
}

}  // namespace vidlane::measure
