#pragma once

// The size of the frames the module makes for a pixel format: one rule for
// the output's frame buffer, the frames it hands to the card, and capture.
// The line of each format is the line its packer writes.

#include <cstdint>
#include <optional>

#include "core/enums.h"

namespace DeckLink {

// Bytes of one line of `width` pixels (width >= 0): BGRA and RGB10 width × 4,
// RGB12 ((width + 7) / 8) × 36, YUV10 ((width + 5) / 6) × 16, YUV8 and every
// value without a member width × 2.
std::uint64_t frame_row_bytes(PixelFormat format, std::int32_t width);

struct FrameGeometry {
    std::int32_t row_bytes;
    std::int32_t frame_bytes;  // row_bytes × height
};

// The geometry of a frame of `width` × `height` pixels, or nothing when the
// width or height is not positive or the frame does not fit in 32-bit
// signed arithmetic.
std::optional<FrameGeometry> frame_geometry(PixelFormat format, std::int32_t width, std::int32_t height);

}  // namespace DeckLink
