#pragma once

// Array arguments at the Python boundary, for the bindings of every unit.
//
// PackedBytes is the argument type of packed frame bytes (the converters'
// packed input, the output's set_frame_data). It takes them as users hold
// them:
//
// - a numpy array, anything else that numpy knows as an array (it has
//   __array__, like a numpy scalar), or an object without the buffer protocol
//   (a list) becomes a uint8 numpy array by numpy's forced cast, element by
//   element, as every array argument does: a uint16 array gives one byte per
//   element, with its shape;
// - any other object with the buffer protocol (bytes, bytearray, memoryview,
//   array.array, mmap, a captured frame's data) is taken as its raw bytes: a
//   one-dimensional uint8 array of all its bytes, in C order, viewed in place
//   (copied first only when the buffer is not one contiguous block).
//
// An argument that converts neither way is refused with the binding's usual
// TypeError for incompatible arguments.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace vidlane {

// The array itself when its elements are C-contiguous and aligned, otherwise
// a C-ordered copy (strided and reversed views).
inline pybind11::array c_order(const pybind11::array &a) {
    const int wanted = pybind11::array::c_style | pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_;
    if ((a.flags() & wanted) == wanted) return a;
    return a.attr("copy")();
}

class PackedBytes {
public:
    using Array = pybind11::array_t<std::uint8_t, pybind11::array::forcecast>;

    PackedBytes() = default;
    explicit PackedBytes(Array array) : array_(std::move(array)) {}

    // The array's dimensions (1 for raw bytes) and bytes (its elements).
    std::size_t ndim() const { return static_cast<std::size_t>(array_.ndim()); }
    std::uint64_t size() const { return static_cast<std::uint64_t>(array_.size()); }

    // The bytes in C order, for reading once the sizes are checked; a
    // non-contiguous array is copied then, and the copy lives as long as this
    // object.
    const std::uint8_t *c_order_data() {
        array_ = Array::ensure(c_order(array_));
        return array_.data();
    }

    const Array &array() const { return array_; }

private:
    Array array_;
};

}  // namespace vidlane

namespace pybind11::detail {

template <>
struct type_caster<vidlane::PackedBytes> {
    using Array = vidlane::PackedBytes::Array;
    PYBIND11_TYPE_CASTER(vidlane::PackedBytes, const_name(PYBIND11_BUFFER_TYPE_HINT " | ") + make_caster<Array>::name);

    bool load(handle src, bool convert) {
        if (!isinstance<array>(src) && PyObject_CheckBuffer(src.ptr()) && !hasattr(src, "__array__")) {
            return load_raw(src);
        }
        make_caster<Array> numpy;
        if (!numpy.load(src, convert)) return false;
        value = vidlane::PackedBytes(cast_op<Array &&>(std::move(numpy)));
        return true;
    }

private:
    // A 1-D uint8 view of the buffer's bytes; the view's base keeps them.
    bool load_raw(handle src) {
        object contiguous = reinterpret_steal<object>(PyMemoryView_GetContiguous(src.ptr(), PyBUF_READ, 'C'));
        if (!contiguous) {
            PyErr_Clear();
            return false;
        }
        const Py_buffer *view = PyMemoryView_GET_BUFFER(contiguous.ptr());
        value = vidlane::PackedBytes(
            Array(static_cast<ssize_t>(view->len), static_cast<const std::uint8_t *>(view->buf), contiguous));
        return true;
    }
};

}  // namespace pybind11::detail
