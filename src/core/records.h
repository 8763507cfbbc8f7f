#pragma once

// The value records. Each record's fields are written once, as an X-macro
// list X(type, name, default) in declaration order; the structures and their
// Python properties derive from it.

#include <cstdint>
#include <string>

#include "core/enums.h"
#include "core/shared_bytes.h"

namespace DeckLink {

#define VL_DECLARE_FIELD(type, name, init) type name = init;

#define VL_VIDEO_SETTINGS_FIELDS(X)              \
    X(DisplayMode, mode, DisplayMode::HD1080p25) \
    X(PixelFormat, format, PixelFormat::YUV10)   \
    X(std::int32_t, width, 1920)                 \
    X(std::int32_t, height, 1080)                \
    X(double, framerate, 25.0)                   \
    X(Gamut, colorimetry, Gamut::Rec709)         \
    X(Eotf, eotf, Eotf::SDR)

#define VL_DISPLAY_MODE_INFO_FIELDS(X)                        \
    X(DisplayMode, display_mode, static_cast<DisplayMode>(0)) \
    X(std::string, name, std::string())                       \
    X(std::int32_t, width, 0)                                 \
    X(std::int32_t, height, 0)                                \
    X(double, framerate, 0.0)

#define VL_DEVICE_CAPABILITIES_FIELDS(X) \
    X(std::string, name, std::string())  \
    X(bool, supports_input, false)       \
    X(bool, supports_output, false)

#define VL_OUTPUT_INFO_FIELDS(X)                              \
    X(DisplayMode, display_mode, static_cast<DisplayMode>(0)) \
    X(PixelFormat, pixel_format, static_cast<PixelFormat>(0)) \
    X(std::int32_t, width, 0)                                 \
    X(std::int32_t, height, 0)                                \
    X(double, framerate, 0.0)                                 \
    X(bool, rgb444_mode_enabled, false)                       \
    X(std::string, display_mode_name, std::string())          \
    X(std::string, pixel_format_name, std::string())

#define VL_HDR_METADATA_CUSTOM_FIELDS(X)               \
    X(double, display_primaries_red_x, 0.64)           \
    X(double, display_primaries_red_y, 0.33)           \
    X(double, display_primaries_green_x, 0.30)         \
    X(double, display_primaries_green_y, 0.60)         \
    X(double, display_primaries_blue_x, 0.15)          \
    X(double, display_primaries_blue_y, 0.06)          \
    X(double, white_point_x, 0.3127)                   \
    X(double, white_point_y, 0.3290)                   \
    X(double, max_display_mastering_luminance, 1000.0) \
    X(double, min_display_mastering_luminance, 0.0001) \
    X(double, max_content_light_level, 1000.0)         \
    X(double, max_frame_average_light_level, 50.0)

// `data` comes first and is bound on its own (a read-only view of the bytes);
// these are the fields that follow it.
#define VL_CAPTURED_FRAME_FIELDS(X)                     \
    X(std::int32_t, width, 0)                           \
    X(std::int32_t, height, 0)                          \
    X(std::int32_t, row_bytes, 0)                       \
    X(PixelFormat, format, static_cast<PixelFormat>(0)) \
    X(DisplayMode, mode, static_cast<DisplayMode>(0))   \
    X(Gamut, colorspace, Gamut::Rec601)                 \
    X(Eotf, eotf, Eotf::SDR)                            \
    X(bool, has_metadata, false)                        \
    X(bool, valid, false)                               \
    X(double, display_primaries_red_x, 0.0)             \
    X(double, display_primaries_red_y, 0.0)             \
    X(double, display_primaries_green_x, 0.0)           \
    X(double, display_primaries_green_y, 0.0)           \
    X(double, display_primaries_blue_x, 0.0)            \
    X(double, display_primaries_blue_y, 0.0)            \
    X(bool, has_display_primaries, false)               \
    X(double, white_point_x, 0.0)                       \
    X(double, white_point_y, 0.0)                       \
    X(bool, has_white_point, false)                     \
    X(double, max_display_mastering_luminance, 0.0)     \
    X(double, min_display_mastering_luminance, 0.0)     \
    X(bool, has_mastering_luminance, false)             \
    X(double, max_content_light_level, 0.0)             \
    X(bool, has_max_cll, false)                         \
    X(double, max_frame_average_light_level, 0.0)       \
    X(bool, has_max_fall, false)                        \
    X(bool, has_timecode, false)                        \
    X(std::uint8_t, timecode_hours, 0)                  \
    X(std::uint8_t, timecode_minutes, 0)                \
    X(std::uint8_t, timecode_seconds, 0)                \
    X(std::uint8_t, timecode_frames, 0)                 \
    X(bool, timecode_is_drop_frame, false)

struct VideoSettings {
    VL_VIDEO_SETTINGS_FIELDS(VL_DECLARE_FIELD)
};

struct DisplayModeInfo {
    VL_DISPLAY_MODE_INFO_FIELDS(VL_DECLARE_FIELD)
};

struct DeviceCapabilities {
    VL_DEVICE_CAPABILITIES_FIELDS(VL_DECLARE_FIELD)
};

// Records that belong to one device class; the device classes publish them
// as nested names (DeckLinkOutput::OutputInfo, DeckLinkInput::CapturedFrame).
struct OutputInfo {
    VL_OUTPUT_INFO_FIELDS(VL_DECLARE_FIELD)
};

struct HdrMetadataCustom {
    VL_HDR_METADATA_CUSTOM_FIELDS(VL_DECLARE_FIELD)
};

struct CapturedFrame {
    SharedBytes data;
    VL_CAPTURED_FRAME_FIELDS(VL_DECLARE_FIELD)
};

}  // namespace DeckLink
