/*
 * Gives Python the output class, each method bound directly to its C++ method except
 * set_frame_data, which is wrapped. The wrapper takes its argument through the PackedBytes caster,
 * so bytes, bytearray, memoryviews and uint8-castable numpy arrays are all accepted. It passes the
 * C++ method the byte count and a function that yields the bytes in logical order, so the size
 * check can run before any contiguous copy is made. The records and enumerations these methods
 * take and return are bound by the module before bind_output() runs.
 */
#include "module/bindings.h"

#include <cstddef>
#include <cstdint>

#include "module/packed_bytes.h"
#include "output/output.h"

namespace py = pybind11;

namespace vidlane {

namespace {

using DeckLink::DeckLinkOutput;

}  // namespace

// Unnamed arguments keep their C++ names out of the Python signature, so setup_output and the HDR
// setters take positional arguments unless a py::arg is given.
void bind_output(py::module_ &m) {
    py::class_<DeckLinkOutput>(m, "DeckLinkOutput")
        .def(py::init<>())
        .def("initialize", &DeckLinkOutput::initialize, "Initialize DeckLink device", py::arg("device_index") = 0)
        .def("setup_output", &DeckLinkOutput::setup_output, "Setup video output with specified settings")
        .def(
            "set_frame_data",
            // Packed bytes as users hold them, read in the array's logical
            // order: a sliced or transposed array is put in order (so the copy
            // never reads outside its memory) only once its size is accepted.
            [](DeckLinkOutput &output, PackedBytes data) {
                // The size goes first so that set_frame_data() can refuse data larger than the
                // frame buffer without ever calling the function. The function is called inside
                // that same call, so capturing `data` by reference stays valid. Example: a slice
                // a[::2] of a 10-byte array gives size 5, and its 5 bytes are gathered into order
                // only if 5 fits the buffer.
                return output.set_frame_data(static_cast<std::size_t>(data.size()),
                                             [&data] { return data.c_order_data(); });
            },
            "Set frame data from numpy array")
        .def("display_frame", &DeckLinkOutput::display_frame, "Display the current frame synchronously")
        .def("stop_output", &DeckLinkOutput::stop_output, "Stop video output")
        .def("cleanup", &DeckLinkOutput::cleanup, "Cleanup resources")
        .def("get_device_list", &DeckLinkOutput::get_device_list, "Get list of available devices")
        .def("get_video_settings", &DeckLinkOutput::get_video_settings, "Get video settings for display mode")
        .def("is_pixel_format_supported", &DeckLinkOutput::is_pixel_format_supported,
             "Check if pixel format is supported for given display mode", py::arg("mode"), py::arg("format"))
        .def("set_hdr_metadata", &DeckLinkOutput::set_hdr_metadata,
             "Set HDR metadata with default values. Stores the values; the next display_frame() call attaches "
             "them to the emitted frame. HDMI note: BMD's HDMI driver caches the HDR Static Metadata InfoFrame, "
             "so a subsequent display_frame() call is required for HDMI consumers to see updated values "
             "mid-stream. SDI carries metadata per-frame and updates on the next frame without any extra step.",
             py::arg("colorimetry"), py::arg("eotf"))
        .def("set_hdr_metadata_custom", &DeckLinkOutput::set_hdr_metadata_custom,
             "Set HDR metadata with custom values. Stores the values; the next display_frame() call attaches "
             "them to the emitted frame. HDMI note: BMD's HDMI driver caches the HDR Static Metadata InfoFrame, "
             "so a subsequent display_frame() call is required for HDMI consumers to see updated values "
             "mid-stream. SDI carries metadata per-frame and updates on the next frame without any extra step.",
             py::arg("colorimetry"), py::arg("eotf"), py::arg("custom"))
        .def("clear_hdr_metadata", &DeckLinkOutput::clear_hdr_metadata, "Clear HDR metadata and reset to SDR")
        .def("get_current_output_info", &DeckLinkOutput::get_current_output_info,
             "Get current output configuration info")
        .def("get_supported_display_modes", &DeckLinkOutput::get_supported_display_modes,
             "Get list of supported display modes");
}

}  // namespace vidlane
