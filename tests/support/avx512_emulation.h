#pragma once

// The x86 intrinsics of the AVX-512 kernels as portable code, for the test
// build that runs those kernels on CPUs without AVX-512 (tests/cpp/convert:
// test_convert_emulated). src/convert/x86/avx512_intrinsics.h includes this
// header in place of <immintrin.h> when the build names it in
// VL_AVX512_EMULATION, and isa.h then compiles the AVX-512 levels' functions
// as AVX2 code.
//
// The implementations are those of SIMD Everywhere (SIMDe, Debian's
// libsimde-dev), under the Intel names the kernels use. Where SIMDe 0.7 has
// none, or computes differently from the instruction for some inputs, the
// intrinsic is written here from the instruction's definition in Intel's
// manual, one lane at a time:
//   - conversions from floating point to integers, which give the lowest
//     integer ("integer indefinite") for NaN and for values out of range
//     (SIMDe casts, which C++ leaves undefined there);
//   - fused multiply-adds and -subtracts, rounded once (SIMDe rounds the
//     product too);
//   - masked loads and stores, which touch no byte of a masked-off lane;
//   - streaming stores, which fault on an address that is not 64-byte
//     aligned (here: abort);
//   - the high halves of unsigned 16-bit products (none in SIMDe 0.7).
// The names are object-like macros, so that arguments with template commas
// pass through. A kernel that uses an intrinsic not named here does not
// compile in the emulated build: name it below.

#include <simde/x86/avx512.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

using __m128 = simde__m128;
using __m128i = simde__m128i;
using __m128d = simde__m128d;
using __m256 = simde__m256;
using __m256i = simde__m256i;
using __m256d = simde__m256d;
using __m512 = simde__m512;
using __m512i = simde__m512i;
using __m512d = simde__m512d;
using __mmask8 = simde__mmask8;
using __mmask16 = simde__mmask16;
using __mmask32 = simde__mmask32;
using __mmask64 = simde__mmask64;

// Every function below is inlined where it is called, at any optimisation
// level. Its callers, the AVX-512 levels' functions, are compiled as AVX2
// code (isa.h), and it would otherwise be compiled for the baseline target: a
// vector passed by value between the two is passed differently on each side
// (what GCC's -Wpsabi notes say), which garbles the lanes as soon as a call
// is not inlined, as at -O1.
#define VL_EMULATED inline __attribute__((always_inline))

namespace vidlane::emulation {

// The lanes of a register as an array of T, and back.
template <typename T, typename V>
VL_EMULATED std::array<T, sizeof(V) / sizeof(T)> lanes(V v) {
    std::array<T, sizeof(V) / sizeof(T)> a;
    std::memcpy(a.data(), &v, sizeof(V));
    return a;
}

template <typename V, typename T, std::size_t N>
VL_EMULATED V vector(const std::array<T, N> &a) {
    static_assert(sizeof(V) == sizeof(T) * N);
    V v;
    std::memcpy(&v, a.data(), sizeof(V));
    return v;
}

// Truncation toward zero; NaN and values out of the range of I give the
// lowest I.
template <typename I, typename F>
VL_EMULATED I truncate(F x) {
    constexpr F limit = -static_cast<F>(std::numeric_limits<I>::min());  // 2^31 or 2^63, exact
    if (!(x > -limit - 1 && x < limit)) return std::numeric_limits<I>::min();
    return static_cast<I>(x);
}

// Rounded to the nearest float, ties to even; beyond the largest float,
// infinity from where the rounding reaches it.
VL_EMULATED float to_float(double x) {
    constexpr double overflow = 0x1.ffffffp127;  // halfway between the largest float and 2^128
    if (std::fabs(x) >= overflow) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(x));
    if (std::fabs(x) > std::numeric_limits<float>::max()) return std::copysign(std::numeric_limits<float>::max(), x);
    return static_cast<float>(x);
}

template <typename To, typename From, typename R, typename V, typename F>
VL_EMULATED R convert(V v, F f) {
    const auto in = lanes<From>(v);
    std::array<To, sizeof(R) / sizeof(To)> out{};
    for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) out[i] = f(in[i]);
    return vector<R>(out);
}

VL_EMULATED __m512 cvtepi32_ps(__m512i a) {
    return convert<float, std::int32_t, __m512>(a, [](std::int32_t v) { return static_cast<float>(v); });
}
VL_EMULATED __m512d cvtepi32_pd(__m256i a) {
    return convert<double, std::int32_t, __m512d>(a, [](std::int32_t v) { return static_cast<double>(v); });
}
VL_EMULATED __m512i cvtepu16_epi32(__m256i a) {
    return convert<std::int32_t, std::uint16_t, __m512i>(a, [](std::uint16_t v) { return std::int32_t{v}; });
}
VL_EMULATED __m256i cvtepi32_epi16(__m512i a) {
    return convert<std::int16_t, std::int32_t, __m256i>(a, [](std::int32_t v) { return static_cast<std::int16_t>(v); });
}
VL_EMULATED __m256 cvtpd_ps(__m512d a) { return convert<float, double, __m256>(a, to_float); }
VL_EMULATED __m512i cvttps_epi32(__m512 a) {
    return convert<std::int32_t, float, __m512i>(a, truncate<std::int32_t, float>);
}
VL_EMULATED __m512i cvttpd_epi64(__m512d a) {
    return convert<std::int64_t, double, __m512i>(a, truncate<std::int64_t, double>);
}
VL_EMULATED __m256i cvttpd_epi32(__m512d a) {
    return convert<std::int32_t, double, __m256i>(a, truncate<std::int32_t, double>);
}

// a·b + c, or a·b − c, rounded once.
template <typename V, typename T>
VL_EMULATED V fused(V a, V b, V c, bool subtract) {
    const auto x = lanes<T>(a), y = lanes<T>(b), z = lanes<T>(c);
    decltype(lanes<T>(a)) r;
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = std::fma(x[i], y[i], subtract ? -z[i] : z[i]);
    return vector<V>(r);
}
VL_EMULATED __m512 fmadd_ps(__m512 a, __m512 b, __m512 c) { return fused<__m512, float>(a, b, c, false); }
VL_EMULATED __m512 fmsub_ps(__m512 a, __m512 b, __m512 c) { return fused<__m512, float>(a, b, c, true); }
VL_EMULATED __m512d fmadd_pd(__m512d a, __m512d b, __m512d c) { return fused<__m512d, double>(a, b, c, false); }

// The high 16 bits of the unsigned products of the 16-bit lanes.
VL_EMULATED __m512i mulhi_epu16(__m512i a, __m512i b) {
    const auto x = lanes<std::uint16_t>(a), y = lanes<std::uint16_t>(b);
    std::array<std::uint16_t, 32> r;
    for (std::size_t i = 0; i < 32; ++i) r[i] = static_cast<std::uint16_t>(std::uint32_t{x[i]} * y[i] >> 16);
    return vector<__m512i>(r);
}

VL_EMULATED __m512i maskz_loadu_epi32(__mmask16 k, const void *p) {
    std::array<std::int32_t, 16> r{};
    for (int i = 0; i < 16; ++i) {
        if (k >> i & 1) std::memcpy(&r[i], static_cast<const char *>(p) + 4 * i, 4);
    }
    return vector<__m512i>(r);
}
VL_EMULATED void mask_storeu_epi32(void *p, __mmask16 k, __m512i a) {
    const auto v = lanes<std::int32_t>(a);
    for (int i = 0; i < 16; ++i) {
        if (k >> i & 1) std::memcpy(static_cast<char *>(p) + 4 * i, &v[i], 4);
    }
}
VL_EMULATED void stream_si512(void *p, __m512i a) {
    if (reinterpret_cast<std::uintptr_t>(p) % 64 != 0) std::abort();  // the instruction's fault
    std::memcpy(p, &a, 64);
}

// Lane i of four within each 128 bits from lane imm >> 2i & 3 of them.
VL_EMULATED __m512 permute_ps(__m512 a, int imm) {
    const auto v = lanes<float>(a);
    std::array<float, 16> r;
    for (int i = 0; i < 16; ++i) r[i] = v[i / 4 * 4 + (imm >> 2 * (i % 4) & 3)];
    return vector<__m512>(r);
}
VL_EMULATED __m512 moveldup_ps(__m512 a) { return permute_ps(a, 0xA0); }
VL_EMULATED __m512 movehdup_ps(__m512 a) { return permute_ps(a, 0xF5); }

}  // namespace vidlane::emulation

// Written here (above).
#define _mm512_cvtepi32_ps vidlane::emulation::cvtepi32_ps
#define _mm512_cvtepi32_pd vidlane::emulation::cvtepi32_pd
#define _mm512_cvtepu16_epi32 vidlane::emulation::cvtepu16_epi32
#define _mm512_cvtepi32_epi16 vidlane::emulation::cvtepi32_epi16
#define _mm512_cvtpd_ps vidlane::emulation::cvtpd_ps
#define _mm512_cvttps_epi32 vidlane::emulation::cvttps_epi32
#define _mm512_cvttpd_epi64 vidlane::emulation::cvttpd_epi64
#define _mm512_cvttpd_epi32 vidlane::emulation::cvttpd_epi32
#define _mm512_fmadd_ps vidlane::emulation::fmadd_ps
#define _mm512_fmadd_pd vidlane::emulation::fmadd_pd
#define _mm512_fmsub_ps vidlane::emulation::fmsub_ps
#define _mm512_maskz_loadu_epi32 vidlane::emulation::maskz_loadu_epi32
#define _mm512_mask_storeu_epi32 vidlane::emulation::mask_storeu_epi32
#define _mm512_stream_si512 vidlane::emulation::stream_si512
#define _mm512_permute_ps vidlane::emulation::permute_ps
#define _mm512_moveldup_ps vidlane::emulation::moveldup_ps
#define _mm512_movehdup_ps vidlane::emulation::movehdup_ps
#define _mm512_mulhi_epu16 vidlane::emulation::mulhi_epu16

// SIMDe's.
#define _CMP_LT_OQ SIMDE_CMP_LT_OQ
#define _MM_FROUND_NO_EXC SIMDE_MM_FROUND_NO_EXC
#define _MM_FROUND_TO_NEG_INF SIMDE_MM_FROUND_TO_NEG_INF
#define _mm256_loadu_si256 simde_mm256_loadu_si256
#define _mm256_storeu_si256 simde_mm256_storeu_si256
#define _mm512_add_epi16 simde_mm512_add_epi16
#define _mm512_add_epi32 simde_mm512_add_epi32
#define _mm512_add_pd simde_mm512_add_pd
#define _mm512_add_ps simde_mm512_add_ps
#define _mm512_adds_epu16 simde_mm512_adds_epu16
#define _mm512_and_si512 simde_mm512_and_si512
#define _mm512_broadcast_i32x4 simde_mm512_broadcast_i32x4
#define _mm512_castpd_si512 simde_mm512_castpd_si512
#define _mm512_castps256_ps512 simde_mm512_castps256_ps512
#define _mm512_castps_si512 simde_mm512_castps_si512
#define _mm512_castsi256_si512 simde_mm512_castsi256_si512
#define _mm512_castsi512_pd simde_mm512_castsi512_pd
#define _mm512_castsi512_ps simde_mm512_castsi512_ps
#define _mm512_castsi512_si256 simde_mm512_castsi512_si256
#define _mm512_cmp_ps_mask simde_mm512_cmp_ps_mask
#define _mm512_cmpge_epu16_mask simde_mm512_cmpge_epu16_mask
#define _mm512_div_ps simde_mm512_div_ps
#define _mm512_extracti64x4_epi64 simde_mm512_extracti64x4_epi64
#define _mm512_insertf32x8 simde_mm512_insertf32x8
#define _mm512_inserti64x4 simde_mm512_inserti64x4
#define _mm512_load_si512 simde_mm512_load_si512
#define _mm512_loadu_ps simde_mm512_loadu_ps
#define _mm512_loadu_si512 simde_mm512_loadu_si512
#define _mm512_madd_epi16 simde_mm512_madd_epi16
#define _mm512_mask_adds_epu16 simde_mm512_mask_adds_epu16
#define _mm512_mask_blend_ps simde_mm512_mask_blend_ps
#define _mm512_mask_permutexvar_epi16 simde_mm512_mask_permutexvar_epi16
#define _mm512_mask_permutexvar_epi32 simde_mm512_mask_permutexvar_epi32
#define _mm512_mask_permutexvar_ps simde_mm512_mask_permutexvar_ps
#define _mm512_maskz_permutex2var_epi16 simde_mm512_maskz_permutex2var_epi16
#define _mm512_maskz_permutex2var_epi8 simde_mm512_maskz_permutex2var_epi8
#define _mm512_maskz_permutexvar_epi8 simde_mm512_maskz_permutexvar_epi8
#define _mm512_max_epi32 simde_mm512_max_epi32
#define _mm512_max_epu8 simde_mm512_max_epu8
#define _mm512_max_ps simde_mm512_max_ps
#define _mm512_min_epu16 simde_mm512_min_epu16
#define _mm512_min_epu8 simde_mm512_min_epu8
#define _mm512_min_ps simde_mm512_min_ps
#define _mm512_mul_epu32 simde_mm512_mul_epu32
#define _mm512_mul_pd simde_mm512_mul_pd
#define _mm512_mul_ps simde_mm512_mul_ps
#define _mm512_mullo_epi16 simde_mm512_mullo_epi16
#define _mm512_or_si512 simde_mm512_or_si512
#define _mm512_packus_epi16 simde_mm512_packus_epi16
#define _mm512_packus_epi32 simde_mm512_packus_epi32
#define _mm512_permutex2var_epi16 simde_mm512_permutex2var_epi16
#define _mm512_permutex2var_epi32 simde_mm512_permutex2var_epi32
#define _mm512_permutex2var_epi64 simde_mm512_permutex2var_epi64
#define _mm512_permutex2var_epi8 simde_mm512_permutex2var_epi8
#define _mm512_permutex2var_ps simde_mm512_permutex2var_ps
#define _mm512_permutexvar_epi16 simde_mm512_permutexvar_epi16
#define _mm512_permutexvar_epi32 simde_mm512_permutexvar_epi32
#define _mm512_permutexvar_epi64 simde_mm512_permutexvar_epi64
#define _mm512_rorv_epi32 simde_mm512_rorv_epi32
#define _mm512_roundscale_ps simde_mm512_roundscale_ps
#define _mm512_set1_epi16 simde_mm512_set1_epi16
#define _mm512_set1_epi32 simde_mm512_set1_epi32
#define _mm512_set1_epi8 simde_mm512_set1_epi8
#define _mm512_set1_pd simde_mm512_set1_pd
#define _mm512_set1_ps simde_mm512_set1_ps
#define _mm512_setr4_ps simde_mm512_setr4_ps
#define _mm512_setr_epi32 simde_mm512_setr_epi32
#define _mm512_setr_epi64 simde_mm512_setr_epi64
#define _mm512_setzero_si512 simde_mm512_setzero_si512
#define _mm512_shuffle_epi8 simde_mm512_shuffle_epi8
#define _mm512_shuffle_i64x2 simde_mm512_shuffle_i64x2
#define _mm512_shuffle_ps simde_mm512_shuffle_ps
#define _mm512_sll_epi32 simde_mm512_sll_epi32
#define _mm512_slli_epi16 simde_mm512_slli_epi16
#define _mm512_slli_epi32 simde_mm512_slli_epi32
#define _mm512_slli_epi64 simde_mm512_slli_epi64
#define _mm512_sllv_epi16 simde_mm512_sllv_epi16
#define _mm512_sllv_epi32 simde_mm512_sllv_epi32
#define _mm512_srli_epi16 simde_mm512_srli_epi16
#define _mm512_srli_epi32 simde_mm512_srli_epi32
#define _mm512_srli_epi64 simde_mm512_srli_epi64
#define _mm512_srlv_epi16 simde_mm512_srlv_epi16
#define _mm512_srlv_epi32 simde_mm512_srlv_epi32
#define _mm512_storeu_ps simde_mm512_storeu_ps
#define _mm512_storeu_si512 simde_mm512_storeu_si512
#define _mm512_sub_epi32 simde_mm512_sub_epi32
#define _mm512_sub_pd simde_mm512_sub_pd
#define _mm512_sub_ps simde_mm512_sub_ps
#define _mm512_subs_epu16 simde_mm512_subs_epu16
#define _mm_setr_epi8 simde_mm_setr_epi8
#define _mm_sfence simde_mm_sfence
