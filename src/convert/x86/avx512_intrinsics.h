#pragma once

// <immintrin.h> for the AVX-512 kernels. GCC 12 warns of the registers its
// AVX-512 intrinsics start from undefined on purpose (_mm512_undefined_*,
// its bug 105593); the warning is about the header's own code.
//
// A test build may name in VL_AVX512_EMULATION a header that gives the same
// intrinsics as portable code (tests/support/avx512_emulation.h): the
// AVX-512 kernels then run on CPUs without AVX-512 (isa.h).

#if defined(VL_AVX512_EMULATION)
#include VL_AVX512_EMULATION
#elif defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
