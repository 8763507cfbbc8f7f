#pragma once

// The YCbCr packers' codes of integer samples estimated in one step.
//
// With c the code of each channel, the value that a code truncates (the
// luma's, or a pair's Cb or Cr) would be, in real numbers,
//     factor_r·c_r + factor_g·c_g + factor_b·c_b + offset
// for luma (the offset takes in the input's black); for chroma the same of
// the pair's sums c_left + c_right, with factors and an offset of their
// own. An estimate is that plus a margin (in the offset),
// in single precision (fused multiply-adds, or products and sums at levels
// without FMA). Where the scalar steps' value and the real value differ by
// at most e_s, and the estimate and its real value by at most e_e, with
// e_s + e_e below the margin, an estimate lying at least twice the margin
// above an integer m and below m + 1 means that the scalar steps' value
// lies strictly between m and m + 1 too: both truncate to m. The kernels
// take the scalar steps for a block where an estimate does not lie so.
//
// Each format's margin states its bounds (2vuy: yuv8_common.h; v210:
// below); tests/cpp/convert/test_pack_estimates.cpp measures the
// differences over many samples of every range and matrix.

#include "convert/colour.h"
#include "convert/layout.h"
#include "convert/yuv10.h"

namespace vidlane::convert::simd {

struct Estimate {
    float r, g, b, offset;
};

struct PackEstimates {
    Estimate luma, cb, cr;
    float margin;
};

// The estimates of a packer with this matrix and these quantisers, for
// samples of this input range.
inline PackEstimates pack_estimates(const ForwardMatrix &m, const Quantiser &luma, const Quantiser &chroma,
                                    const CodeRange &input, float margin) {
    const double d = input.scale(), black = input.black;
    // a code's value per unit of c: the output scale times the channel's
    // coefficient over the input scale (for chroma over twice that: the mean
    // of a pair's sums, `per` codes each), less the black codes' value
    auto estimate = [d, black, margin](const Quantiser &q, double r, double g, double b, double per) {
        const double f = q.scale / (per * d);
        const double offset = static_cast<double>(q.shift) * q.scale + q.offset + 0.5 + margin;
        return Estimate{static_cast<float>(f * r), static_cast<float>(f * g), static_cast<float>(f * b),
                        static_cast<float>(offset - per * black * f * (r + g + b))};
    };
    return {estimate(luma, m.kr, m.kg, m.kb, 1.0), estimate(chroma, -m.a, -m.b, 0.5, 2.0),
            estimate(chroma, 0.5, -m.c, -m.d, 2.0), margin};
}

// v210 from uint16 samples, margin 1e-3. The scalar steps stay within
// 5.5e-4 of the real value: the relative errors of their normalisation,
// matrix and mean (2^-24 a step, at most 4e-7 in all, of values up to
// 1.1 for narrow-range samples) scaled by at most 1023, and three roundings
// of values below 1024 (3.1e-5 each). The estimate stays within 2.8e-4:
// three roundings of values below 1200 (6.1e-5 each), and its factors' and
// offset's own.
inline PackEstimates v210_pack_estimates(const ConvertOptions &options) {
    const V210Encoding e = v210_encoding(options);
    return pack_estimates(e.matrix, e.luma, e.chroma, kBits16.pick(options.input_narrow_range), 1e-3f);
}

}  // namespace vidlane::convert::simd
