// The choice of kernel by instruction-set level: the slots' fallback to the
// next lower level, the limit that tests and the benchmark lower, and the
// detection of the CPU's level.

#include <gtest/gtest.h>

#include "convert/converters.h"

using namespace vidlane::convert;

namespace {

void scalar_kernel(const PackedFrame &, const ConvertOptions &, float *) {}
void avx2_kernel(const PackedFrame &, const ConvertOptions &, float *) {}

TEST(KernelSlots, EmptySlotsFallBackToTheNextLowerLevel) {
    constexpr auto slots = scalar(&scalar_kernel).with(IsaLevel::Avx2, &avx2_kernel);
    static_assert(slots.at(IsaLevel::Scalar) == &scalar_kernel);
    static_assert(slots.at(IsaLevel::Sse41) == &scalar_kernel);
    static_assert(slots.at(IsaLevel::Avx2) == &avx2_kernel);
    static_assert(slots.at(kTopIsaLevel) == &avx2_kernel);

    {
        const ScopedIsaLimit limit(IsaLevel::Sse41);
        EXPECT_EQ(active_isa_level(), cpu_isa_level() < IsaLevel::Sse41 ? cpu_isa_level() : IsaLevel::Sse41);
        EXPECT_EQ(slots.selected(), &scalar_kernel);
        {
            const ScopedIsaLimit inner(kTopIsaLevel);
            EXPECT_EQ(active_isa_level(), cpu_isa_level());
            EXPECT_EQ(slots.selected(), cpu_isa_level() >= IsaLevel::Avx2 ? &avx2_kernel : &scalar_kernel);
        }
        EXPECT_EQ(isa_limit(), IsaLevel::Sse41);
    }
    EXPECT_EQ(isa_limit(), kTopIsaLevel);
}

}  // namespace

// The detection reads CPUID itself; GCC's __builtin_cpu_supports knows every
// feature of the levels and must agree with it on this CPU.
TEST(CpuFeatures, AgreeWithTheCompilersDetection) {
#if VL_X86 && !defined(__clang__)
    __builtin_cpu_init();
#define VL_CHECK(feature) EXPECT_EQ(cpu_has_feature(feature), __builtin_cpu_supports(feature) != 0) << feature;
    VL_AVX512ICL_FEATURES(VL_CHECK)
#undef VL_CHECK
#endif
    EXPECT_FALSE(cpu_has_feature("avx9000"));
    // the detected level has all its features, the next one not
    const int level = static_cast<int>(cpu_isa_level());
    bool has_all = true, has_next = level + 1 < kIsaLevelCount;
#define VL_HAS(feature) has_all = has_all && cpu_has_feature(feature);
#define VL_NEXT(feature) has_next = has_next && cpu_has_feature(feature);
#define VL_X(member, name, features)                       \
    if (static_cast<int>(IsaLevel::member) == level) {     \
        features(VL_HAS)                                   \
    }                                                      \
    if (static_cast<int>(IsaLevel::member) == level + 1) { \
        features(VL_NEXT)                                  \
    }
    VL_ISA_LEVELS(VL_X)
#undef VL_X
#undef VL_NEXT
#undef VL_HAS
    EXPECT_TRUE(has_all);
    EXPECT_FALSE(has_next);
}
