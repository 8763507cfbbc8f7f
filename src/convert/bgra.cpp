/*
 * Converts packed RGB pixels to BGRA by swapping red and blue and adding an opaque alpha byte.
 */
#include "convert/bgra.h"

#include <cstddef>

namespace vidlane::convert {

void rgb_to_bgra(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &, std::uint8_t *bgra) {
    // Widening before multiplying keeps width × height from overflowing int; zero width or height
    // writes nothing.
    const std::size_t pixels = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    for (std::size_t i = 0; i < pixels; ++i, rgb += 3, bgra += 4) {
        // For example, RGB (10, 20, 30) becomes BGRA (30, 20, 10, 255).
        bgra[0] = rgb[2];
        bgra[1] = rgb[1];
        bgra[2] = rgb[0];
        bgra[3] = 255;
    }
}

}  // namespace vidlane::convert
