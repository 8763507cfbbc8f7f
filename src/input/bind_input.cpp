/*
 * Exposes the capture device to Python as the class DeckLinkInput, whose methods mostly forward
 * straight to the C++ member of the same name, with defaults and docstrings given here. Two
 * methods are wrapped in lambdas. initialize turns its optional argument into a C++ optional
 * connection. next_frame hands the member a callback that runs Python's signal handlers while it
 * waits. The headers included at the top let pybind11 convert the standard-library types these
 * members take and return, and let the initialize argument be typed as Optional.
 */
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <string>

#include "input/input.h"
#include "module/bindings.h"

namespace py = pybind11;

namespace vidlane {

// Adds the class to module m; each .def chains onto the same py::class_, so a name defined twice
// would replace the earlier one.
void bind_input(py::module_ &m) {
    using DeckLink::DeckLinkInput;

    // Constructed with no arguments from Python; no device is opened until initialize is called.
    py::class_<DeckLinkInput>(m, "DeckLinkInput")
        .def(py::init<>())
        .def(
            "initialize",
            // None keeps the device's connection; any other object must
            // convert to an InputConnection before the device is touched.
            // The argument takes any object; its type names what converts.
            [](DeckLinkInput &self, int device_index,
               const py::typing::Optional<DeckLink::InputConnection> &input_connection) {
                // Stays empty when Python passed None, so the member receives std::nullopt rather
                // than a default connection value.
                std::optional<DeckLink::InputConnection> connection;
                // A failed cast throws out of the lambda here, so initialize never runs and Python
                // sees an exception instead of a return value.
                if (!input_connection.is_none()) connection = input_connection.cast<DeckLink::InputConnection>();
                // Whatever initialize returns goes back to Python through pybind11's conversion of
                // its C++ type.
                return self.initialize(device_index, connection);
            },
            "Initialize DeckLink device for input", py::arg("device_index") = 0,
            py::arg("input_connection") = py::none())
        .def("start_capture", &DeckLinkInput::start_capture, "Start capturing with specified or auto-detected format",
             py::arg("format") = DeckLink::PixelFormat::YUV10)
        .def("capture_frame", &DeckLinkInput::capture_frame, "Capture a single frame", py::arg("frame"),
             py::arg("timeout_ms") = DeckLinkInput::default_timeout_ms)
        .def("stop_capture", &DeckLinkInput::stop_capture, "Stop video capture")
        .def("cleanup", &DeckLinkInput::cleanup, "Cleanup and release resources")
        .def("get_detected_format", &DeckLinkInput::get_detected_format, "Get the detected video format")
        .def("get_detected_pixel_format", &DeckLinkInput::get_detected_pixel_format, "Get the detected pixel format")
        .def("get_device_list", &DeckLinkInput::get_device_list, "Get list of DeckLink devices")
        .def("get_available_input_connections", &DeckLinkInput::get_available_input_connections,
             "Get available input connections for a device", py::arg("device_index") = 0)
        .def("get_video_settings", &DeckLinkInput::get_video_settings, "Get video settings for display mode")
        .def("get_supported_display_modes", &DeckLinkInput::get_supported_display_modes,
             "Get list of supported display modes")
        .def("set_hdmi_input_dynamic_ranges", &DeckLinkInput::set_hdmi_input_dynamic_ranges,
             "Set HDMI EDID advertised BMDDynamicRange bitmask. Default is SDR | HDR Static PQ | HDR Static HLG. "
             "Pass any combination of BMDDynamicRange bits as int64. May be called before or after initialize(); "
             "no effect on non-HDMI connections or hardware lacking IDeckLinkHDMIInputEDID.",
             py::arg("dynamic_range_mask"))
        .def(
            "next_frame",
            [](DeckLinkInput &self, DeckLink::CapturedFrame &frame, int timeout_ms) {
                // A signal's handler runs while the call waits, and what it
                // raises ends the call (Ctrl-C: KeyboardInterrupt).
                return self.next_frame(frame, timeout_ms, [] {
                    // The GIL is still held here, since this binding does not release it, so
                    // PyErr_CheckSignals may run pending handlers. A nonzero result means a
                    // handler raised; error_already_set carries that Python exception up through
                    // next_frame to the caller unchanged.
                    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                });
            },
            "Move the oldest frame not yet returned into frame, waiting up to timeout_ms for one to arrive when "
            "none is held. Frames are held in arrival order up to the queue depth (set_queue_depth); at the "
            "default depth of 1 that is the newest frame, also one that arrived before the call. While it "
            "waits, signal handlers run every 50 ms at the latest, and an exception one raises "
            "(KeyboardInterrupt for Ctrl-C) ends the call, frame unchanged.",
            py::arg("frame"), py::arg("timeout_ms") = DeckLinkInput::default_timeout_ms)
        .def("set_queue_depth", &DeckLinkInput::set_queue_depth,
             ("Hold up to n frames in arrival order for next_frame, from 1 (the default: the newest frame only) to " +
              std::to_string(DeckLink::FrameQueue::max_depth) +
              "; when full, the oldest is dropped for a new one. Changing it while capturing drops the oldest "
              "frames that no longer fit.")
                 .c_str(),
             py::arg("n"))
        .def("get_queue_depth", &DeckLinkInput::get_queue_depth, "Get the number of frames held for next_frame")
        .def("get_capture_stats", &DeckLinkInput::get_capture_stats,
             "Get the account of the frames since start_capture: arrived == returned + dropped + queued");
}

}  // namespace vidlane
