#pragma once

// Software prefetch for the vector loops of the 8-bit converters: each block
// asks for the bytes kPrefetchDistance ahead of what it reads and writes.
// Where the hardware prefetchers keep up this costs a few load-port slots;
// where they do not (measured on the virtual machines the project runs on,
// beyond L2), the loops otherwise wait on the cache. Prefetches never fault,
// so asking past a buffer's end is harmless.

#include <cstddef>

namespace vidlane::convert {

inline constexpr std::size_t kPrefetchDistance = 2048;

// The cache lines of `bytes` bytes from `p` + kPrefetchDistance (a block's
// bytes, rounded up to lines; successive blocks cover every line).
template <std::size_t Bytes>
inline void prefetch_ahead(const void *p) {
    for (std::size_t i = 0; i < Bytes; i += 64) {
        __builtin_prefetch(static_cast<const char *>(p) + kPrefetchDistance + i, 0, 3);
    }
}

}  // namespace vidlane::convert
