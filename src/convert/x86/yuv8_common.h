#pragma once

// The constants of the vectorised 2vuy kernels (yuv8.inc), in plain C++:
// taken from the scalar arithmetic of colour.h and yuv8.cpp, with exact
// replacements for its divisions by constants.

#include <cstddef>
#include <cstdint>

#include "convert/colour.h"
#include "convert/layout.h"
#include "convert/x86/estimates.h"
#include "convert/x86/split_reciprocal.h"

namespace vidlane::convert::yuv8 {

using simd::split_reciprocal;
using simd::SplitReciprocal;

using simd::kDoubleSplitBits;
using simd::kFloatSplitBits;
using simd::uint16_normalisation;
using simd::Uint16Normalisation;
using simd::uint8_normalisation;
using simd::Uint8Normalisation;

// What the 2vuy packers apply after the input normalisation: the matrix and
// the quantisers, as the scalar packer builds them. The packers' luma
// quantiser has no shift (0.0, which changes no result) and their full-range
// chroma quantiser none either; the narrow rows add their offsets.
struct PackConstants {
    ForwardMatrix matrix;
    Quantiser luma, chroma;
};

inline PackConstants pack_constants(const ConvertOptions &options) {
    const CodeRange &range = kBits8.pick(options.output_narrow_range);
    return {colour_matrix(options.matrix).forward, luma_quantiser(range, range.black, range.white),
            chroma_quantiser(range, options.output_narrow_range, range.black, range.black + range.chroma_scale)};
}

// The packers' codes of integer samples estimated in one step
// (estimates.h), margin 5e-4. The scalar steps stay within 2.2e-4 of the
// real value: the relative errors of their normalisation, matrix and mean
// (2^-24 a step, at most 4e-7 in all) scaled by at most 255, and three
// roundings of values below 512 (1.5e-5 each). The estimate stays within
// 1.1e-4 of its real value: three roundings of values below 512, and its
// factors' and offset's own.
inline simd::PackEstimates pack_estimates(const ConvertOptions &options, const CodeRange &input) {
    const PackConstants k = pack_constants(options);
    return simd::pack_estimates(k.matrix, k.luma, k.chroma, input, 5e-4f);
}

// What the 2vuy decoders apply, in double precision: the dequantisers as
// split reciprocals of their scales, the derived inverse matrix, and the
// uint16 output encoder.
struct DecodeConstants {
    int luma_black;
    SplitReciprocal<double> luma;
    int chroma_neutral;
    SplitReciprocal<double> chroma;
    DerivedInverse inverse;
};

inline DecodeConstants decode_constants(const ConvertOptions &options) {
    const CodeRange &range = kBits8.pick(options.input_narrow_range);
    const ColourMatrix &matrix = colour_matrix(options.matrix);
    return {range.black, split_reciprocal<double>(range.scale(), kDoubleSplitBits), range.neutral,
            split_reciprocal<double>(range.chroma_scale, kDoubleSplitBits), derive_inverse(matrix.kr, matrix.kb)};
}

}  // namespace vidlane::convert::yuv8
