#pragma once

// Colour arithmetic shared by the pixel-format converters: code-value ranges,
// colour matrices, normalisation, quantisation and clamps.
//
// Every float expression here is written in the order the converters must
// evaluate it; the unit is compiled without contraction into fused
// multiply-adds, so the single-precision results are the same on every CPU.

#include <cstdint>

#include "core/enums.h"

namespace vidlane::convert {

// ---------------------------------------------------------------------------
// Code-value ranges

// One row of the range table: where 0.0 and 1.0 of a normalised value land.
struct CodeRange {
    int black;         // code of 0.0 (Y or R, G, B)
    int white;         // code of 1.0
    int neutral;       // chroma code of a zero colour difference (0: no chroma)
    int chroma_scale;  // chroma codes per 1.0 of colour difference (0: no chroma)

    constexpr int scale() const { return white - black; }
};

// The narrow (video) and full rows of one bit depth.
struct CodeRanges {
    int bits;
    CodeRange narrow;
    CodeRange full;

    constexpr int max_code() const { return (1 << bits) - 1; }
    constexpr const CodeRange &pick(bool narrow_range) const { return narrow_range ? narrow : full; }
};

inline constexpr CodeRanges kBits8{8, {16, 235, 128, 224}, {0, 255, 128, 255}};
inline constexpr CodeRanges kBits10{10, {64, 940, 512, 896}, {0, 1023, 512, 1023}};
inline constexpr CodeRanges kBits12{12, {256, 3760, 0, 0}, {0, 4095, 0, 0}};
inline constexpr CodeRanges kBits16{16, {4096, 60160, 0, 0}, {0, 65535, 0, 0}};

// ---------------------------------------------------------------------------
// Colour matrices

// RGB to YCbCr: Y = Kr·R + Kg·G + Kb·B, Cb = −a·R − b·G + 0.5·B,
// Cr = 0.5·R − c·G − d·B.
struct ForwardMatrix {
    float kr, kg, kb;
    float a, b;
    float c, d;
};

// YCbCr to RGB as stored: R = Y + e·Cr, G = Y − f·Cb − g·Cr, B = Y + h·Cb.
struct StoredInverse {
    float e, f, g, h;
};

// YCbCr to RGB derived in double precision from the luma weights:
// r = cr_to_r·Cr, b = cb_to_b·Cb, g = −cb_to_g·Cb − cr_to_g·Cr.
struct DerivedInverse {
    double cr_to_r, cb_to_b, cb_to_g, cr_to_g;
};

struct ColourMatrix {
    ForwardMatrix forward;
    StoredInverse inverse;
    double kr, kb;  // luma weights for the derived inverse
};

// The coefficient set of a matrix selector: Rec601 (0) and Rec2020 (2) pick
// their own, every other value picks Rec.709.
const ColourMatrix &colour_matrix(DeckLink::Gamut matrix);

DerivedInverse derive_inverse(double kr, double kb);

struct YCbCr {
    float y, cb, cr;
};

inline YCbCr to_ycbcr(const ForwardMatrix &m, float r, float g, float b) {
    return {(m.kr * r + m.kg * g) + m.kb * b,  //
            (-m.a * r - m.b * g) + 0.5f * b,   //
            (0.5f * r - m.c * g) - m.d * b};
}

struct Rgb {
    float r, g, b;
};

inline Rgb to_rgb(const StoredInverse &m, float y, float cb, float cr) {
    return {m.e * cr + y, (y - m.f * cb) - m.g * cr, m.h * cb + y};
}

// The largest of a pixel's R', G' and B', as the peak kernels' vector
// instructions take it: max(max(r, g), b), each max being its second value
// unless the first is greater.
template <typename T>
inline T max_of_three(T r, T g, T b) {
    const T rg = r > g ? r : g;
    return rg > b ? rg : b;
}

// ---------------------------------------------------------------------------
// Normalisation of input samples

// Integer samples: (code − black) / scale in single precision, the integer
// subtraction first. Nothing is clamped.
template <typename Sample>
class Normaliser {
public:
    Normaliser(const CodeRange &range) : black_(range.black), scale_(static_cast<float>(range.scale())) {}
    float operator()(Sample v) const { return static_cast<float>(static_cast<int>(v) - black_) / scale_; }

private:
    int black_;
    float scale_;
};

// Float samples are normalised values already.
template <>
class Normaliser<float> {
public:
    Normaliser() = default;
    float operator()(float v) const { return v; }
};

// The normaliser of a sample type for an input range (ignored for floats).
template <typename Sample>
Normaliser<Sample> input_normaliser(bool narrow_range);
template <>
inline Normaliser<std::uint8_t> input_normaliser<std::uint8_t>(bool narrow_range) {
    return Normaliser<std::uint8_t>(kBits8.pick(narrow_range));
}
template <>
inline Normaliser<std::uint16_t> input_normaliser<std::uint16_t>(bool narrow_range) {
    return Normaliser<std::uint16_t>(kBits16.pick(narrow_range));
}
template <>
inline Normaliser<float> input_normaliser<float>(bool) {
    return Normaliser<float>();
}

// ---------------------------------------------------------------------------
// Quantisation

// Truncates toward zero, then clamps to lo..hi (lo >= 0). The clamp is done
// in the float domain, which gives the same codes for finite values and
// defined ones for the rest: NaN and −inf give lo, +inf gives hi, and values
// beyond the int range give the nearer bound.
inline int truncate_clamped(float q, int lo, int hi) {
    if (!(q > static_cast<float>(lo))) return lo;
    if (q >= static_cast<float>(hi)) return hi;
    return static_cast<int>(q);
}

// A normalised value to a code: ((v + shift)·scale + offset) + 0.5,
// truncated and clamped. Luma and RGB use shift 0 and offset black; narrow
// chroma uses shift 0.5 and offset black, full chroma shift 0 and offset
// neutral.
struct Quantiser {
    float shift, scale, offset;
    int lo, hi;

    int operator()(float v) const { return truncate_clamped(((v + shift) * scale + offset) + 0.5f, lo, hi); }
};

inline Quantiser luma_quantiser(const CodeRange &range, int lo, int hi) {
    return {0.0f, static_cast<float>(range.scale()), static_cast<float>(range.black), lo, hi};
}

inline Quantiser chroma_quantiser(const CodeRange &range, bool narrow_range, int lo, int hi) {
    return narrow_range
               ? Quantiser{0.5f, static_cast<float>(range.chroma_scale), static_cast<float>(range.black), lo, hi}
               : Quantiser{0.0f, static_cast<float>(range.chroma_scale), static_cast<float>(range.neutral), lo, hi};
}

// A code back to its normalised value, (code − offset) / scale in the
// precision F, the integer subtraction first. No clamping.
template <typename F>
struct Dequantiser {
    int offset;
    F scale;

    F operator()(int code) const { return static_cast<F>(code - offset) / scale; }
};

template <typename F>
Dequantiser<F> luma_dequantiser(const CodeRange &range) {
    return {range.black, static_cast<F>(range.scale())};
}

template <typename F>
Dequantiser<F> chroma_dequantiser(const CodeRange &range) {
    return {range.neutral, static_cast<F>(range.chroma_scale)};
}

// Limits a uint16 output value to at most 65535, then to at least 0, and
// truncates toward zero; no 0.5 is added. NaN gives 0.
template <typename F>
std::uint16_t limit_uint16(F v) {
    if (v >= F(65535)) return 65535;
    if (!(v > F(0))) return 0;
    return static_cast<std::uint16_t>(v);
}

// A normalised value to a uint16 output code: x·scale + black of the 16-bit
// range, limited to 0..65535 and truncated.
template <typename F>
struct Uint16Encoder {
    F scale, black;

    explicit Uint16Encoder(bool narrow_range)
        : scale(static_cast<F>(kBits16.pick(narrow_range).scale())),
          black(static_cast<F>(kBits16.pick(narrow_range).black)) {}
    std::uint16_t operator()(F x) const { return limit_uint16(x * scale + black); }
};

// ---------------------------------------------------------------------------
// 4:2:2 encoding: two horizontally adjacent pixels share one Cb and one Cr.

// A pixel after the matrix: its quantised luma and unquantised colour
// differences.
struct EncodedPixel {
    int y;
    float cb, cr;
};

struct PairCodes {
    int y0, y1, cb, cr;
};

template <typename Sample>
class YuvEncoder {
public:
    YuvEncoder(const ForwardMatrix &matrix, Normaliser<Sample> normalise, Quantiser luma, Quantiser chroma,
               int fill_luma)
        : matrix_(matrix), normalise_(normalise), luma_(luma), chroma_(chroma), fill_luma_(fill_luma) {}

    EncodedPixel pixel(const Sample *rgb) const {
        const YCbCr c = to_ycbcr(matrix_, normalise_(rgb[0]), normalise_(rgb[1]), normalise_(rgb[2]));
        return {luma_(c.y), c.cb, c.cr};
    }

    // The pixel that completes a pair or a group past the width.
    EncodedPixel fill() const { return {fill_luma_, 0.0f, 0.0f}; }

    // The pair's chroma is the mean of its two colour differences, taken
    // before quantisation.
    PairCodes pair(const EncodedPixel &left, const EncodedPixel &right) const {
        return {left.y, right.y, chroma_((left.cb + right.cb) * 0.5f), chroma_((left.cr + right.cr) * 0.5f)};
    }

private:
    ForwardMatrix matrix_;
    Normaliser<Sample> normalise_;
    Quantiser luma_, chroma_;
    int fill_luma_;
};

}  // namespace vidlane::convert
