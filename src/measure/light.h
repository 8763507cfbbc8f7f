#pragma once

// Light levels of a packed frame: the largest and the mean over its pixels
// of max(R, G, B) in cd/m², the display light of each pixel's brightest
// component (the content light level measures of CTA-861.3).
//
// A frame is read once, line by line in chunks of kChunkPixels: the
// converters' own float decoder of its pixel format (the dispatched kernel of
// the converter table, so the same arithmetic to the bit as
// yuv10_to_rgb_float and its kin) turns a chunk into normalised R'G'B' in a
// small buffer that stays in the first-level cache, and a reducer turns that
// into light and folds it into the frame's sums.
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
// The transfer functions are evaluated through tables with linear
// interpolation. PQ and SDR take max(R', G', B') first: the functions are
// monotonic, so the largest component's light is the light of the largest
// component. Tables of 4096 intervals keep the error of the light below a
// hundredth of the change of light that one 10-bit code step makes at any
// level (tests/cpp/measure).

#include <array>
#include <cstddef>
#include <cstdint>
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

inline constexpr int kSignalIntervals = 4096;
// The HLG gain table: 128 intervals an octave from 2^-32 to 1; a luminance
// below 2^-32 has gain 0 (its light is below 1e-7 cd/m²).
inline constexpr int kGainOctaves = 32;
inline constexpr int kGainStepsPerOctave = 128;
inline constexpr int kGainIntervals = kGainOctaves * kGainStepsPerOctave;
inline constexpr std::uint32_t kGainBaseBits = 0x2F800000u;  // the float 2^-32

// One interval of a table: the function at its start, and the difference
// to the next entry (in float, so value + 1·slope is the next entry).
struct Segment {
    float value, slope;
};

// What the reducers need to turn R'G'B' into light.
struct LightModel {
    Transfer transfer;
    // PQ and SDR: cd/m² at signal i / kSignalIntervals; HLG: scene-linear.
    // One more segment than intervals, so that a signal of 1.0 reads one.
    std::vector<Segment> signal;
    // HLG: kHlgPeak · Ys^0.2 at the luminance whose float bits are
    // kGainBaseBits + (i << 16); empty for PQ and SDR.
    std::vector<Segment> gain;
    float kr, kg, kb;  // luma weights of the matrix (HLG's Ys)

    LightModel(Transfer transfer, DeckLink::Gamut matrix);
};

// Table lookups with linear interpolation, as every reducer computes them.
float interpolate_signal(const LightModel &model, float signal);
float hlg_gain(const LightModel &model, float scene_luminance);

// The light of one pixel from its normalised R'G'B': max(R, G, B) in cd/m².
float pixel_light(const LightModel &model, float r, float g, float b);

// The running sums of one line: pixel x of the line adds its light to
// sum[x % 8]; max is the largest light. Reducers of every level sum in this
// order, so their results are the same to the bit.
struct LineSums {
    alignas(32) float sum[8];
    float max;
};

// Folds `pixels` pixels of interleaved R'G'B' (the decoder's output) into
// `sums`, the first of them being pixel `first` of its line (a multiple of 8).
using Reducer = void (*)(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model,
                         LineSums &sums);

void reduce_light(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model, LineSums &sums);

// The reducers by instruction-set level (scalar, and faster ones).
const convert::KernelSlots<Reducer> &reducers();

// A line's total: the eight sums added pairwise, in float.
float line_total(const LineSums &sums);

struct FrameLight {
    double max;   // cd/m²
    double mean;  // cd/m²
};

// The float decoder of a pixel format in the converter table, or null for
// one without (BGRA, values that are not members).
const convert::Converter *float_decoder(DeckLink::PixelFormat format);

// The pixels of a chunk: a multiple of every packed group (6 v210, 8 R12L,
// 2 2vuy) and of 8, and small enough that its floats stay in the L1 cache.
inline constexpr std::size_t kChunkPixels = 960;

// A packed frame's light. `frame` is checked by the caller (layout.h):
// height lines of at least the layout's line, row_bytes apart.
FrameLight measure_frame(const convert::Converter &decoder, const convert::PackedFrame &frame,
                         const convert::ConvertOptions &options, const LightModel &model);

// The light of every pixel, into `light` (height × width floats, C order).
void light_map(const convert::Converter &decoder, const convert::PackedFrame &frame,
               const convert::ConvertOptions &options, const LightModel &model, float *light);

}  // namespace vidlane::measure
