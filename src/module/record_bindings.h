#pragma once

// How a value record becomes a Python class: constructible without
// arguments, each field of its X-macro list a property of the same name.
//
//   auto cls = record_class<Record>(m, "Name");   // with `using Record = ...;`
//   VL_..._FIELDS(VL_BIND_READWRITE)               // or VL_BIND_READONLY
//   VL_..._FIELDS(VL_BIND_READONLY_DOCUMENTED)     // X(type, name, default, docstring)

#include <pybind11/pybind11.h>

namespace vidlane {

template <class Record>
pybind11::class_<Record> record_class(pybind11::module_ &m, const char *name) {
    pybind11::class_<Record> cls(m, name);
    cls.def(pybind11::init<>());
    return cls;
}

}  // namespace vidlane

#define VL_BIND_READWRITE(type, name, init) cls.def_readwrite(#name, &Record::name);
#define VL_BIND_READONLY(type, name, init) cls.def_readonly(#name, &Record::name);
#define VL_BIND_READONLY_DOCUMENTED(type, name, init, doc) cls.def_readonly(#name, &Record::name, doc);
