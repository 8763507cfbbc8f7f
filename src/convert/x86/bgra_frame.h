#pragma once

// The frame of rgb_to_bgra as one run of pixels for every level: the
// level's vector loop covers its whole blocks, the scalar kernel the rest.

#include <cstddef>
#include <cstdint>

#include "convert/bgra.h"
#include "convert/layout.h"

namespace vidlane::convert {

// blocks(rgb, pixels, bgra) converts the whole blocks of `pixels` pixels and
// returns how many pixels it converted.
using BgraBlocks = std::size_t (*)(const std::uint8_t *, std::size_t, std::uint8_t *);

inline void bgra_frame(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *bgra,
                       BgraBlocks blocks) {
    const std::size_t pixels = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    const std::size_t done = blocks(rgb, pixels, bgra);
    if (done < pixels) {
        rgb_to_bgra(rgb + 3 * done, {static_cast<std::int32_t>(pixels - done), 1}, options, bgra + 4 * done);
    }
}

}  // namespace vidlane::convert
