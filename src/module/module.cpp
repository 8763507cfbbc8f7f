// The `vidlane` extension module: entry point and registration order.

#include "module/bindings.h"
#include "core/version.h"
#include "module/module_entry.h"

#include <pybind11/numpy.h>

namespace py = pybind11;

// pybind11's entry point, renamed: PyInit_vidlane below lets it run in the
// main interpreter only (module/module_entry.h).
#define PyInit_vidlane vidlane_pybind11_entry

PYBIND11_MODULE(vidlane, m) {
    m.doc() = "Python bindings for Blackmagic DeckLink video I/O";
    vidlane::bind_enums(m);
    vidlane::bind_records(m);
    vidlane::bind_output(m);
    vidlane::bind_device(m);
    vidlane::bind_convert(m);
    vidlane::bind_captured_frame(m);
    vidlane::bind_input(m);
    m.attr("__version__") = VIDLANE_VERSION;
    vidlane::refuse_uninitialised_objects(m);
    // numpy's C API, loaded now: pybind11 would load it (importing numpy, a
    // few hundred milliseconds) on the first array made, which may be the
    // first frame's data in a capture loop, where it costs frames.
    py::detail::npy_api::get();
}

#undef PyInit_vidlane

extern "C" PYBIND11_EXPORT PyObject *PyInit_vidlane() {
    return vidlane::main_interpreter_only("vidlane", &vidlane_pybind11_entry);
}
