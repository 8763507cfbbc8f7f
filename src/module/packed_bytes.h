#pragma once

// PackedBytes is the argument type of packed frame bytes (the converters'
// packed input, the output's set_frame_data). It is an array argument of
// uint8 (array_argument.h), with one addition: raw bytes. The same data
// means the same thing in every container:
//
// - a one-dimensional buffer of bytes (bytes, bytearray, mmap, a memoryview
//   or array.array of format 'B', 'b' or 'c', a captured frame's data) is
//   taken as its bytes, viewed in place (copied, when it is strided, only
//   after the size checks);
// - every other argument is an array: numpy arrays, and every other buffer
//   (a memoryview or array.array of 16- or 32-bit words, a two-dimensional
//   memoryview) are cast to uint8 element by element and keep their shape,
//   so that a two-dimensional one is refused as a numpy array would be.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "module/array_argument.h"

namespace vidlane {

class PackedBytes : public ArrayArgument<std::uint8_t> {
public:
    bool load(pybind11::handle source, bool convert);

private:
    // True when `source` is raw bytes, now taken.
    bool load_raw_bytes(pybind11::handle source);
};

}  // namespace vidlane

namespace pybind11::detail {

template <>
struct type_caster<vidlane::PackedBytes> {
    PYBIND11_TYPE_CASTER(vidlane::PackedBytes,
                         const_name(PYBIND11_BUFFER_TYPE_HINT " | ") + make_caster<ArrayLike<std::uint8_t>>::name);

    bool load(handle src, bool convert) { return value.load(src, convert); }
};

}  // namespace pybind11::detail
