#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace vidlane {

void bind_convert(py::module_ &m) { (void)m; }

}  // namespace vidlane
