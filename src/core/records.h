/*
 * Defines the plain records passed between device code, capture and the bindings. Each record's
 * members come from expanding its field list through a declare macro, so every member has a
 * default initializer and a record made with no arguments is fully set. CapturedFrame puts a
 * shared byte buffer first, then the frame fields, then the arrival fields. HDR field names are
 * shared with hdr_metadata.h, whose member-pointer table refers to them by name.
 */
#pragma once

// The value records. Each record's fields are written once, as an X-macro
// list X(type, name, default) in declaration order; the structures and their
// Python properties derive from it.

#include <cstdint>
#include <string>

#include "core/enums.h"
#include "core/shared_bytes.h"

namespace DeckLink {

// Each list entry becomes one member with its default as initializer. Members follow list order,
// so reordering a list changes what positional brace initialization assigns to.
#define VL_DECLARE_FIELD(type, name, init) type name = init;
// Lists of fields that carry a docstring: X(type, name, default, docstring).
#define VL_DECLARE_DOCUMENTED_FIELD(type, name, init, doc) type name = init;

// The defaults describe a 1080p25 YUV10 Rec709 SDR stream, but nothing ties width, height or
// framerate to mode. video_settings_of replaces format with BGRA and takes size and rate from the
// display mode when one is found.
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

// get_device_capabilities returns these defaults unchanged when no device is at the index, and
// keeps a flag false when its connection attribute cannot be read.
#define VL_DEVICE_CAPABILITIES_FIELDS(X) \
    X(std::string, name, std::string())  \
    X(bool, supports_input, false)       \
    X(bool, supports_output, false)

// The zero casts name no PixelFormat member, so pixel_format_name of a fresh record's pixel_format
// answers "Unknown format".
#define VL_OUTPUT_INFO_FIELDS(X)                              \
    X(DisplayMode, display_mode, static_cast<DisplayMode>(0)) \
    X(PixelFormat, pixel_format, static_cast<PixelFormat>(0)) \
    X(std::int32_t, width, 0)                                 \
    X(std::int32_t, height, 0)                                \
    X(double, framerate, 0.0)                                 \
    X(bool, rgb444_mode_enabled, false)                       \
    X(std::string, display_mode_name, std::string())          \
    X(std::string, pixel_format_name, std::string())

// Defaults give every HDR item a value, so a fresh record is already a complete set. Renaming a
// field must be matched in VL_HDR_NUMBER_ITEMS and CapturedFrame, because kHdrNumberItems takes
// member pointers to the same names and fails to compile otherwise.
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

// Where the frame stands among the frames of its capture; they follow the
// fields above.
#define VL_CAPTURED_FRAME_ARRIVAL_FIELDS(X)                                                                        \
    X(std::int64_t, sequence, 0,                                                                                   \
      "The frame's number among the picture frames that arrived since start_capture, 1 for the first; 0 on a "     \
      "record that never received a frame. A gap between the numbers of two frames returned is the number of "     \
      "frames lost between them.")                                                                                 \
    X(std::int64_t, arrival_ns, 0,                                                                                 \
      "When the frame reached the module, in nanoseconds on the clock of time.monotonic_ns(); 0 on a record that " \
      "never received a frame.")

// The account of a capture's frames. Each picture frame that arrives is, at
// every moment, exactly one of returned, dropped or queued:
// frames_arrived == frames_returned + frames_dropped + frames_queued.
#define VL_CAPTURE_STATS_FIELDS(X)                                                                                 \
    X(std::int64_t, frames_arrived, 0,                                                                             \
      "Picture frames that arrived since start_capture, each with its sequence number (unreadable ones included)") \
    X(std::int64_t, frames_returned, 0, "Frames handed to the caller by capture_frame or next_frame")              \
    X(std::int64_t, frames_dropped, 0,                                                                             \
      "Frames that left without being handed to the caller: replaced by a newer frame, pushed out of a full "      \
      "queue, passed over by capture_frame, unreadable, or discarded by stop_capture or cleanup")                  \
    X(std::int64_t, frames_queued, 0, "Frames held now, waiting to be returned")                                   \
    X(std::int64_t, no_signal_frames, 0, "Frames the card flagged as having no input source; not numbered")        \
    X(std::int64_t, invalid_frames, 0, "Frames whose bytes could not be read; numbered and counted as arrived")    \
    X(std::int64_t, format_changes, 0, "Format changes the card reported")

// With no device or no matching display mode, get_video_settings answers a record in which only
// mode and format differ from these defaults.
struct VideoSettings {
    VL_VIDEO_SETTINGS_FIELDS(VL_DECLARE_FIELD)
};

// display_mode holds the SDK's mode value converted through int32, so it compares directly with
// DisplayMode members, whose values are fourcc codes.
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

// Playback reads this copy through the metadata member pointers of kHdrNumberItems.
struct HdrMetadataCustom {
    VL_HDR_METADATA_CUSTOM_FIELDS(VL_DECLARE_FIELD)
};

// Each HDR value defaults to 0.0 and its has_ flag to false. A flag turns true only when every
// item of its group was read; for example, has_display_primaries needs all six primaries.
struct CapturedFrame {
    // Declared first, outside the field list. Copying the record shares the bytes rather than
    // duplicating them, and moving it leaves the source's data empty.
    SharedBytes data;
    // A record that was never filled keeps valid false, and both of its arrival values stay 0.
    VL_CAPTURED_FRAME_FIELDS(VL_DECLARE_FIELD)
    VL_CAPTURED_FRAME_ARRIVAL_FIELDS(VL_DECLARE_DOCUMENTED_FIELD)
};

// Every counter starts at zero; the docstrings are dropped here and kept only in the list.
struct CaptureStats {
    VL_CAPTURE_STATS_FIELDS(VL_DECLARE_DOCUMENTED_FIELD)
};

}  // namespace DeckLink
