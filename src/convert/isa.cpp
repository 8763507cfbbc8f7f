/*
 * Finds the highest instruction-set level that this CPU and its operating system support, and
 * combines it with a limit that can be changed at run time. On x86, the CPUID leaves and XCR0 are
 * read once into a cached CpuId. Each feature name that the levels list is looked up in a table
 * that gives its register bit and the saved register state it needs. detect walks the levels from
 * lowest to highest and stops at the first one whose features are not all present. cpu_isa_level
 * caches that answer, and active_isa_level returns the lower of it and the atomic limit. On other
 * architectures the scalar level is the only result.
 */
#include "convert/isa.h"

#include <atomic>
#include <cstdint>

#if VL_X86
#include <cpuid.h>
#endif

namespace vidlane::convert {
namespace {

#if VL_X86
// The CPU's answers that the levels' features are read from: CPUID leaf 1
// and leaf 7 (subleaf 0), and the register state the operating system saves
// (XCR0), which AVX and AVX-512 instructions need besides the CPU's support.
// Read here rather than with __builtin_cpu_supports, whose feature names
// differ between compilers (clang 14 has no "f16c").
struct CpuId {
    unsigned leaf1_ecx = 0, leaf7_ebx = 0, leaf7_ecx = 0;
    std::uint64_t xcr0 = 0;
};

CpuId read_cpuid() {
    CpuId id;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid fails for a leaf above the CPU's maximum. The register then stays zero, so none
    // of that leaf's features count as present.
    if (__get_cpuid(1, &a, &b, &c, &d)) id.leaf1_ecx = c;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        id.leaf7_ebx = b;
        id.leaf7_ecx = c;
    }
    // xgetbv may only run when OSXSAVE is set. Without it xcr0 stays 0, so every feature with a
    // nonzero state reads as absent, while features with state 0 still pass on their CPUID bit
    // alone.
    if (id.leaf1_ecx & bit_OSXSAVE) {
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        id.xcr0 = static_cast<std::uint64_t>(hi) << 32 | lo;
    }
    return id;
}

enum Register { kLeaf1Ecx, kLeaf7Ebx, kLeaf7Ecx };
constexpr std::uint64_t kAvxState = 0x06;     // XMM and YMM registers
constexpr std::uint64_t kAvx512State = 0xE6;  // those, the opmask and the ZMM registers

struct Feature {
    const char *name;  // as the levels name it (isa.h)
    Register reg;
    unsigned bit;
    std::uint64_t state;  // XCR0 bits the operating system must save
};

constexpr Feature kFeatures[] = {
    {"fma", kLeaf1Ecx, 12, kAvxState},
    {"sse4.1", kLeaf1Ecx, 19, 0},
    {"popcnt", kLeaf1Ecx, 23, 0},
    {"f16c", kLeaf1Ecx, 29, kAvxState},
    {"avx2", kLeaf7Ebx, 5, kAvxState},
    {"bmi", kLeaf7Ebx, 3, 0},
    {"bmi2", kLeaf7Ebx, 8, 0},
    {"avx512f", kLeaf7Ebx, 16, kAvx512State},
    {"avx512dq", kLeaf7Ebx, 17, kAvx512State},
    {"avx512ifma", kLeaf7Ebx, 21, kAvx512State},
    {"avx512cd", kLeaf7Ebx, 28, kAvx512State},
    {"avx512bw", kLeaf7Ebx, 30, kAvx512State},
    {"avx512vl", kLeaf7Ebx, 31, kAvx512State},
    {"avx512vbmi", kLeaf7Ecx, 1, kAvx512State},
    {"avx512vbmi2", kLeaf7Ecx, 6, kAvx512State},
    {"gfni", kLeaf7Ecx, 8, 0},
    {"avx512vnni", kLeaf7Ecx, 11, kAvx512State},
    {"avx512bitalg", kLeaf7Ecx, 12, kAvx512State},
    {"avx512vpopcntdq", kLeaf7Ecx, 14, kAvx512State},
};

// constexpr, so that the static_assert below can run the lookup at compile time.
constexpr bool same_name(const char *a, const char *b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr const Feature *find_feature(const char *name) {
    for (const Feature &f : kFeatures) {
        if (same_name(f.name, name)) return &f;
    }
    return nullptr;
}

#define VL_KNOWN(feature) &&find_feature(feature) != nullptr
// The top level includes the features of every level below it. Each of its features expands to "&&
// find_feature(name) != nullptr", so a name in isa.h that kFeatures lacks fails the build instead
// of detect dereferencing null.
static_assert(true VL_AVX512ICL_FEATURES(VL_KNOWN), "a feature of the levels is missing from kFeatures");
#undef VL_KNOWN

bool has(const CpuId &id, const Feature &f) {
    const unsigned reg = f.reg == kLeaf1Ecx ? id.leaf1_ecx : f.reg == kLeaf7Ebx ? id.leaf7_ebx : id.leaf7_ecx;
    // The state test needs every required XCR0 bit, not just one of them. For avx2 the test is
    // (xcr0 & 0x06) == 0x06, so an xcr0 of 0x02 still fails.
    return (reg >> f.bit & 1u) != 0 && (id.xcr0 & f.state) == f.state;
}

const CpuId &cpu_id() {
    // A function-local static, so CPUID and xgetbv run once even when several threads call this
    // first.
    static const CpuId id = read_cpuid();
    return id;
}

IsaLevel detect() {
    IsaLevel level = IsaLevel::Scalar;
#define VL_CPU_HAS(feature) &&has(cpu_id(), *find_feature(feature))
// Levels come lowest first and each includes the ones below it, so once a level fails no higher
// level can pass. For example, a CPU with AVX2 but no avx512f passes Avx2, fails at Avx512 and
// returns Avx2.
#define VL_X(member, name, features)                \
    if (!(true features(VL_CPU_HAS))) return level; \
    level = IsaLevel::member;
    VL_ISA_LEVELS(VL_X)
#undef VL_X
#undef VL_CPU_HAS
    return level;
}
#else
IsaLevel detect() { return IsaLevel::Scalar; }
#endif

// Starts at the top level, so an unset limit never lowers the detected level. Relaxed ordering is
// used because only this value is shared, and no other data is published with it.
std::atomic<IsaLevel> limit{kTopIsaLevel};

}  // namespace

bool cpu_has_feature(const char *feature) {
#if VL_X86
    const Feature *f = find_feature(feature);
    // An unknown name gives false instead of dereferencing null.
    return f != nullptr && has(cpu_id(), *f);
#else
    (void)feature;
    return false;
#endif
}

const char *isa_name(IsaLevel level) {
    switch (level) {
#define VL_X(member, name, features) \
    case IsaLevel::member:           \
        return name;
        VL_ISA_LEVELS(VL_X)
#undef VL_X
    }
    // Reached only for a value that is not a member, such as one cast from an int.
    return "unknown";
}

IsaLevel cpu_isa_level() {
#if defined(VL_AVX512_EMULATION)
    // In the emulation build the AVX-512 kernels are AVX2 code, so any CPU with AVX2 reports the
    // top level.
    static const IsaLevel level = detect() >= IsaLevel::Avx2 ? kTopIsaLevel : detect();
#else
    static const IsaLevel level = detect();
#endif
    return level;
}

IsaLevel isa_limit() { return limit.load(std::memory_order_relaxed); }

void set_isa_limit(IsaLevel level) { limit.store(level, std::memory_order_relaxed); }

IsaLevel active_isa_level() {
    const IsaLevel cpu = cpu_isa_level(), allowed = isa_limit();
    // Levels compare in the order VL_ISA_LEVELS lists them. A CPU at Avx2 with the limit at Avx512
    // gives Avx2, and with the limit at Sse41 gives Sse41.
    return cpu < allowed ? cpu : allowed;
}

}  // namespace vidlane::convert
