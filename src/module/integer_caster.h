#pragma once

// Integer arguments and integer fields of the whole module take Python ints
// (bool included) and objects that implement __index__, within the range of
// the C++ type, and refuse everything else: floats of every kind (Python
// float, numpy.float32, numpy.float64, ...), Decimal, Fraction and strings.
// pybind11's own caster refuses only Python floats and their subclasses and
// truncates any other number through __int__ (numpy.float32(1.9) became 1).
//
// Every translation unit of the module sees these specialisations through
// module/bindings.h, so every binding converts integers the same way. The
// compiler refuses a specialisation that comes after a use of the caster it
// replaces, so a unit that included pybind11 and used an int caster before
// this header would not build.

#include <pybind11/pybind11.h>

#include <limits>
#include <type_traits>

namespace vidlane {

template <typename T>
class IndexOnlyIntegerCaster {
    static_assert(std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) <= sizeof(long long),
                  "signed integer types only");

public:
    PYBIND11_TYPE_CASTER(T, pybind11::detail::io_name("typing.SupportsIndex", "int"));

    bool load(pybind11::handle src, bool /*convert*/) {
        if (!src || PyFloat_Check(src.ptr())) return false;
        if (!PyLong_Check(src.ptr()) && !PyIndex_Check(src.ptr())) return false;
        const auto index = pybind11::reinterpret_steal<pybind11::object>(PyNumber_Index(src.ptr()));
        if (!index) {
            PyErr_Clear();
            return false;
        }
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
        if (number == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (overflow != 0 || number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
            return false;
        value = static_cast<T>(number);
        return true;
    }

    static pybind11::handle cast(T src, pybind11::return_value_policy, pybind11::handle) {
        return PyLong_FromLongLong(static_cast<long long>(src));
    }
};

}  // namespace vidlane

namespace pybind11::detail {

template <>
class type_caster<int> : public vidlane::IndexOnlyIntegerCaster<int> {};
template <>
class type_caster<long> : public vidlane::IndexOnlyIntegerCaster<long> {};
template <>
class type_caster<long long> : public vidlane::IndexOnlyIntegerCaster<long long> {};

}  // namespace pybind11::detail
