#pragma once

// Light levels of a packed frame: the largest and the mean over its pixels
// of max(R, G, B) in cd/m², the display light of each pixel's brightest
// component (the content light level measures of CTA-861.3).
//
// A frame is read once, line by line in chunks of kChunkPixels, through the
// converters' own arithmetic (their kernels, dispatched by instruction-set
// level, so the same values to the bit as yuv10_to_rgb_float and its kin)
// into a small buffer that stays in the first-level cache; a reducer turns
// each chunk into light and folds it into the frame's sums.
//   PQ, SDR  The transfer functions are monotonic, so the brightest
//            component's light is the light of the largest component: a
//            frame goes through its layout's peak kernel (yuv10_to_peaks and
//            its kin: each pixel's largest R'G'B' component, one float a
//            pixel).
//   HLG      The OOTF scales each component by a power of the scene
//            luminance, which takes all three: a frame goes through its
//            layout's plane kernel (R', G' and B' in three planes).
// Every measured layout (v210, 2vuy, R10l, R12L) has both; the interleaved
// R'G'B' of a float decoder, which the reducers also take, serves a layout
// without them.
//
// Display light from the non-linear signal, per transfer function:
//   PQ   SMPTE ST 2084: absolute, up to 10000 cd/m².
//   HLG  ITU-R BT.2100 on its reference display: nominal peak 1000 cd/m²,
//        black 0, system gamma 1.2; the OOTF scales each scene-linear
//        component by 1000·Ys^0.2, Ys the luminance of the scene-linear
//        components with the luma weights of the frame's matrix.
//   SDR  ITU-R BT.1886 on a 100 cd/m² display with black 0: 100·V^2.4.
// Signals are clamped to 0..1 first (below black is black, above white is
// white; ST 2084 and BT.2100 define nothing outside).
//
// The light of each pixel is computed in single precision from polynomials,
// with no table reads and no per-pixel transcendental function: the signal
// range is cut into kSegments equal pieces and each piece of the transfer
// function (PQ, SDR: the light; HLG: the inverse OETF) is the polynomial of
// degree kDegree through it at the Chebyshev-Lobatto points of the piece
// (the ends included, so black is exactly 0 and the pieces join). HLG's
// Ys^0.2 is 2^(0.2·log2 Ys) with log2 and 2^x on the mantissa and the
// fraction by the same kind of polynomial. The largest light of a PQ or SDR
// frame is the published function in double precision of the largest
// component of any pixel (exact); the mean, and everything of HLG, carry the
// polynomials' error: below 3·10^-4 of the light plus 10^-3 cd/m², and from
// 1 cd/m² up below a tenth of the change of light that one 10-bit code step
// makes (tests/cpp/measure checks both at two million signal levels).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "convert/converters.h"
#include "convert/layout.h"
#include "core/enums.h"

namespace vidlane::measure {

enum class Transfer { Pq, Hlg, Sdr };

// The transfer function of an EOTF code, or false for one without a
// reference display here (HDR_Traditional, unknown values).
bool transfer_of(DeckLink::Eotf eotf, Transfer &transfer);

// The reference displays and signal constants, exactly.
inline constexpr double kHlgPeak = 1000.0;  // cd/m², BT.2100 nominal peak
inline constexpr double kHlgGamma = 1.2;    // BT.2100 system gamma at 1000 cd/m²
inline constexpr double kSdrWhite = 100.0;  // cd/m², BT.1886 reference white
inline constexpr double kSdrGamma = 2.4;    // BT.1886 exponent
inline constexpr double kPqPeak = 10000.0;  // cd/m²

// The transfer functions in double precision, as published: normalised
// signal (clamped to 0..1) to light (PQ, SDR: cd/m²; HLG: scene-linear 0..1).
double pq_eotf(double signal);
double hlg_inverse_oetf(double signal);
double sdr_eotf(double signal);
// The HLG OOTF's factor on a scene-linear component, given the scene
// luminance Ys: kHlgPeak · Ys^(gamma − 1).
double hlg_ootf_gain(double scene_luminance);
// The light of a signal whose three components are `signal`, by the
// published function: what the largest light of a PQ or SDR frame is.
double achromatic_light(Transfer transfer, double signal);

inline constexpr int kSegments = 8;
inline constexpr int kDegree = 4;

// A function of the signal 0..1 in kSegments pieces: on piece i (signals
// (i + t) / kSegments, t from 0 to 1) it is the sum of c[k][i]·t^k. Stored
// by power, so that one vector register holds that power's coefficient of
// every piece.
struct Pieces {
    alignas(32) float c[kDegree + 1][kSegments];
};

// A polynomial on 0..1: the sum of c[k]·x^k.
struct Polynomial {
    float c[kDegree + 1];
};

// What the reducers need to turn R'G'B' into light.
struct LightModel {
    Transfer transfer;
    // PQ and SDR: the light in cd/m²; HLG: the scene-linear light.
    Pieces signal;
    // HLG: log2(1 + u) and 2^f on 0..1, for Ys^0.2.
    Polynomial log2, exp2;
    float kr, kg, kb;  // luma weights of the matrix (HLG's Ys)

    LightModel(Transfer transfer, DeckLink::Gamut matrix);
};

// The signals' arithmetic, as every reducer computes it: the value of the
// pieces at a signal (clamped to 0..1, the result to at least 0), and the
// light of an HLG pixel from its scene-linear components.
float piece_value(const Pieces &pieces, float signal);
float hlg_display_light(const LightModel &model, float er, float eg, float eb);

// The light of one pixel from its normalised R'G'B': max(R, G, B) in cd/m².
float pixel_light(const LightModel &model, float r, float g, float b);

// The running sums of one line: pixel x of the line adds its light to
// sum[x % 8]. `max` is, for PQ and SDR, the largest component of any pixel
// (a signal; its light is computed exactly at the end) and for HLG the
// largest light. Reducers of every level sum in this order, so their
// results are the same to the bit.
struct LineSums {
    alignas(32) float sum[8];
    float max;
};

// Fold `pixels` pixels into `sums`, the first of them being pixel `first`
// of its line (a multiple of 8): from each pixel's largest component (PQ and
// SDR only), from R'G'B' in three planes (HLG only), or from interleaved
// R'G'B' (a float decoder's output).
using PeakReducer = void (*)(const float *peaks, std::size_t pixels, std::size_t first, const LightModel &model,
                             LineSums &sums);
using PlaneReducer = void (*)(const float *r, const float *g, const float *b, std::size_t pixels, std::size_t first,
                              const LightModel &model, LineSums &sums);
using RgbReducer = void (*)(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model,
                            LineSums &sums);

void reduce_peaks(const float *peaks, std::size_t pixels, std::size_t first, const LightModel &model, LineSums &sums);
void reduce_planes(const float *r, const float *g, const float *b, std::size_t pixels, std::size_t first,
                   const LightModel &model, LineSums &sums);
void reduce_rgb(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model, LineSums &sums);

// The reducers by instruction-set level (scalar, and faster ones).
const convert::KernelSlots<PeakReducer> &peak_reducers();
const convert::KernelSlots<PlaneReducer> &plane_reducers();
const convert::KernelSlots<RgbReducer> &rgb_reducers();

// A line's total: the eight sums added pairwise, in float.
float line_total(const LineSums &sums);

struct FrameLight {
    double max;   // cd/m²
    double mean;  // cd/m²
};

// The float decoder of a pixel format in the converter table, or null for
// one without (BGRA, values that are not members).
const convert::Converter *float_decoder(DeckLink::PixelFormat format);

// Each pixel's largest R'G'B' component from packed bytes, one float a
// pixel; and R', G' and B' in three planes.
using PeakKernel = void (*)(const convert::PackedFrame &frame, const convert::ConvertOptions &options, float *peaks);
using PlaneKernel = void (*)(const convert::PackedFrame &frame, const convert::ConvertOptions &options, float *r,
                             float *g, float *b);

// The kernels of a packed layout by level, or null for a layout without
// them (its float decoder serves).
const convert::KernelSlots<PeakKernel> *peak_kernels(const convert::PackedLayout &layout);
const convert::KernelSlots<PlaneKernel> *plane_kernels(const convert::PackedLayout &layout);

// The pixels of a chunk: a multiple of every packed group (6 v210, 8 R12L,
// 2 2vuy), of the v210 kernels' blocks of 48 and of 8 and of the 2vuy
// kernels' blocks of 16, and small enough that its floats stay in the
// first-level cache.
inline constexpr std::size_t kChunkPixels = 960;

// Hands each chunk of the frame's lines, as its own packed frame, to
// visit(line, first pixel, pixels, chunk).
template <typename Visit>
void for_each_chunk(const convert::PackedLayout &layout, const convert::PackedFrame &frame, Visit &&visit) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    for (std::size_t l = 0; l < static_cast<std::size_t>(frame.size.height); ++l) {
        for (std::size_t first = 0; first < width; first += kChunkPixels) {
            const std::size_t pixels = std::min(kChunkPixels, width - first);
            const auto count = static_cast<std::int32_t>(pixels);
            const convert::PackedFrame chunk{frame.line(l) + layout.line_bytes(static_cast<std::int32_t>(first)),
                                             static_cast<std::size_t>(layout.line_bytes(count)),
                                             {count, 1}};
            visit(l, first, pixels, chunk);
        }
    }
}

// A chunk of a frame as floats in a small buffer: its pixels' largest
// components (peaks), their R'G'B' in three planes kChunkPixels apart, or
// their interleaved R'G'B' (a float decoder's output).
struct Chunk {
    enum class Kind { Peaks, Planes, Rgb };
    Kind kind;
    const float *floats;
    std::size_t line, first, pixels;

    const float *plane(int c) const { return floats + static_cast<std::size_t>(c) * kChunkPixels; }
};

// Reads a frame chunk by chunk through the cheapest kernels its layout has
// for the transfer function, and hands each chunk to visit(chunk): how
// measure_frame and light_map read a frame.
template <typename Visit>
void read_frame(const convert::Converter &decoder, const convert::PackedFrame &frame,
                const convert::ConvertOptions &options, Transfer transfer, Visit &&visit) {
    std::vector<float> buffer(kChunkPixels * 3);
    float *floats = buffer.data();
    const auto read = [&](Chunk::Kind kind, auto &&kernel) {
        for_each_chunk(*decoder.layout, frame,
                       [&](std::size_t l, std::size_t first, std::size_t pixels, const convert::PackedFrame &chunk) {
                           kernel(chunk);
                           visit(Chunk{kind, floats, l, first, pixels});
                       });
    };
    const convert::KernelSlots<PeakKernel> *peaks = peak_kernels(*decoder.layout);
    const convert::KernelSlots<PlaneKernel> *planes = plane_kernels(*decoder.layout);
    if (transfer != Transfer::Hlg && peaks != nullptr) {
        const PeakKernel kernel = peaks->selected();
        read(Chunk::Kind::Peaks, [&](const convert::PackedFrame &chunk) { kernel(chunk, options, floats); });
    } else if (transfer == Transfer::Hlg && planes != nullptr) {
        const PlaneKernel kernel = planes->selected();
        read(Chunk::Kind::Planes, [&](const convert::PackedFrame &chunk) {
            kernel(chunk, options, floats, floats + kChunkPixels, floats + 2 * kChunkPixels);
        });
    } else {
        const auto decode = std::get<convert::KernelSlots<convert::DecodeKernel<float>>>(decoder.kernels).selected();
        read(Chunk::Kind::Rgb, [&](const convert::PackedFrame &chunk) { decode(chunk, options, floats); });
    }
}

// A packed frame's light. `frame` is checked by the caller (layout.h):
// height lines of at least the layout's line, row_bytes apart.
FrameLight measure_frame(const convert::Converter &decoder, const convert::PackedFrame &frame,
                         const convert::ConvertOptions &options, const LightModel &model);

// The light of every pixel, into `light` (height × width floats, C order).
void light_map(const convert::Converter &decoder, const convert::PackedFrame &frame,
               const convert::ConvertOptions &options, const LightModel &model, float *light);

}  // namespace vidlane::measure
