#pragma once

// Buffers that run a converter kernel at the edges of its memory, for the
// kernel equivalence tests and the fuzz targets: an input allocated to
// exactly its end, so that AddressSanitizer reports a read past it, and an
// output between guard bytes, poisoned so that AddressSanitizer reports a
// write into them where it happens, and checked afterwards for writes it
// cannot see. Both start at a chosen offset from a 64-byte boundary.
// Without AddressSanitizer the poisoning does nothing.

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace vidlane::testing {

inline constexpr std::size_t kBufferAlign = 64;
inline constexpr std::size_t kGuardBytes = 64;
inline constexpr std::uint8_t kGuardByte = 0xCD;

struct AlignedDelete {
    void operator()(std::uint8_t *p) const { ::operator delete[](p, std::align_val_t{kBufferAlign}); }
};
using AlignedBytes = std::unique_ptr<std::uint8_t, AlignedDelete>;

inline AlignedBytes aligned_bytes(std::size_t n) {
    return AlignedBytes(static_cast<std::uint8_t *>(::operator new[](n, std::align_val_t{kBufferAlign})));
}

// `bytes` bytes `offset` bytes past a 64-byte boundary, allocated to exactly
// their end; the bytes before them are poisoned (whole 8-byte granules of
// them: the sanitizer cannot poison the head of a granule alone).
class ExactInput {
public:
    ExactInput(std::size_t bytes, std::size_t offset) : storage_(aligned_bytes(offset + bytes)), offset_(offset) {
        ASAN_POISON_MEMORY_REGION(storage_.get(), offset_);
    }
    ~ExactInput() {
        if (storage_) ASAN_UNPOISON_MEMORY_REGION(storage_.get(), offset_);
    }
    ExactInput(ExactInput &&) = default;

    std::uint8_t *data() { return storage_.get() + offset_; }
    const std::uint8_t *data() const { return storage_.get() + offset_; }

private:
    AlignedBytes storage_;
    std::size_t offset_;
};

// `bytes` bytes `offset` bytes past a 64-byte boundary, filled with `fill`,
// between poisoned guard bytes.
class GuardedOutput {
public:
    GuardedOutput(std::size_t bytes, std::size_t offset, std::uint8_t fill)
        : storage_(aligned_bytes(kGuardBytes + offset + bytes + kGuardBytes)),
          start_(kGuardBytes + offset),
          bytes_(bytes) {
        std::memset(storage_.get(), kGuardByte, start_);
        std::memset(data(), fill, bytes_);
        std::memset(data() + bytes_, kGuardByte, kGuardBytes);
        ASAN_POISON_MEMORY_REGION(storage_.get(), start_);
        ASAN_POISON_MEMORY_REGION(data() + bytes_, kGuardBytes);
    }
    ~GuardedOutput() {
        if (storage_) unpoison();
    }
    GuardedOutput(GuardedOutput &&) = default;

    std::uint8_t *data() { return storage_.get() + start_; }
    const std::uint8_t *data() const { return storage_.get() + start_; }
    std::size_t size() const { return bytes_; }

    // The first guard byte changed, counted from the output's start
    // (negative before it), if any. Unpoisons the guards.
    std::optional<std::ptrdiff_t> touched_guard() const {
        unpoison();
        const std::uint8_t *p = storage_.get();
        for (std::size_t i = 0; i < start_; ++i) {
            if (p[i] != kGuardByte) return static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(start_);
        }
        for (std::size_t i = 0; i < kGuardBytes; ++i) {
            if (data()[bytes_ + i] != kGuardByte) return static_cast<std::ptrdiff_t>(bytes_ + i);
        }
        return std::nullopt;
    }

private:
    void unpoison() const { ASAN_UNPOISON_MEMORY_REGION(storage_.get(), start_ + bytes_ + kGuardBytes); }

    AlignedBytes storage_;
    std::size_t start_, bytes_;
};

}  // namespace vidlane::testing
