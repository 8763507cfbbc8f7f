#include <pybind11/numpy.h>

#include "module/bindings.h"
#include "module/records.h"

namespace py = pybind11;

namespace vidlane {
namespace {

using namespace DeckLink;

template <class Record>
py::class_<Record> record_class(py::module_ &m, const char *name) {
    py::class_<Record> cls(m, name);
    cls.def(py::init<>());
    return cls;
}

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

#define VL_BIND_READWRITE(type, name, init) cls.def_readwrite(#name, &Record::name);
#define VL_BIND_READONLY(type, name, init) cls.def_readonly(#name, &Record::name);

void bind_records(py::module_ &m) {
    {
        using Record = HdrMetadataCustom;
        auto cls = record_class<Record>(m, "HdrMetadataCustom");
        VL_HDR_METADATA_CUSTOM_FIELDS(VL_BIND_READWRITE)
    }
    {
        using Record = VideoSettings;
        auto cls = record_class<Record>(m, "VideoSettings");
        VL_VIDEO_SETTINGS_FIELDS(VL_BIND_READWRITE)
    }
    {
        using Record = OutputInfo;
        auto cls = record_class<Record>(m, "OutputInfo");
        VL_OUTPUT_INFO_FIELDS(VL_BIND_READWRITE)
    }
    {
        using Record = DisplayModeInfo;
        auto cls = record_class<Record>(m, "DisplayModeInfo");
        VL_DISPLAY_MODE_INFO_FIELDS(VL_BIND_READWRITE)
    }
    {
        using Record = DeviceCapabilities;
        auto cls = record_class<Record>(m, "DeviceCapabilities");
        VL_DEVICE_CAPABILITIES_FIELDS(VL_BIND_READWRITE)
    }
}

void bind_captured_frame(py::module_ &m) {
    using Record = CapturedFrame;
    auto cls = record_class<Record>(m, "CapturedFrame");
    cls.def_property_readonly("data", [](const Record &frame) { return bytes_view(frame.data); });
    VL_CAPTURED_FRAME_FIELDS(VL_BIND_READONLY)
}

#undef VL_BIND_READWRITE
#undef VL_BIND_READONLY

}  // namespace vidlane
