#include "module/bindings.h"
#include "module/array_argument.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "module/packed_bytes.h"

namespace py = pybind11;

namespace vidlane {
namespace {

using py::ssize_t;
using NumpyApi = py::detail::npy_api;

// numpy lets go of the interpreter lock while it copies or casts more than
// this many elements in one call (NPY_BEGIN_THREADS_THRESHOLDED); a piece of
// this size keeps it.
constexpr ssize_t kPieceElements = 500;

// The walk of an array's elements in C order: its axes, outermost first, with
// every axis that steps through memory as one with the axis before it merged
// into that one (a C-contiguous array has one axis) and axes of length 1
// left out.
struct Axes {
    std::vector<ssize_t> shape, strides;
};

Axes walk_of(const py::array &a) {
    Axes axes;
    for (ssize_t i = 0; i < a.ndim(); ++i) {
        const ssize_t n = a.shape(i), stride = a.strides(i);
        if (n == 1) continue;
        if (!axes.shape.empty() && axes.strides.back() == n * stride) {
            axes.shape.back() *= n;
            axes.strides.back() = stride;
        } else {
            axes.shape.push_back(n);
            axes.strides.push_back(stride);
        }
    }
    if (axes.shape.empty()) {  // one element
        axes.shape.push_back(1);
        axes.strides.push_back(0);
    }
    return axes;
}

// Copies the elements of `axes` from `axis` on, starting at `from`, to `to`
// in C order; returns the end of what it wrote. Size is the element size.
template <std::size_t Size>
char *copy_elements(const Axes &axes, std::size_t axis, const char *from, char *to) {
    const ssize_t n = axes.shape[axis], stride = axes.strides[axis];
    if (axis + 1 < axes.shape.size()) {
        for (ssize_t i = 0; i < n; ++i, from += stride) to = copy_elements<Size>(axes, axis + 1, from, to);
    } else if (stride == static_cast<ssize_t>(Size)) {
        std::memcpy(to, from, static_cast<std::size_t>(n) * Size);
        to += static_cast<std::size_t>(n) * Size;
    } else {
        for (ssize_t i = 0; i < n; ++i, from += stride, to += Size) std::memcpy(to, from, Size);
    }
    return to;
}

// The elements of `source` into `target` (C-contiguous, of the same shape
// and element type), by our own loop: the interpreter lock stays held.
void copy_in_c_order(const py::array &source, py::array &target) {
    const Axes axes = walk_of(source);
    const char *from = static_cast<const char *>(source.data());
    char *to = static_cast<char *>(target.mutable_data());
    switch (source.itemsize()) {
        case 1:
            copy_elements<1>(axes, 0, from, to);
            return;
        case 2:
            copy_elements<2>(axes, 0, from, to);
            return;
        case 4:
            copy_elements<4>(axes, 0, from, to);
            return;
        default:
            throw std::logic_error("array arguments have elements of 1, 2 or 4 bytes");
    }
}

// numpy's cast of `source` into `target` (C-contiguous, of the same shape),
// piece by piece in C order, each piece at most kPieceElements: whole inner
// axes and a run of indices of the axis before them.
class PieceCast {
public:
    PieceCast(const py::array &source, py::array &target)
        : source_(source), target_(target), axes_(walk_of(source)), to_(static_cast<char *>(target.mutable_data())) {
        split_ = axes_.shape.size() - 1;
        while (split_ > 0 && axes_.shape[split_] <= kPieceElements / inner_) inner_ *= axes_.shape[split_--];
        run_ = std::max<ssize_t>(1, kPieceElements / inner_);
    }

    void run() { walk(0, static_cast<const char *>(source_.data())); }

private:
    void walk(std::size_t axis, const char *from) {
        const ssize_t n = axes_.shape[axis], stride = axes_.strides[axis];
        if (axis < split_) {
            for (ssize_t i = 0; i < n; ++i, from += stride) walk(axis + 1, from);
            return;
        }
        for (ssize_t first = 0; first < n; first += run_) cast_piece(from + first * stride, std::min(run_, n - first));
    }

    void cast_piece(const char *from, ssize_t indices) {
        if (indices == run_ && reuse_views_ && full_piece_) {
            // The views of the last whole piece, moved on: pieces of an
            // aligned array are aligned as it is.
            py::detail::array_proxy(full_piece_.ptr())->data = const_cast<char *>(from);
            py::detail::array_proxy(full_into_.ptr())->data = to_;
            copy_into(full_into_, full_piece_);
            return;
        }
        std::vector<ssize_t> shape{indices}, strides{axes_.strides[split_]};
        shape.insert(shape.end(), axes_.shape.begin() + static_cast<std::ptrdiff_t>(split_) + 1, axes_.shape.end());
        strides.insert(strides.end(), axes_.strides.begin() + static_cast<std::ptrdiff_t>(split_) + 1,
                       axes_.strides.end());
        // Views with their arrays as bases: a view without a base would be copied.
        py::array piece(source_.dtype(), shape, strides, from, source_);
        py::array into(target_.dtype(), shape, to_, target_);
        copy_into(into, piece);
        if (indices == run_) {
            full_piece_ = std::move(piece);
            full_into_ = std::move(into);
        }
    }

    void copy_into(const py::array &into, const py::array &piece) {
        if (NumpyApi::get().PyArray_CopyInto_(into.ptr(), piece.ptr()) < 0) throw py::error_already_set();
        to_ += into.nbytes();
    }

    const py::array &source_;
    py::array &target_;
    const Axes axes_;
    std::size_t split_ = 0;  // the axis whose indices are taken in runs
    ssize_t inner_ = 1;      // elements of one index of that axis
    ssize_t run_ = 1;        // indices of that axis per piece
    char *to_;
    const bool reuse_views_ = (source_.flags() & NumpyApi::NPY_ARRAY_ALIGNED_) != 0;
    py::array full_piece_ = py::reinterpret_steal<py::array>(py::handle());
    py::array full_into_ = py::reinterpret_steal<py::array>(py::handle());
};

// The kinds of element numpy casts to numbers without looking at the values
// (booleans, integers, floats, complex numbers): such a cast cannot fail.
bool casts_without_failing(const py::dtype &type) {
    return !type.has_fields() && std::strchr("biufc", type.kind()) != nullptr;
}

// Objects numpy reads as arrays of their own element type, without a copy.
bool numpy_views(py::handle source) {
    return PyObject_CheckBuffer(source.ptr()) || py::hasattr(source, "__array__") ||
           py::hasattr(source, "__array_interface__") || py::hasattr(source, "__array_struct__");
}

bool is_byte_format(const char *format) {
    if (format == nullptr) return true;  // 'B'
    if (*format != '\0' && std::strchr("@=<>!", *format) != nullptr) ++format;
    return std::strcmp(format, "B") == 0 || std::strcmp(format, "b") == 0 || std::strcmp(format, "c") == 0;
}

}  // namespace

bool ArrayArgumentBase::load(py::handle source, bool convert, const py::dtype &type) {
    const NumpyApi &numpy = NumpyApi::get();
    const bool is_array = py::isinstance<py::array>(source);
    if (!is_array && !convert) return false;
    // An array subclass is taken as a plain array; anything else as numpy
    // sees it, cast to `type` only when numpy cannot view it as an array.
    const bool view = is_array || numpy_views(source);
    PyObject *requested = view ? nullptr : py::dtype(type).release().ptr();  // stolen by numpy
    int flags = NumpyApi::NPY_ARRAY_ENSUREARRAY_;
    if (!view) flags |= NumpyApi::NPY_ARRAY_FORCECAST_;
    auto array =
        py::reinterpret_steal<py::array>(numpy.PyArray_FromAny_(source.ptr(), requested, 0, 0, flags, nullptr));
    if (!array) {
        PyErr_Clear();
        return false;
    }
    const py::dtype own = array.dtype();
    if (!convert && !numpy.PyArray_EquivTypes_(own.ptr(), type.ptr())) return false;
    source_ = std::move(array);
    if (numpy.PyArray_EquivTypes_(own.ptr(), type.ptr()) || casts_without_failing(own)) return true;
    // A cast that can fail on a value (from objects, strings, dates or
    // records) refuses the argument now.
    try {
        c_order(type);
    } catch (const py::error_already_set &) {
        return false;
    }
    return true;
}

const void *ArrayArgumentBase::c_order(const py::dtype &type) {
    if (c_order_) return c_order_.data();
    const bool same_type = NumpyApi::get().PyArray_EquivTypes_(source_.dtype().ptr(), type.ptr());
    constexpr int in_place = py::array::c_style | NumpyApi::NPY_ARRAY_ALIGNED_;
    if (same_type && (source_.flags() & in_place) == in_place) return source_.data();
    py::array elements(type, std::vector<ssize_t>(source_.shape(), source_.shape() + source_.ndim()));
    if (elements.size() > 0) {
        if (same_type)
            copy_in_c_order(source_, elements);
        else
            PieceCast(source_, elements).run();
    }
    c_order_ = std::move(elements);
    return c_order_.data();
}

bool PackedBytes::load(py::handle source, bool convert) {
    if (convert && !py::isinstance<py::array>(source) && load_raw_bytes(source)) return true;
    return ArrayArgument::load(source, convert);
}

bool PackedBytes::load_raw_bytes(py::handle source) {
    if (!PyObject_CheckBuffer(source.ptr()) || py::hasattr(source, "__array__")) return false;
    // The memoryview holds the buffer for the view made of it.
    auto memory = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(source.ptr()));
    if (!memory) {
        PyErr_Clear();
        return false;
    }
    const Py_buffer &buffer = *PyMemoryView_GET_BUFFER(memory.ptr());
    if (buffer.ndim != 1 || buffer.itemsize != 1 || buffer.suboffsets != nullptr || !is_byte_format(buffer.format))
        return false;
    take_bytes(py::array(py::dtype::of<std::uint8_t>(), std::vector<ssize_t>{buffer.shape[0]},
                         std::vector<ssize_t>{buffer.strides[0]}, buffer.buf, memory));
    return true;
}

}  // namespace vidlane
