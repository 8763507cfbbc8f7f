#pragma once

// New numpy arrays for the results of the conversion functions: every
// result is allocated here, once per call, at its final size.
//
// A result of LargeBlocks::kMinimumBytes or more (a frame-sized result or
// plane at 1920x1080 and above) takes its memory from LargeBlocks
// (large_blocks.h), which spares a loop of conversions the page faults and
// zeroing of a fresh mapping on every call. It is still an ordinary numpy
// array that owns its data: numpy's own way of choosing an array's allocator
// (a memory handler, NumPy 1.22 and later) is set for this one allocation and
// restored at once, so the handler travels with the array and frees its data
// when numpy frees it, and the caller's own choice of handler is untouched.
// With an older NumPy every result is allocated by numpy's default handler.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <vector>

#include "module/large_blocks.h"

namespace vidlane {
namespace result_memory {

// numpy's PyDataMem_Handler, version 1 (numpy/ndarraytypes.h); the module
// does not build against numpy's headers.
struct NumpyAllocator {
    void *ctx;
    void *(*malloc)(void *ctx, std::size_t size);
    void *(*calloc)(void *ctx, std::size_t nelem, std::size_t elsize);
    void *(*realloc)(void *ctx, void *ptr, std::size_t new_size);
    void (*free)(void *ctx, void *ptr, std::size_t size);
};
struct NumpyMemHandler {
    char name[127];
    std::uint8_t version;
    NumpyAllocator allocator;
};

inline LargeBlocks &blocks(void *ctx) { return *static_cast<LargeBlocks *>(ctx); }

inline void *handler_malloc(void *ctx, std::size_t size) { return blocks(ctx).allocate(size); }
inline void *handler_calloc(void *ctx, std::size_t nelem, std::size_t elsize) {
    if (elsize != 0 && nelem > SIZE_MAX / elsize) return nullptr;
    return blocks(ctx).allocate(nelem * elsize, true);
}
inline void *handler_realloc(void *ctx, void *ptr, std::size_t size) { return blocks(ctx).reallocate(ptr, size); }
inline void handler_free(void *ctx, void *ptr, std::size_t) { blocks(ctx).release(ptr); }

// numpy's PyDataMem_SetHandler, or null when numpy has none (before 1.22).
using SetHandler = PyObject *(*)(PyObject *);

struct Handler {
    SetHandler set = nullptr;
    PyObject *capsule = nullptr;  // "mem_handler" capsule of our handler
};

// Made once, on the first large result, and never freed: arrays hold the
// capsule as long as they live.
inline const Handler &handler() {
    static const Handler h = [] {
        Handler made;
        pybind11::module_ multiarray = pybind11::detail::import_numpy_core_submodule("multiarray");
        void **api = static_cast<void **>(PyCapsule_GetPointer(multiarray.attr("_ARRAY_API").ptr(), nullptr));
        if (!api) throw pybind11::error_already_set();
        // Slot 211: PyArray_GetNDArrayCFeatureVersion; 304: PyDataMem_SetHandler,
        // present from feature version 0x10 (NumPy 1.22).
        const auto feature_version = reinterpret_cast<unsigned (*)()>(api[211])();
        if (feature_version < 0x10) return made;
        // Never destroyed: an array may be freed during the interpreter's
        // finalisation, after static objects are gone.
        auto *large_blocks = new LargeBlocks;
        static NumpyMemHandler numpy_handler = {
            "vidlane_large_results", 1, {large_blocks, handler_malloc, handler_calloc, handler_realloc, handler_free}};
        made.capsule = PyCapsule_New(&numpy_handler, "mem_handler", nullptr);
        if (!made.capsule) throw pybind11::error_already_set();
        made.set = reinterpret_cast<SetHandler>(api[304]);
        return made;
    }();
    return h;
}

// Makes `capsule` numpy's handler in the current context until destroyed.
class ScopedHandler {
public:
    ScopedHandler(SetHandler set, PyObject *capsule) : set_(set), previous_(set(capsule)) {
        if (!previous_) throw pybind11::error_already_set();
    }
    ~ScopedHandler() {
        PyObject *ours = set_(previous_);
        Py_XDECREF(ours);
        if (!ours) PyErr_Clear();
        Py_DECREF(previous_);
    }
    ScopedHandler(const ScopedHandler &) = delete;
    ScopedHandler &operator=(const ScopedHandler &) = delete;

private:
    SetHandler set_;
    PyObject *previous_;
};

}  // namespace result_memory

template <typename T>
pybind11::array_t<T> result_array(std::initializer_list<pybind11::ssize_t> shape) {
    std::vector<pybind11::ssize_t> dims(shape);
    const auto elements = std::accumulate(dims.begin(), dims.end(), std::size_t{1},
                                          [](std::size_t n, pybind11::ssize_t d) { return n * std::size_t(d); });
    if (elements * sizeof(T) >= LargeBlocks::kMinimumBytes) {
        const result_memory::Handler &h = result_memory::handler();
        if (h.set) {
            result_memory::ScopedHandler scope(h.set, h.capsule);
            return pybind11::array_t<T>(std::move(dims));
        }
    }
    return pybind11::array_t<T>(std::move(dims));
}

}  // namespace vidlane
