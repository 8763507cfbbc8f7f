#pragma once

// <immintrin.h> for the AVX-512 kernels. GCC 12 warns of the registers its
// AVX-512 intrinsics start from undefined on purpose (_mm512_undefined_*,
// its bug 105593); the warning is about the header's own code.

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
