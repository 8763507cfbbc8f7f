#pragma once

// The base of the objects the module implements for the SDK (the HDR video
// frame handed to the output, the input callback registered with the input).
//
// The SDK takes and drops references from its own threads, so the count is
// atomic; the object deletes itself when the last reference goes.
// QueryInterface answers IUnknown and the primary interface with the
// primary face, each further interface with its own face, and refuses every
// other ID. All faces share the one count.

#include <atomic>
#include <cstdint>

#include "device/sdk.h"

namespace DeckLink {

template <class Primary, class... Others>
class SdkObject : public Primary, public Others... {
public:
    SdkObject(const SdkObject &) = delete;
    SdkObject &operator=(const SdkObject &) = delete;

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (out == nullptr) return E_POINTER;
        *out = face(iid);
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return static_cast<ULONG>(ref_count_.fetch_add(1, std::memory_order_relaxed) + 1); }

    ULONG Release() override {
        const std::int32_t left = ref_count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    SdkObject() = default;  // one reference, the creator's
    virtual ~SdkObject() = default;

private:
    void *face(REFIID iid) {
        if (same_iid(iid, sdk_iid<IUnknown>()) || same_iid(iid, sdk_iid<Primary>()))
            return static_cast<Primary *>(this);
        void *found = nullptr;
        ((found == nullptr && same_iid(iid, sdk_iid<Others>()) ? found = static_cast<Others *>(this) : found), ...);
        return found;
    }

    std::atomic<std::int32_t> ref_count_{1};
};

}  // namespace DeckLink
