#pragma once

// The card's fixed facts: its display modes and the geometry of its pixel formats.

#include <cstdint>
#include <string>
#include <vector>

#include "decklink_api.h"

namespace virtual_card {

struct ModeDescription {
    BMDDisplayMode code;
    std::int32_t width, height;
    BMDTimeScale time_scale;
    BMDTimeValue frame_duration;
    const char *name;
};

const std::vector<ModeDescription> &catalogue();
const ModeDescription *find_mode(BMDDisplayMode code);  // null when unknown

struct PixelFormatGeometry {
    BMDPixelFormat code;
    std::int32_t pixels_per_group;  // pixels packed together
    std::int32_t bytes_per_group;
    std::int32_t line_alignment;                    // the card pads its own lines to this many pixels
    BMDDetectedVideoInputFormatFlags signal_flags;  // what detection reports for such a signal
    // Black, as bytes repeated over a frame: what an input carries where it
    // has no picture of its own (an output that shows no frame yet).
    std::vector<std::uint8_t> black;
};

const std::vector<PixelFormatGeometry> &pixel_formats();
const PixelFormatGeometry *find_pixel_format(BMDPixelFormat code);  // null when unknown

// Fewest bytes a line of `width` pixels takes; the card's own input lines.
std::int64_t min_row_bytes(const PixelFormatGeometry &format, std::int64_t width);
std::int64_t aligned_row_bytes(const PixelFormatGeometry &format, std::int64_t width);

bool is_rgb_signal(BMDDetectedVideoInputFormatFlags flags);

}  // namespace virtual_card
