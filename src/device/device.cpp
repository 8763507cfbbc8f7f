/*
 * Finds devices by walking a fresh SDK iterator on every call, and reads their names, connection
 * attributes and display modes into the shared records. ComPtr::put releases whatever the pointer
 * held before each Next, so a walk keeps only the device or mode last returned. select_device and
 * find_device share device_at and differ only in whether a failure writes an error line. The
 * display-mode helpers borrow the iterator or mode they are given and never release it.
 */
#include "device/device.h"

#include <cstdint>

#include "device/error_line.h"

namespace DeckLink {

namespace {

constexpr const char *no_iterator_message = "Could not create DeckLink iterator";
constexpr const char *no_device_message = "Could not find DeckLink device at index ";

ComPtr<IDeckLinkIterator> create_device_iterator() { return ComPtr<IDeckLinkIterator>(create_sdk_device_iterator()); }

// Walks `devices` to position `device_index`, releasing each device passed
// over; null when the devices run out first or the index is negative.
ComPtr<IDeckLink> device_at(IDeckLinkIterator *devices, int device_index) {
    // A negative index returns null before the iterator is advanced.
    if (device_index < 0) return {};
    ComPtr<IDeckLink> device;
    // Calls Next index + 1 times. For index 2, put releases the first two devices and the third is
    // kept; with only two devices the third Next fails and null is returned.
    for (int position = 0; position <= device_index; ++position)
        if (devices->Next(device.put()) != S_OK) return {};
    return device;
}

std::optional<std::int64_t> read_attribute(IDeckLinkProfileAttributes *attributes, BMDDeckLinkAttributeID id) {
    std::int64_t value = 0;
    // A failed read yields nothing, leaving the caller's flag at false.
    if (attributes->GetInt(id, &value) != S_OK) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> list_device_names() {
    std::vector<std::string> names;
    ComPtr<IDeckLinkIterator> devices = create_device_iterator();
    if (!devices) return names;
    ComPtr<IDeckLink> device;
    // A device whose name cannot be read is skipped, and put releases it on the next turn.
    while (devices->Next(device.put()) == S_OK) {
        if (auto name = read_sdk_string([&](SdkString *text) { return device->GetDisplayName(text); }))
            names.push_back(std::move(*name));
    }
    return names;
}

ComPtr<IDeckLink> select_device(int device_index) {
    ComPtr<IDeckLinkIterator> devices = create_device_iterator();
    if (!devices) {
        write_error_line(no_iterator_message);
        return {};
    }
    ComPtr<IDeckLink> device = device_at(devices.get(), device_index);
    // With index 3 the line reads "Could not find DeckLink device at index 3".
    if (!device) write_error_line(no_device_message, device_index);
    return device;
}

ComPtr<IDeckLink> find_device(int device_index) {
    ComPtr<IDeckLinkIterator> devices = create_device_iterator();
    if (!devices) return {};
    return device_at(devices.get(), device_index);
}

DeviceCapabilities get_device_capabilities(int device_index) {
    DeviceCapabilities capabilities;
    ComPtr<IDeckLink> device = find_device(device_index);
    if (!device) return capabilities;
    if (auto name = read_sdk_string([&](SdkString *text) { return device->GetDisplayName(text); }))
        capabilities.name = std::move(*name);
    // Without the attributes interface both flags stay false, while the name may already be set.
    if (auto attributes = query_interface<IDeckLinkProfileAttributes>(device.get())) {
        if (auto inputs = read_attribute(attributes.get(), BMDDeckLinkVideoInputConnections))
            capabilities.supports_input = *inputs != 0;
        if (auto outputs = read_attribute(attributes.get(), BMDDeckLinkVideoOutputConnections))
            capabilities.supports_output = *outputs != 0;
    }
    return capabilities;
}

DisplayModeInfo describe_display_mode(IDeckLinkDisplayMode *mode) {
    DisplayModeInfo info;
    info.display_mode = static_cast<DisplayMode>(static_cast<std::int32_t>(mode->GetDisplayMode()));
    info.width = static_cast<std::int32_t>(mode->GetWidth());
    info.height = static_cast<std::int32_t>(mode->GetHeight());
    // For example, a time scale of 30000 over a duration of 1001 gives about 29.97 frames a
    // second.
    BMDTimeValue frame_duration = 0;
    BMDTimeScale time_scale = 0;
    // A rate that cannot be read (or a zero duration) is reported as 0.
    if (mode->GetFrameRate(&frame_duration, &time_scale) == S_OK && frame_duration != 0)
        info.framerate = static_cast<double>(time_scale) / static_cast<double>(frame_duration);
    if (auto name = read_sdk_string([&](SdkString *text) { return mode->GetName(text); })) info.name = std::move(*name);
    return info;
}

VideoSettings video_settings_of(IDeckLinkDisplayMode *display_mode, DisplayMode mode) {
    VideoSettings settings;
    settings.mode = mode;
    // BGRA replaces the record's YUV10 default whether or not a display mode was found.
    settings.format = PixelFormat::BGRA;
    // A null mode keeps 1920 by 1080 at 25.0, even when mode names another size.
    if (display_mode) {
        const DisplayModeInfo info = describe_display_mode(display_mode);
        settings.width = info.width;
        settings.height = info.height;
        settings.framerate = info.framerate;
    }
    return settings;
}

ComPtr<IDeckLinkDisplayMode> find_display_mode(IDeckLinkDisplayModeIterator *modes, DisplayMode wanted) {
    ComPtr<IDeckLinkDisplayMode> mode;
    // Stops at the first match and leaves the iterator just past it; put releases the modes before
    // it.
    while (modes->Next(mode.put()) == S_OK)
        if (mode->GetDisplayMode() == static_cast<BMDDisplayMode>(wanted)) return mode;
    return {};
}

std::vector<DisplayModeInfo> list_display_modes(IDeckLinkDisplayModeIterator *modes) {
    std::vector<DisplayModeInfo> infos;
    ComPtr<IDeckLinkDisplayMode> mode;
    while (modes->Next(mode.put()) == S_OK) infos.push_back(describe_display_mode(mode.get()));
    return infos;
}

}  // namespace DeckLink
