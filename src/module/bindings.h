#pragma once

// Each unit registers its own Python names; the entry point calls these in
// the module's registration order.
//
// Every binding unit of the module includes this header; it brings the
// module's conversions with it (module/integer_caster.h, and pybind11's
// conversions of standard containers), so every unit converts each type the
// same way.

#include "module/integer_caster.h"

#include <pybind11/stl.h>

namespace vidlane {

void bind_enums(pybind11::module_ &m);
void bind_records(pybind11::module_ &m);  // all records but CapturedFrame
void bind_output(pybind11::module_ &m);   // DeckLinkOutput
void bind_device(pybind11::module_ &m);   // get_device_capabilities
void bind_convert(pybind11::module_ &m);  // the 22 conversion functions
void bind_captured_frame(pybind11::module_ &m);
void bind_input(pybind11::module_ &m);  // DeckLinkInput

}  // namespace vidlane
