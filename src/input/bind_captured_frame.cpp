// The capture records as Python sees them: the captured frame, a read-only
// record whose bytes are a read-only view that keeps them alive, and the
// read-only account of a capture's frames.

#include <pybind11/numpy.h>

#include <string>

#include "core/records.h"
#include "module/bindings.h"
#include "module/record_bindings.h"

namespace py = pybind11;

namespace vidlane {
namespace {

using DeckLink::SharedBytes;

// A read-only memoryview of the bytes that keeps them alive: the view's
// exporter is a read-only numpy array whose base owns a reference to the
// shared buffer, so the record may be refilled or destroyed meanwhile.
py::memoryview bytes_view(const SharedBytes &bytes) {
    if (bytes.empty()) {
        static const char nothing = 0;
        return py::memoryview::from_memory(static_cast<const void *>(&nothing), 0);
    }
    using Owner = std::shared_ptr<const SharedBytes::Storage>;
    auto *owner = new Owner(bytes.storage());
    py::capsule base(owner, [](void *p) { delete static_cast<Owner *>(p); });
    py::array_t<std::uint8_t> array({static_cast<py::ssize_t>(bytes.size())}, {1}, bytes.data(), base);
    array.attr("setflags")(py::arg("write") = false);
    return py::memoryview(array);
}

}  // namespace

void bind_captured_frame(py::module_ &m) {
    {
        using Record = DeckLink::CapturedFrame;
        auto cls = record_class<Record>(m, "CapturedFrame");
        cls.def_property_readonly("data", [](const Record &frame) { return bytes_view(frame.data); });
        VL_CAPTURED_FRAME_FIELDS(VL_BIND_READONLY)
        VL_CAPTURED_FRAME_ARRIVAL_FIELDS(VL_BIND_READONLY_DOCUMENTED)
    }
    {
        using Record = DeckLink::CaptureStats;
        auto cls = record_class<Record>(m, "CaptureStats");
        VL_CAPTURE_STATS_FIELDS(VL_BIND_READONLY_DOCUMENTED)
        cls.def("__repr__", [](const Record &stats) {
            std::string text = "CaptureStats(";
#define VL_X(type, name, init, doc) text += #name "=" + std::to_string(stats.name) + ", ";
            VL_CAPTURE_STATS_FIELDS(VL_X)
#undef VL_X
            text.resize(text.size() - 2);
            return text + ")";
        });
    }
}

}  // namespace vidlane
