#pragma once

// Array arguments at the Python boundary, for the bindings of every unit.
//
// ArrayArgument<T> is the argument type of an array of element type T (the
// converters' RGB input; PackedBytes, packed_bytes.h, builds on it). It takes
// what numpy takes, with numpy's forced cast to T, and hands the elements to
// the core in C order. Reading a caller's array never lets go of the
// interpreter lock: numpy does so while it copies or casts more than a few
// hundred elements, and a daemon thread inside such a call when the
// interpreter exits is ended right there, with our frames on its stack.
// So:
//
// - an array of element type T that is C-contiguous and aligned is read in
//   place: no copy;
// - any other array of element type T (a strided, reversed or transposed
//   view, unaligned bytes) is copied here, element by element;
// - an array of another element type is cast by numpy (its rules, its
//   warnings) in pieces small enough that numpy keeps the lock;
// - anything else numpy knows as an array (a buffer such as a memoryview of
//   16-bit words or an array.array, an object with __array__, a numpy
//   scalar) is viewed as its numpy array, without a copy, and then taken as
//   above; a list, tuple or Python scalar is converted by numpy to an array
//   of T directly, element by element.
//
// The copy or cast is made when the core asks for the elements
// (c_order_data()), after the shape and size checks: a refused argument
// costs nothing. Only a cast that can fail on a value (from objects,
// strings, dates, records) is made while the argument is converted, so that
// such a failure refuses the argument with the binding's usual TypeError.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace vidlane {

class ArrayArgumentBase {
public:
    std::size_t ndim() const { return static_cast<std::size_t>(source_.ndim()); }
    const pybind11::ssize_t *shape() const { return source_.shape(); }
    std::uint64_t size() const { return static_cast<std::uint64_t>(source_.size()); }

protected:
    // Takes `source` for element type `type`, as the header says; false when
    // it cannot be taken (no Python error is left set).
    bool load(pybind11::handle source, bool convert, const pybind11::dtype &type);
    // Takes a one-dimensional view of a buffer's bytes.
    void take_bytes(pybind11::array bytes) { source_ = std::move(bytes); }
    // The elements in C order as `type`, copied or cast now if need be.
    const void *c_order(const pybind11::dtype &type);

private:
    // Both start as no array (pybind11's default array is an empty one).
    pybind11::array source_ = no_array();   // the caller's array, or numpy's view of it
    pybind11::array c_order_ = no_array();  // its elements in C order as the element type, once made

    static pybind11::array no_array() { return pybind11::reinterpret_steal<pybind11::array>(pybind11::handle()); }
};

template <typename T>
class ArrayArgument : public ArrayArgumentBase {
public:
    // The elements in C order; a copy lives as long as this object.
    const T *c_order_data() { return static_cast<const T *>(c_order(pybind11::dtype::of<T>())); }

    bool load(pybind11::handle source, bool convert) {
        return ArrayArgumentBase::load(source, convert, pybind11::dtype::of<T>());
    }
};

}  // namespace vidlane

namespace pybind11::detail {

// Any array-like, cast to T: the type of pybind11's own array argument.
template <typename T>
using ArrayLike = array_t<T, array::forcecast>;

template <typename T>
struct type_caster<vidlane::ArrayArgument<T>> {
    PYBIND11_TYPE_CASTER(vidlane::ArrayArgument<T>, make_caster<ArrayLike<T>>::name);

    bool load(handle src, bool convert) { return value.load(src, convert); }
};

}  // namespace pybind11::detail
