#pragma once

// Device-level rules shared by playback and capture: listing devices,
// selecting one by index, its capabilities, and display modes.

#include <string>
#include <string_view>
#include <vector>

#include "device/com_ptr.h"
#include "device/error_line.h"
#include "device/sdk.h"
#include "core/records.h"

namespace DeckLink {

// The display names of the devices, in iterator order; a device whose name
// cannot be read is left out. Empty without a driver. Writes nothing.
std::vector<std::string> list_device_names();

// The device at `device_index` (0-based, in the order of a fresh iterator),
// or null after writing the error line.
ComPtr<IDeckLink> select_device(int device_index);

// The device at `device_index`, or null; writes nothing.
ComPtr<IDeckLink> find_device(int device_index);

// Name and whether the device has input and output connections; the fresh
// record when there is no such device. Writes nothing.
DeviceCapabilities get_device_capabilities(int device_index);

// Mode value, size, frame rate (time scale / frame duration) and name (empty
// when it cannot be read) of an SDK display mode.
DisplayModeInfo describe_display_mode(IDeckLinkDisplayMode *mode);

// Direct lookup: the output's or input's own display mode `wanted`, or null.
template <class Io>
ComPtr<IDeckLinkDisplayMode> get_display_mode(Io *io, DisplayMode wanted) {
    ComPtr<IDeckLinkDisplayMode> mode;
    if (io->GetDisplayMode(static_cast<BMDDisplayMode>(wanted), mode.put()) != S_OK) mode.reset();
    return mode;
}

// Lookup by iteration: the first mode of `modes` whose value is `wanted`, or
// null; every other mode passed over is released.
ComPtr<IDeckLinkDisplayMode> find_display_mode(IDeckLinkDisplayModeIterator *modes, DisplayMode wanted);

// What get_video_settings answers on either device class: a BGRA record of
// `mode` with the size and frame rate of `io`'s display mode. Without `io` or
// without such a mode it writes the matching warning line and keeps the
// record's defaults.
VideoSettings video_settings_of(IDeckLinkDisplayMode *display_mode, DisplayMode mode);
template <class Io>
VideoSettings get_video_settings(Io *io, DisplayMode mode, std::string_view not_initialized,
                                 std::string_view no_mode_information);

// Every mode of `modes`, described, in the iterator's order.
std::vector<DisplayModeInfo> list_display_modes(IDeckLinkDisplayModeIterator *modes);

template <class Io>
VideoSettings get_video_settings(Io *io, DisplayMode mode, std::string_view not_initialized,
                                 std::string_view no_mode_information) {
    if (!io) {
        write_error_line(not_initialized);
        return video_settings_of(nullptr, mode);
    }
    ComPtr<IDeckLinkDisplayMode> display_mode = get_display_mode(io, mode);
    if (!display_mode) write_error_line(no_mode_information);
    return video_settings_of(display_mode.get(), mode);
}

}  // namespace DeckLink
