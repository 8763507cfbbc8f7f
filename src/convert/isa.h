#pragma once

// Instruction-set levels of the converter kernels and the choice among them.
//
// A converter has a plain scalar kernel and may have faster ones, one per
// level (converters.h). The level in use is the highest one that this CPU and
// its operating system support, detected once, and no higher than a limit
// that tests lower to run each level in turn. One build runs on every x86-64
// CPU; on other architectures only the scalar level exists.
//
// The kernels of a level live in source files of their own under
// src/convert/x86, one per format (converters.h says how one is added).
// Every function that uses the level's instructions carries the level's
// target attribute; the level description a file includes (x86/avx2.inc and
// its siblings) names it VL_TARGET_LEVEL, and VL_INLINE for the small
// functions inlined into the loops:
//
//     VL_TARGET_LEVEL std::size_t pack_loop(const float *rgb, ...) { ... }
//
// The attribute, rather than a compiler flag for the whole file, keeps the
// inline functions and templates of the included headers compiled for the
// baseline: the linker can then never pick a copy of one of them built for a
// newer CPU for the scalar path. The kernels' entry points, which walk the
// frame (x86/frames.h) and call the loops, are plain C++. Lambdas do not
// inherit the attribute: give helpers that use intrinsics the attribute
// themselves.

namespace vidlane::convert {

#if defined(__x86_64__) || defined(__i386__)
#define VL_X86 1
#else
#define VL_X86 0
#endif

// The CPU features of each level, as GCC and Clang name them in target
// attributes; a level includes those below it. A feature added here needs its
// CPUID bit in isa.cpp.
// The AVX2 level includes FMA, as every AVX2 CPU of Intel and AMD has it
// (x86-64-v3). A kernel fuses a multiply and an add only where the product
// is exact, so that the fused result is the scalar kernel's separately
// rounded one; -ffp-contract=off keeps the compiler from fusing any other.
#define VL_SCALAR_FEATURES(F)
#define VL_SSE41_FEATURES(F) F("sse4.1")
#define VL_AVX2_FEATURES(F) VL_SSE41_FEATURES(F) F("avx2") F("bmi") F("bmi2") F("f16c") F("fma") F("popcnt")
#define VL_AVX512_FEATURES(F) VL_AVX2_FEATURES(F) F("avx512f") F("avx512bw") F("avx512cd") F("avx512dq") F("avx512vl")
#define VL_AVX512ICL_FEATURES(F) \
    VL_AVX512_FEATURES(F)        \
    F("avx512vbmi") F("avx512vbmi2") F("avx512vnni") F("avx512bitalg") F("avx512vpopcntdq") F("avx512ifma") F("gfni")

// X(member, name, features): the levels from lowest to highest.
#define VL_ISA_LEVELS(X)                     \
    X(Scalar, "scalar", VL_SCALAR_FEATURES)  \
    X(Sse41, "SSE4.1", VL_SSE41_FEATURES)    \
    X(Avx2, "AVX2", VL_AVX2_FEATURES)        \
    X(Avx512, "AVX-512", VL_AVX512_FEATURES) \
    X(Avx512Icl, "AVX-512 ICL", VL_AVX512ICL_FEATURES)

enum class IsaLevel : int {
#define VL_X(member, name, features) member,
    VL_ISA_LEVELS(VL_X)
#undef VL_X
};

inline constexpr int kIsaLevelCount = 0
#define VL_X(member, name, features) +1
    VL_ISA_LEVELS(VL_X)
#undef VL_X
    ;

inline constexpr IsaLevel kTopIsaLevel = static_cast<IsaLevel>(kIsaLevelCount - 1);

// Target attributes for the functions of a level's kernels (x86 only).
#if VL_X86
#define VL_TARGET_FEATURE(feature) "," feature
#define VL_TARGET(features) __attribute__((target("sse2" features(VL_TARGET_FEATURE))))
#define VL_TARGET_SSE41 VL_TARGET(VL_SSE41_FEATURES)
#define VL_TARGET_AVX2 VL_TARGET(VL_AVX2_FEATURES)
#if defined(VL_AVX512_EMULATION)
// A test build whose AVX-512 kernels use portable code in place of the CPU's
// AVX-512 instructions (x86/avx512_intrinsics.h): their functions are AVX2
// code, and the AVX-512 levels count as supported where AVX2 is.
#define VL_TARGET_AVX512 VL_TARGET_AVX2
#define VL_TARGET_AVX512ICL VL_TARGET_AVX2
#else
#define VL_TARGET_AVX512 VL_TARGET(VL_AVX512_FEATURES)
#define VL_TARGET_AVX512ICL VL_TARGET(VL_AVX512ICL_FEATURES)
#endif
#endif

// The level's name as tests and reports print it ("AVX2").
const char *isa_name(IsaLevel level);

// The highest level this CPU and operating system support; detected once.
// (In a build with emulated AVX-512, the top level where AVX2 is supported.)
IsaLevel cpu_isa_level();

// Whether this CPU and operating system support a feature of the levels,
// named as above; false for other names.
bool cpu_has_feature(const char *feature);

// The highest level kernels may use (the top level unless lowered), and the
// level in use: the lower of the two.
IsaLevel isa_limit();
void set_isa_limit(IsaLevel level);
IsaLevel active_isa_level();

// Lowers (or raises) the limit for a scope, e.g. to run a test at one level.
class ScopedIsaLimit {
public:
    explicit ScopedIsaLimit(IsaLevel level) : previous_(isa_limit()) { set_isa_limit(level); }
    ~ScopedIsaLimit() { set_isa_limit(previous_); }
    ScopedIsaLimit(const ScopedIsaLimit &) = delete;
    ScopedIsaLimit &operator=(const ScopedIsaLimit &) = delete;

private:
    IsaLevel previous_;
};

}  // namespace vidlane::convert
