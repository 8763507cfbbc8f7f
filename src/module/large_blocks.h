#pragma once

// Memory for large results (result_array.h).
//
// A frame-sized result mapped fresh from the operating system pays a page
// fault per page and the kernel's zeroing of every page, on every call: at
// 3840x2160 a large part of a memory copy's time. The C allocator maps every
// block above its threshold (at most 32 MiB on 64-bit glibc) afresh and
// unmaps it when freed, and gives memory freed at the top of its heap back
// to the system once more than twice that threshold is free (the three
// 16.6 MB planes of an unpacker at 3840x2160), so a loop of conversions at
// that size faults on every call.
//
// LargeBlocks maps such blocks itself, aligned to 2 MiB and advised to use
// transparent huge pages (few faults for a new block), and keeps the most
// recently freed ones for the next request of the same size, so that a loop
// converting frame after frame writes into memory that is already mapped.
// The keeping is bounded: at most kKeptBlocks blocks of at most kKeptBytes
// together (the results of one call of every converter at 3840x2160 fit),
// each handed back to the kernel as lazily freeable (MADV_FREE): under
// memory pressure the kernel takes their pages without writing them
// anywhere, and a block whose pages were taken is simply faulted in again on
// reuse. Where lazy freeing is not available, freed blocks are unmapped at
// once.
//
// Smaller requests, and every request on systems without these calls, go to
// the C allocator; release() and reallocate() tell the blocks apart.

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vidlane {

class LargeBlocks {
public:
    // Requests from this size up are mapped here. The C allocator's trimming
    // already strikes several results of 1 MiB or more freed together: the
    // three 4.1 MB planes of an unpacker at 1920x1080 are given back to the
    // system and faulted in again on every call.
    static constexpr std::size_t kMinimumBytes = std::size_t{1} << 20;
    // Freed blocks kept for reuse, at most.
    static constexpr std::size_t kKeptBlocks = 4;
    static constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

    LargeBlocks() = default;
    ~LargeBlocks();
    LargeBlocks(const LargeBlocks &) = delete;
    LargeBlocks &operator=(const LargeBlocks &) = delete;

    // `bytes` bytes (at least 1), or null when no memory is left. zeroed:
    // every byte 0, as calloc.
    void *allocate(std::size_t bytes, bool zeroed = false);
    // Frees a block of allocate(); null is ignored.
    void release(void *p);
    // As realloc: the first min(old, new) bytes kept; null when no memory is
    // left, with `p` untouched.
    void *reallocate(void *p, std::size_t bytes);

    // Blocks handed out and blocks kept for reuse, for tests.
    std::size_t live_blocks() const;
    std::size_t kept_blocks() const;

private:
    struct Block {
        void *data;
        std::size_t mapped;  // bytes mapped, a multiple of 2 MiB
    };

    std::size_t mapped_size_of(void *p) const;  // 0: not one of ours

    mutable std::mutex mutex_;
    std::unordered_map<void *, std::size_t> live_;  // data -> bytes mapped
    std::vector<Block> kept_;                       // most recently freed last
    std::size_t kept_bytes_ = 0;
};

}  // namespace vidlane
