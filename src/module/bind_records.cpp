/*
 * Registers five record types as Python classes. Each gets its own scope, so the same names,
 * Record for the type and cls for its class, can be declared again for the next type. Its
 * field-list macro then binds each field read-write.
 */
#include "core/records.h"
#include "module/bindings.h"
#include "module/record_bindings.h"

namespace py = pybind11;

namespace vidlane {

using namespace DeckLink;

void bind_records(py::module_ &m) {
    {
        using Record = HdrMetadataCustom;
        // The class object is kept in cls because the field macro on the next line adds its fields
        // to it.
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

}  // namespace vidlane
