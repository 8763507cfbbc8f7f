#pragma once

// Where the samples of a v210 line sit, as lane tables for the vector
// kernels' permutes (plain constants, no instructions).
//
// Read in order, the samples of a line form one stream, three to a word in
// bits 0-9, 10-19 and 20-29: sample 2i is the chroma sample of pixel i (its
// pair's Cb for even i, its pair's Cr for odd i) and sample 2i + 1 is the
// luma of pixel i. So pixel i's luma, the chroma sample that goes with it
// and, for the unpacker, its pair's Cb and Cr are at fixed places, and two
// consecutive samples make one 32-bit lane of 16-bit halves (chroma, luma),
// a "sample pair".
//
// The packers turn sample pairs into words: word 2m holds samples 6m..6m+2,
// i.e. both halves of pair 3m and the low half of pair 3m + 1; word 2m + 1
// holds the high half of pair 3m + 1 and both halves of pair 3m + 2. With
// P = pair (3m, 3m + 1) and Q = pair (3m + 1, 3m + 2) in lanes (2m, 2m + 1),
// a multiply-add of the halves of each and one shift give every word.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vidlane::convert::v210 {

constexpr int kGroupPixels = 6;
constexpr int kGroupBytes = 16;
// The kernels convert blocks of 8 groups, the cards' line alignment.
constexpr std::size_t kBlockPixels = 48;
constexpr std::size_t kBlockBytes = 128;
constexpr int kBlockWords = 32;

constexpr int word_of(int sample) { return sample / 3; }
constexpr int shift_of(int sample) { return sample % 3 * 10; }
// The byte of the word that holds the sample's low bits, and the shift that
// brings the sample down from the 16-bit window starting there.
constexpr int byte_of(int sample) { return 4 * word_of(sample) + shift_of(sample) / 8; }
constexpr int byte_shift_of(int sample) { return shift_of(sample) % 8; }

// Set K of a block (pixels Lanes·K on) read Lanes words at a time: the
// first of the Lanes words that hold all the set's samples and no word past
// the block.
template <int Lanes, int K>
constexpr int window_first() {
    const int first = 2 * Lanes * K / 3;
    return first < kBlockWords - Lanes ? first : kBlockWords - Lanes;
}

constexpr int luma_sample(int pixel) { return 2 * pixel + 1; }
constexpr int chroma_sample(int pixel) { return 2 * pixel; }
constexpr int cb_sample(int pixel) { return 4 * (pixel / 2); }
constexpr int cr_sample(int pixel) { return 4 * (pixel / 2) + 2; }

template <typename T, std::size_t N>
struct alignas(64) Lanes {
    std::array<T, N> v;
    const T *data() const { return v.data(); }
};

// Lane i: f(i).
template <typename T, std::size_t N, typename F>
constexpr Lanes<T, N> table(F f) {
    Lanes<T, N> t{};
    for (std::size_t i = 0; i < N; ++i) t.v[i] = static_cast<T>(f(static_cast<int>(i)));
    return t;
}

template <int N>
using Indices = std::make_integer_sequence<int, N>;

// Bit i set where f(i), for lanes 0 .. n - 1.
template <typename F>
constexpr std::uint32_t lane_mask(int n, F f) {
    std::uint32_t m = 0;
    for (int i = 0; i < n; ++i) m |= static_cast<std::uint32_t>(f(i) ? 1 : 0) << i;
    return m;
}

// Packing: the sample pairs P and Q of word w (above), and the multipliers
// of 16-bit half h of the 32-bit lane of word w: words 2m = P.low +
// 1024 P.high + (Q.low << 20), words 2m + 1 = P.high + ((Q.low + 1024 Q.high)
// << 10).
constexpr int p_pair(int word) { return 3 * (word / 2) + word % 2; }
constexpr int q_pair(int word) { return p_pair(word) + 1; }
constexpr int p_multiplier(int word, int half) { return word % 2 ? (half ? 1 : 0) : (half ? 1024 : 1); }
constexpr int q_multiplier(int word, int half) { return word % 2 ? (half ? 1024 : 1) : (half ? 0 : 1); }
constexpr int q_shift(int word) { return word % 2 ? 10 : 20; }

// Three-channel pixels and planes. Three registers of N lanes hold the
// channels of N pixels in order (element 3i + c is channel c of pixel i).
// Since N is not a multiple of 3, each register's lanes of one channel are
// at positions no other register uses for it: blending the three registers
// by channel and permuting once gives the channel's plane, and the reverse
// interleaves planes.
template <std::size_t N>
constexpr int register_of(int channel, int position) {
    for (int r = 0; r < 3; ++r) {
        if ((r * static_cast<int>(N) + position) % 3 == channel) return r;
    }
    return -1;
}

// Blend masks: bit p set where register r holds the channel's element.
template <std::size_t N>
constexpr std::uint32_t channel_mask(int channel, int r) {
    std::uint32_t mask = 0;
    for (int p = 0; p < static_cast<int>(N); ++p) {
        if (register_of<N>(channel, p) == r) mask |= 1u << p;
    }
    return mask;
}

// Deinterleave: lane i of the channel takes position (3i + c) mod N of the
// blend.
template <std::size_t N>
constexpr Lanes<std::int32_t, N> plane_lanes(int channel) {
    Lanes<std::int32_t, N> t{};
    for (std::size_t i = 0; i < N; ++i) t.v[i] = (3 * static_cast<int>(i) + channel) % static_cast<int>(N);
    return t;
}

// Interleave: position p takes the channel's pixel whose element lands there.
template <std::size_t N>
constexpr Lanes<std::int32_t, N> interleave_lanes(int channel) {
    Lanes<std::int32_t, N> t{};
    for (int p = 0; p < static_cast<int>(N); ++p) {
        t.v[static_cast<std::size_t>(p)] = (register_of<N>(channel, p) * static_cast<int>(N) + p) / 3;
    }
    return t;
}

}  // namespace vidlane::convert::v210
