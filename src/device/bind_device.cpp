/*
 * Exposes get_device_capabilities to Python, with device_index defaulting to 0 as a keyword
 * argument.
 */
#include "device/device.h"
#include "module/bindings.h"

namespace py = pybind11;

namespace vidlane {

void bind_device(py::module_ &m) {
    m.def("get_device_capabilities", &DeckLink::get_device_capabilities,
          "Get device capabilities (name and supported input/output)", py::arg("device_index") = 0);
}

}  // namespace vidlane
