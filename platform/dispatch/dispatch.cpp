// The SDK entry point. Like the vendor's dispatch code, it loads the driver
// library by name at run time, once, and forwards to it. It looks in the
// search path of the binary this code is linked into (the vidlane module's
// run-time path points at the virtual card's package), then where the loader
// looks by default.

#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <string>
#include <vector>

#include "decklink_api.h"
#include "dispatch/driver_abi.h"

namespace {

// The loader searches the run-time path of the binary that calls dlopen. A
// preloaded library that intercepts dlopen (a sanitizer runtime, a
// profiler) becomes that caller, and this binary's path would be passed over,
// so the folders of its search path are tried here by full path.
void *open_from_own_search_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&open_from_own_search_path), &info) == 0 || info.dli_fname == nullptr) {
        return nullptr;
    }
    void *self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (self == nullptr) return nullptr;  // the main program: the loader's own search covers it
    void *library = nullptr;
    Dl_serinfo size{};
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
        std::vector<char> storage(size.dls_size);
        auto *paths = reinterpret_cast<Dl_serinfo *>(storage.data());
        *paths = size;  // as RTLD_DI_SERINFOSIZE left it, which RTLD_DI_SERINFO expects
        if (dlinfo(self, RTLD_DI_SERINFO, paths) == 0) {
            for (unsigned i = 0; i < paths->dls_cnt && library == nullptr; ++i) {
                const std::string path = std::string(paths->dls_serpath[i].dls_name) + "/" + VL_DRIVER_LIBRARY;
                library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            }
        }
    }
    dlclose(self);
    return library;
}

VlDriverCreateIterator load_driver() {
    void *library = open_from_own_search_path();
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
