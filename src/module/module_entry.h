#pragma once

// What every extension module of the project does around pybind11's module
// definition (vidlane, the virtual card's control module and the tools'
// light-level module):
//
// - it can be imported in the main interpreter only. Its classes, its
//   pybind11 state and the card it drives exist once in the process, and
//   pybind11 on this Python takes the interpreter lock through the main
//   interpreter's thread states: in a subinterpreter the import would wait
//   for a lock its own thread holds, forever. The entry point refuses it
//   first, with ImportError. pybind11's macro makes the entry point; the
//   module renames it and wraps it:
//
//     #define PyInit_name name_pybind11_entry
//     PYBIND11_MODULE(name, m) { ... }
//     #undef PyInit_name
//     extern "C" PYBIND11_EXPORT PyObject *PyInit_name() {
//         return vidlane::main_interpreter_only("name", &name_pybind11_entry);
//     }
//
// - an object made without __init__ (`Cls.__new__(Cls)`) holds no C++
//   object. pybind11 would hand every method
//   uninitialised memory in its place; refuse_uninitialised_objects() makes
//   every method, property and argument that receives such an object raise
//   TypeError instead, for every class of the module.

#include <pybind11/pybind11.h>

namespace vidlane {

inline PyObject *main_interpreter_only(const char *module_name, PyObject *(*entry)()) {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_Format(PyExc_ImportError,
                     "%s can only be imported in the main interpreter, not in a subinterpreter: its state "
                     "exists once in the process, in the main interpreter",
                     module_name);
        return nullptr;
    }
    return entry();
}

namespace detail {

// pybind11 allocates the C++ object of an instance that has none through its
// type's operator_new, when a method receives the instance; instances made by
// __init__ or returned from C++ always have theirs.
[[noreturn]] inline void *refuse_uninitialised(std::size_t) {
    throw pybind11::type_error("the object was created without __init__(): create it by calling its class");
}

}  // namespace detail

// For every class among the module's attributes (records, devices,
// enumerations): an instance without its C++ object is refused.
inline void refuse_uninitialised_objects(pybind11::module_ &m) {
    for (auto item : m.attr("__dict__").cast<pybind11::dict>()) {
        if (!PyType_Check(item.second.ptr())) continue;
        auto *type = reinterpret_cast<PyTypeObject *>(item.second.ptr());
        if (pybind11::detail::type_info *info = pybind11::detail::get_type_info(type))
            info->operator_new = &detail::refuse_uninitialised;
    }
}

}  // namespace vidlane
