#pragma once

// Constant tables of the R10l and R12L vector kernels (shuffle and permute
// indices, per-lane shifts), written as the function of the lane that gives
// each entry and computed at compile time.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vidlane::convert::rgb_simd {

template <typename T, std::size_t N, typename F>
constexpr std::array<T, N> lanes(F entry) {
    std::array<T, N> a{};
    for (std::size_t i = 0; i < N; ++i) a[i] = static_cast<T>(entry(static_cast<int>(i)));
    return a;
}

// K vectors of N lanes, lane i of vector k holding entry(N·k + i).
template <typename T, std::size_t N, std::size_t K, typename F>
constexpr std::array<std::array<T, N>, K> vectors(F entry) {
    std::array<std::array<T, N>, K> a{};
    for (std::size_t k = 0; k < K; ++k) {
        for (std::size_t i = 0; i < N; ++i) a[k][i] = static_cast<T>(entry(static_cast<int>(N * k + i)));
    }
    return a;
}

}  // namespace vidlane::convert::rgb_simd
