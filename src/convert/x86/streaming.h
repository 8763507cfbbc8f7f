#pragma once

// When the unpackers write their planes past the caches. Their planes are
// larger than what they read (full-width chroma), and a plane line written
// whole with streaming stores is not read into the cache first: from frames
// of 4 Mi pixels (3840x2160 and larger; 24 MB of uint16 planes) on, that
// saves a third of the memory traffic. Smaller frames keep ordinary stores,
// whose result the caller's next step finds in the cache.

#include <cstddef>
#include <cstdint>

#include "convert/layout.h"

namespace vidlane::convert {

inline constexpr std::size_t kStreamPixels = std::size_t{1} << 22;

// Streaming stores need 64-byte aligned addresses: every plane's lines start
// at such an address when the planes do and a line is a whole number of
// `line_samples`-sample stores.
template <typename T>
bool stream_planes(FrameSize size, std::size_t line_samples, const T *a, const T *b, const T *c) {
    const auto address = [](const T *p) { return reinterpret_cast<std::uintptr_t>(p); };
    const std::size_t width = static_cast<std::size_t>(size.width);
    return width * static_cast<std::size_t>(size.height) >= kStreamPixels && width % line_samples == 0 &&
           (address(a) | address(b) | address(c)) % 64 == 0;
}

}  // namespace vidlane::convert
