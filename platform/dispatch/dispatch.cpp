// The SDK entry point. Like the vendor's dispatch code, it loads the driver
// library by name at run time, once, and forwards to it. The loader looks in
// the run-time path of the binary this code is linked into (the vidlane
// module's points at the virtual card's package), then in its default path.

#include <dlfcn.h>

#include <mutex>

#include "decklink_api.h"
#include "dispatch/driver_abi.h"

namespace {

VlDriverCreateIterator load_driver() {
    void *library = dlopen(VL_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    // The library stays loaded for the life of the process.
    return reinterpret_cast<VlDriverCreateIterator>(dlsym(library, VL_DRIVER_ENTRY));
}

}  // namespace

extern "C" IDeckLinkIterator *CreateDeckLinkIteratorInstance(void) {
    static std::once_flag once;
    static VlDriverCreateIterator create = nullptr;
    std::call_once(once, [] { create = load_driver(); });
    return create != nullptr ? create() : nullptr;
}
