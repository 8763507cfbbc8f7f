#pragma once

// Per-code tables of the R10l and R12L decoders' arithmetic, for the faster
// kernels: the value each 10- or 12-bit code decodes to, for one set of
// range options. The scalar kernels compute every entry (rgb_tables.cpp), so
// a kernel that reads a table gives their results by construction. Each
// table is built at its first use and kept; uint16 values are held in 32
// bits, as vector gathers read them.

#include <cstdint>

#include "convert/layout.h"

namespace vidlane::convert::rgb_tables {

// 1024 entries: what rgb10_to_uint16 and rgb10_to_float give for each code.
const std::uint32_t *rgb10_uint16(const ConvertOptions &options);
const float *rgb10_float(const ConvertOptions &options);

// 4096 entries: what rgb12_to_uint16 and rgb12_to_float give for each code.
const std::uint32_t *rgb12_uint16(const ConvertOptions &options);
const float *rgb12_float(const ConvertOptions &options);

}  // namespace vidlane::convert::rgb_tables
