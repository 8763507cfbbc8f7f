#include "input/frame_buffers.h"

#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace DeckLink {

void copy_frame_bytes(std::uint8_t *to, const std::uint8_t *from, std::size_t size) {
#if defined(__SSE2__)
    if (size >= stream_copy_bytes) {
        // Plain copies up to the first 16-byte aligned address and after the
        // last whole 64 bytes; streaming stores between.
        std::size_t i = (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16;
        std::memcpy(to, from, i);
        for (; i + 64 <= size; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + 48), d);
        }
        // Streaming stores are weakly ordered: they must be done before the
        // frame is handed to another thread.
        _mm_sfence();
        std::memcpy(to + i, from + i, size - i);
        return;
    }
#endif
    std::memcpy(to, from, size);
}

SharedBytes FrameBuffers::copy_of(const std::uint8_t *first, std::size_t size) {
    Buffer buffer;
    std::vector<Buffer> other_size;  // freed once the mutex is released
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (size != size_) {
            size_ = size;
            other_size.swap(kept_);
            reserve_kept();
        } else if (!kept_.empty()) {
            buffer = std::move(kept_.back());
            kept_.pop_back();
        }
    }
    if (buffer)
        copy_frame_bytes(buffer->data(), first, size);
    else
        buffer = std::make_unique<SharedBytes::Storage>(first, first + size);  // the pages are new anyway
    std::weak_ptr<FrameBuffers> home = weak_from_this();
    // The storage is made writable here and handed out read-only; it comes
    // back writable. Should the handle's own allocation fail, the deleter
    // runs on the buffer.
    return SharedBytes(std::shared_ptr<const SharedBytes::Storage>(
        buffer.release(), [home = std::move(home)](const SharedBytes::Storage *bytes) {
            Buffer back(const_cast<SharedBytes::Storage *>(bytes));
            if (std::shared_ptr<FrameBuffers> buffers = home.lock()) buffers->come_back(std::move(back));
        }));
}

void FrameBuffers::keep(std::size_t count) {
    std::vector<Buffer> surplus;  // freed once the mutex is released
    std::lock_guard<std::mutex> lock(mutex_);
    keep_ = count;
    while (kept_.size() > keep_) {
        surplus.push_back(std::move(kept_.back()));
        kept_.pop_back();
    }
    reserve_kept();
}

void FrameBuffers::reserve_kept() {
    try {
        kept_.reserve(keep_);
    } catch (const std::bad_alloc &) {
        // fewer kept: come_back keeps only what fits
    }
}

void FrameBuffers::come_back(Buffer buffer) {
    // A deleter: no allocation here, so only a buffer with a place kept for it stays.
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.size() < keep_ && kept_.size() < kept_.capacity() && buffer->size() == size_)
        kept_.push_back(std::move(buffer));
    // else freed once the mutex is released: `buffer` was declared before it
}

}  // namespace DeckLink
