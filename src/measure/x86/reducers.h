#pragma once

// The faster reducers of light.h, by instruction-set level (x86 only). Each
// gives the scalar reducer's sums to the bit (tests/cpp/measure).

#include <cstddef>

#include "convert/isa.h"
#include "measure/light.h"

namespace vidlane::measure {

#if VL_X86
void reduce_peaks_avx2(const float *peaks, std::size_t pixels, std::size_t first, const LightModel &model,
                       LineSums &sums);
void reduce_planes_avx2(const float *r, const float *g, const float *b, std::size_t pixels, std::size_t first,
                        const LightModel &model, LineSums &sums);
void reduce_rgb_avx2(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model, LineSums &sums);
#endif

}  // namespace vidlane::measure
