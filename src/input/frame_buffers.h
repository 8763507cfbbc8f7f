#pragma once

// Buffers for the bytes of captured frames, used again. A buffer whose last
// holder lets go (a record refilled, a frame dropped, a Python view gone)
// comes back here while capture runs, instead of being freed, and a later
// frame of its size is copied into it. Its memory is mapped already: the
// pages of a new buffer each cost a page fault when the copy first writes
// them, which for a 2160p frame takes several times as long as the copy.
//
// The buffers handed out refer back to this by a weak reference: it may go
// away before them, and they are then freed as any others. Every member is
// safe to call from any thread; the mutex is held only to move a buffer in
// or out, never together with another lock, and never while memory is freed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/shared_bytes.h"

namespace DeckLink {

// Copies a frame's bytes that the caller reads later, if at all, from memory:
// from stream_copy_bytes on, with streaming stores, which write past the
// caches instead of first reading every line they write into them. glibc's
// memcpy streams only above a share of the last-level cache size, which a
// virtual machine may report as hundreds of megabytes; below it a frame of
// 2160p costs up to three times a streamed copy. Byte for byte what memcpy
// writes; memcpy where streaming stores are not available.
inline constexpr std::size_t stream_copy_bytes = std::size_t{1} << 20;  // past a core's L2 cache
void copy_frame_bytes(std::uint8_t *to, const std::uint8_t *from, std::size_t size);

class FrameBuffers : public std::enable_shared_from_this<FrameBuffers> {
public:
    // Bytes holding a copy of [first, first + size): a buffer of that size
    // that came back, or a new one. Either way the one copy of the bytes.
    SharedBytes copy_of(const std::uint8_t *first, std::size_t size);

    // Keeps up to `count` buffers that come back (0: none); those kept
    // beyond it are freed now.
    void keep(std::size_t count);

private:
    using Buffer = std::unique_ptr<SharedBytes::Storage>;
    // Runs in the deleter of the bytes handed out: allocates nothing.
    void come_back(Buffer buffer);
    // Room for keep_ buffers, allocated now (mutex_ held), or as much as memory allows.
    void reserve_kept();

    std::mutex mutex_;
    std::vector<Buffer> kept_;
    std::size_t keep_ = 0;
    std::size_t size_ = 0;  // of the frames copied last
};

}  // namespace DeckLink
