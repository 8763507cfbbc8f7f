#pragma once

// Counted references to SDK objects.

#include <utility>

#include "device/sdk.h"

namespace DeckLink {

// Holds one reference to an SDK object and releases it exactly once: on
// reset(), on destruction, or when a new reference is put in its place.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T *adopted) : p_(adopted) {}  // takes over one reference
    ~ComPtr() { reset(); }
    ComPtr(ComPtr &&other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr &operator=(ComPtr &&other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For an out-parameter: releases what is held, then receives the new reference.
    T **put() {
        reset();
        return &p_;
    }
    void reset() {
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }
    // Forgets the reference without releasing it: it belongs to another
    // process's driver (device/opening_process.h).
    void abandon() { p_ = nullptr; }

private:
    T *p_ = nullptr;
};

// Asks `object` for interface I. Null when it is not offered; `result`, when
// given, receives the SDK's answer.
template <class I, class T>
ComPtr<I> query_interface(T *object, HRESULT *result = nullptr) {
    void *raw = nullptr;
    const HRESULT hr = object->QueryInterface(sdk_iid<I>(), &raw);
    if (result != nullptr) *result = hr;
    if (hr != S_OK) return {};  // a failed answer hands over nothing
    return ComPtr<I>(static_cast<I *>(raw));
}

}  // namespace DeckLink
