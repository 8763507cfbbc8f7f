// The SDK entry point. Like the vendor's dispatch code, it loads the driver
// library at run time, once, and forwards to it: first from the directory of
// the binary this code is linked into, then from the loader's default path.

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "decklink_api.h"
#include "dispatch/driver_abi.h"

namespace {

VlDriverCreateIterator load_driver() {
    std::string beside;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&load_driver), &info) != 0 && info.dli_fname != nullptr) {
        std::string self = info.dli_fname;
        const auto slash = self.rfind('/');
        if (slash != std::string::npos) beside = self.substr(0, slash + 1) + VL_DRIVER_LIBRARY;
    }
    void *library = nullptr;
    if (!beside.empty()) library = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = dlopen(VL_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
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
