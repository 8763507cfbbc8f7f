// The `vidlane` extension module: entry point and registration order.

#include "module/bindings.h"
#include "core/version.h"

namespace py = pybind11;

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
}
