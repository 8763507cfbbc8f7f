#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace DeckLink {

// An immutable byte buffer with shared ownership.
//
// A captured frame's bytes are built once on the driver's thread, moved into
// the newest-frame slot and from there into the caller's record. Python views
// of the bytes hold their own reference, so refilling or destroying the record
// never frees memory that a view still exposes.
class SharedBytes {
public:
    using Storage = std::vector<std::uint8_t>;

    SharedBytes() = default;
    explicit SharedBytes(Storage &&bytes) : storage_(std::make_shared<const Storage>(std::move(bytes))) {}
    // Bytes whose owner handle has a deleter of its own (a buffer that goes
    // back to where it came from).
    explicit SharedBytes(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}

    SharedBytes(const SharedBytes &) = default;
    SharedBytes &operator=(const SharedBytes &) = default;
    // A moved-from buffer is empty, like a moved-from vector.
    SharedBytes(SharedBytes &&other) noexcept : storage_(std::move(other.storage_)) {}
    SharedBytes &operator=(SharedBytes &&other) noexcept {
        storage_ = std::move(other.storage_);
        return *this;
    }

    const std::uint8_t *data() const { return storage_ ? storage_->data() : nullptr; }
    std::size_t size() const { return storage_ ? storage_->size() : 0; }
    bool empty() const { return size() == 0; }

    // The owner handle a view keeps alive; null for an empty buffer.
    const std::shared_ptr<const Storage> &storage() const { return storage_; }

private:
    std::shared_ptr<const Storage> storage_;
};

}  // namespace DeckLink
