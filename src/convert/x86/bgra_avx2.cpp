// rgb_to_bgra with AVX2: bgra.inc at this level's width.

#include "convert/x86/kernels.h"

#if VL_X86

#include <immintrin.h>

#include "convert/bgra.h"
#include "convert/x86/frames.h"
#include "convert/x86/lanes.h"
#include "convert/x86/prefetch.h"

namespace vidlane::convert {
namespace {

using namespace simd;

#include "convert/x86/avx2.inc"
#include "convert/x86/bgra.inc"

}  // namespace

// pack_frame walks the frame with kBgra's layout and group: bgra_loop, built from bgra.inc at AVX2
// width, converts the whole blocks of each run, and the scalar rgb_to_bgra converts the rest.
void rgb_to_bgra_avx2(const std::uint8_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *bgra) {
    pack_frame(kBgra, rgb, size, options, bgra, rgb_to_bgra, bgra_loop);
}

}  // namespace vidlane::convert

#endif
