/*
 * Computes line and frame sizes from a pixel format's packed layout, rejecting frames whose sizes
 * do not fit in int32.
 */
#include "device/frame_size.h"

#include <limits>

#include "convert/layout.h"

namespace DeckLink {

std::uint64_t frame_row_bytes(PixelFormat format, std::int32_t width) {
    const vidlane::convert::PackedLayout *layout = vidlane::convert::packed_layout(format);
    // A format with no layout uses the 2vuy line, so a width of 1921 gives 3842 bytes.
    return (layout != nullptr ? *layout : vidlane::convert::k2vuyLayout).line_bytes(width);
}

std::optional<FrameGeometry> frame_geometry(PixelFormat format, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // For example, BGRA at 1920 by 1080 gives a row of 7680 bytes and a frame of 8294400, well
    // below 2147483647.
    constexpr std::uint64_t largest = std::numeric_limits<std::int32_t>::max();
    const std::uint64_t row = frame_row_bytes(format, width);
    // Here row < 2^31 and height < 2^31: the product cannot wrap in 64 bits.
    if (row > largest || row * static_cast<std::uint64_t>(height) > largest) return std::nullopt;
    return FrameGeometry{static_cast<std::int32_t>(row),
                         static_cast<std::int32_t>(row * static_cast<std::uint64_t>(height))};
}

}  // namespace DeckLink
