#include "convert/isa.h"

#include <atomic>

namespace vidlane::convert {
namespace {

#if VL_X86
// __builtin_cpu_supports also checks that the operating system saves the
// vector registers of AVX and AVX-512.
#define VL_CPU_HAS(feature) &&__builtin_cpu_supports(feature)

IsaLevel detect() {
    __builtin_cpu_init();
    IsaLevel level = IsaLevel::Scalar;
#define VL_X(member, name, features) \
    if (!(true features(VL_CPU_HAS))) return level;  \
    level = IsaLevel::member;
    VL_ISA_LEVELS(VL_X)
#undef VL_X
    return level;
}
#undef VL_CPU_HAS
#else
IsaLevel detect() { return IsaLevel::Scalar; }
#endif

std::atomic<IsaLevel> limit{kTopIsaLevel};

}  // namespace

const char *isa_name(IsaLevel level) {
    switch (level) {
#define VL_X(member, name, features) \
    case IsaLevel::member:           \
        return name;
        VL_ISA_LEVELS(VL_X)
#undef VL_X
    }
    return "unknown";
}

IsaLevel cpu_isa_level() {
    static const IsaLevel level = detect();
    return level;
}

IsaLevel isa_limit() { return limit.load(std::memory_order_relaxed); }

void set_isa_limit(IsaLevel level) { limit.store(level, std::memory_order_relaxed); }

IsaLevel active_isa_level() {
    const IsaLevel cpu = cpu_isa_level(), allowed = isa_limit();
    return cpu < allowed ? cpu : allowed;
}

}  // namespace vidlane::convert
