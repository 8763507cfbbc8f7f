// `vidlane_testing`: hooks for the Python tests that reach into the core
// where no Python call of `vidlane` can (yet) — for example filling a
// CapturedFrame the way a capture does, by moving a new buffer into it — and
// the core's converter table for the tests and the benchmark to walk.
// Import `vidlane` first: the record types are the ones it registered.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/converter_rows.h"
#include "module/records.h"

namespace py = pybind11;

PYBIND11_MODULE(vidlane_testing, m) {
    m.doc() = "Test hooks for vidlane";
    m.def(
        "fill_captured_frame",
        [](DeckLink::CapturedFrame &frame, const py::bytes &data, std::int32_t width, std::int32_t height,
           std::int32_t row_bytes) {
            std::string_view bytes = data;
            DeckLink::CapturedFrame filled;
            filled.data = DeckLink::SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            filled.width = width;
            filled.height = height;
            filled.row_bytes = row_bytes;
            filled.valid = true;
            frame = std::move(filled);
        },
        py::arg("frame"), py::arg("data"), py::arg("width"), py::arg("height"), py::arg("row_bytes"),
        "Move a new byte buffer and sizes into frame, as a capture does");
    m.def("converters", &vidlane::convert::converter_rows,
          "The converter table in registration order: one dict per function with its name, direction, sample "
          "type, packed format, array argument, options with their defaults (matrix as its number) and plane keys");
}
