#pragma once

// Each unit registers its own Python names; the entry point calls these in
// the module's registration order.

#include <pybind11/pybind11.h>

namespace vidlane {

void bind_enums(pybind11::module_ &m);
void bind_records(pybind11::module_ &m);         // all records but CapturedFrame
void bind_device(pybind11::module_ &m);          // get_device_capabilities
void bind_convert(pybind11::module_ &m);         // the 22 conversion functions
void bind_captured_frame(pybind11::module_ &m);
void bind_input(pybind11::module_ &m);           // DeckLinkInput

}  // namespace vidlane
