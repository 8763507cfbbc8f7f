#pragma once

// The lane tables of the vector kernels: the constants of their shuffles,
// permutes, blends and per-lane shifts, each written as the function of the
// lane that gives its entry and computed at compile time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vidlane::convert::simd {

// N lanes of T, aligned for a load into a register of any width.
template <typename T, std::size_t N>
struct alignas(64) Lanes {
    std::array<T, N> v;

    constexpr T operator[](std::size_t i) const { return v[i]; }
    const T *data() const { return v.data(); }
};

// Lane i holds entry(i).
template <typename T, std::size_t N, typename F>
constexpr Lanes<T, N> lanes(F entry) {
    Lanes<T, N> t{};
    for (std::size_t i = 0; i < N; ++i) t.v[i] = static_cast<T>(entry(static_cast<int>(i)));
    return t;
}

// Bit i set where f(i), for lanes 0 .. n − 1: blend immediates and masks.
template <typename F>
constexpr std::uint64_t lane_mask(int n, F f) {
    std::uint64_t m = 0;
    for (int i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(f(i) ? 1 : 0) << i;
    return m;
}

template <int N>
using Indices = std::make_integer_sequence<int, N>;

// Three-channel pixels in registers of N lanes. Three registers hold the
// channels of N pixels in order (element 3i + c is channel c of pixel i).
// Since N is not a multiple of 3, each register's lanes of one channel are
// at positions no other register uses for it: blending the three registers
// by channel and permuting once gives the channel's plane, and the reverse
// interleaves planes.

// The register whose lane `position` holds an element of `channel`.
template <int N>
constexpr int register_of(int channel, int position) {
    for (int r = 0; r < 3; ++r) {
        if ((r * N + position) % 3 == channel) return r;
    }
    return -1;
}

// Blend masks: bit p set where register r holds the channel's element.
template <int N>
constexpr std::uint64_t channel_mask(int channel, int r) {
    return lane_mask(N, [=](int p) { return register_of<N>(channel, p) == r; });
}

// Deinterleave: lane i of the channel takes position (3i + c) mod N of the
// blend.
template <int N>
constexpr Lanes<std::int32_t, N> plane_lanes(int channel) {
    return lanes<std::int32_t, N>([=](int i) { return (3 * i + channel) % N; });
}

// The lane of pixel p in registers whose lanes hold the pixels in order.
constexpr int in_order(int pixel) { return pixel; }

// Interleave: position p takes the channel's pixel whose element lands
// there, from lane Lane(pixel) of the channel's register.
template <int N, int (*Lane)(int) = in_order>
constexpr Lanes<std::int32_t, N> interleave_lanes(int channel) {
    return lanes<std::int32_t, N>([=](int p) { return Lane((register_of<N>(channel, p) * N + p) / 3); });
}

}  // namespace vidlane::convert::simd
