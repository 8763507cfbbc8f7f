#pragma once

// New numpy arrays for the results of the conversion functions: every
// result is allocated here, once per call, at its final size.

#include <pybind11/numpy.h>

#include <initializer_list>
#include <vector>

namespace vidlane {

template <typename T>
pybind11::array_t<T> result_array(std::initializer_list<pybind11::ssize_t> shape) {
    return pybind11::array_t<T>(std::vector<pybind11::ssize_t>(shape));
}

}  // namespace vidlane
