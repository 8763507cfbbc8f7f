#pragma once

// 'BGRA': 8-bit RGB with alpha, four bytes a pixel in the order blue, green,
// red, alpha, lines of width × 4 bytes with no gap.

#include <cstdint>

#include "convert/layout.h"

namespace vidlane::convert {

// Reorders the (height, width, 3) RGB bytes to BGRA with alpha 255; there
// are no options.
void rgb_to_bgra(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *bgra);

}  // namespace vidlane::convert
