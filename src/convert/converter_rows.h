#pragma once

// The converter table as Python sees it, for the test hooks and the
// benchmark to walk: one dict per function, in registration order, with its
// name, direction, sample type, packed format, array argument, options with
// their defaults (matrix as its number) and plane keys.

#include <pybind11/pybind11.h>

#include "convert/converters.h"

namespace vidlane::convert {

inline pybind11::dict converter_row(const Converter &c) {
    namespace py = pybind11;
    py::dict options;
    const Arguments &a = c.arguments;
    if (a.takes(kMatrix)) options[option_name(kMatrix)] = static_cast<int>(a.matrix);
    if (a.takes(kInputRange)) options[option_name(kInputRange)] = a.input_narrow_range;
    if (a.takes(kOutputRange)) options[option_name(kOutputRange)] = a.output_narrow_range;
    if (a.takes(kRowBytes)) options[option_name(kRowBytes)] = a.row_bytes;
    py::list keys;
    if (c.direction() == Direction::Unpacker) {
        for (const char *key : c.keys) keys.append(key);
    }
    return py::dict(py::arg("name") = c.name, py::arg("direction") = direction_name(c.direction()),
                    py::arg("sample") = sample_name(c.sample()), py::arg("format") = c.layout->name,
                    py::arg("array") = a.array, py::arg("options") = options, py::arg("keys") = keys);
}

inline pybind11::list converter_rows() {
    pybind11::list rows;
    for (const Converter &c : kConverters) rows.append(converter_row(c));
    return rows;
}

}  // namespace vidlane::convert
