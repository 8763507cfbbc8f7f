#pragma once

// The light measurement's arithmetic with the memory out of the way, for
// bench_measure.py: the measurement of one band of a frame's lines, small
// enough to stay in the caches, run from C++ as many times as the frame has
// bands. Its time over a copy of the whole frame is the least "x copy" the
// measurement can reach on this CPU at its level, whatever the memory does.
// The band can also be read alone, through the kernels the measurement
// reads it with (the decoding to floats), without the light.

#include <pybind11/pybind11.h>

namespace vidlane::bench {

// LightBand(eotf, matrix, band, width, lines, pixel_format, narrow_range)
// with .run(times) and .read(times).
void bind_light_band(pybind11::module_ &m);

}  // namespace vidlane::bench
