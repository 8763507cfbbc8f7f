// `vidlane_testing`: hooks for the Python tests that reach into the core
// where no Python call of `vidlane` can (yet) — for example filling a
// CapturedFrame the way a capture does, by moving a new buffer into it —,
// the core's converter table for the tests and the benchmark to walk, a
// leak and a data race of our own for the test of the sanitized runs, and a
// record of the built-in functions called, with which the sanitized run
// checks that it calls every native entry point.
// Import `vidlane` first: the record types are the ones it registered.

#include <pybind11/pybind11.h>

#include <Python.h>

#include <cstdint>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "convert/converter_rows.h"
#include "core/records.h"

namespace py = pybind11;

namespace {

// The built-in functions called from Python (pybind11's functions, and its
// methods, which a call reaches unbound), each held once. A profile function
// runs with the interpreter lock held, which guards the set.
std::unordered_set<PyObject *> &called() {
    static auto *functions = new std::unordered_set<PyObject *>;  // lives to the end of the process
    return *functions;
}

int record_call(PyObject *, PyFrameObject *, int what, PyObject *arg) {
    if (what == PyTrace_C_CALL && PyCFunction_Check(arg) && called().insert(arg).second) Py_INCREF(arg);
    return 0;
}

}  // namespace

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
    m.def(
        "leak",
        [](std::size_t bytes) {
            // Stores through a volatile pointer cannot be left out, so the
            // allocation happens and is unreachable once the pointer is cleared.
            [[maybe_unused]] static std::vector<std::uint8_t> *volatile leaked = nullptr;
            leaked = new std::vector<std::uint8_t>(bytes, 0xA5);
            leaked = nullptr;
        },
        py::arg("bytes"),
        "Leak a C++ allocation of `bytes` bytes: the sanitized runs must report it, suppressions or not");
    m.def(
        "race",
        [] {
            // Two threads write one plain integer with no lock between them.
            static volatile int counter = 0;
            auto count = [] {
                for (int i = 0; i < 1000; ++i) counter = counter + 1;
            };
            std::thread first(count), second(count);
            first.join();
            second.join();
        },
        "Race two threads on one integer: the run under the thread sanitizer must report it");
    m.def(
        "record_calls", [] { PyEval_SetProfile(record_call, nullptr); },
        "Record every built-in function called from Python on this thread from now on (replacing its profile "
        "function)");
    m.def(
        "stop_recording", [] { PyEval_SetProfile(nullptr, nullptr); },
        "Stop recording on this thread (and remove its profile function)");
    m.def(
        "recorded_calls",
        [] {
            py::list functions;
            for (PyObject *f : called()) functions.append(py::reinterpret_borrow<py::object>(f));
            return functions;
        },
        "The built-in functions recorded so far, each once");
    m.def("converters", &vidlane::convert::converter_rows,
          "The converter table in registration order: one dict per function with its name, direction, sample "
          "type, packed format, array argument, options with their defaults (matrix as its number) and plane keys");
}
