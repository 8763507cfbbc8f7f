#pragma once

// Where the samples of a v210 line sit, for the lane tables of the vector
// kernels (x86/yuv10.inc; plain constants, no instructions).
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

#include <cstddef>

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

// Packing: the sample pairs P and Q of word w (above), and the multipliers
// of 16-bit half h of the 32-bit lane of word w: words 2m = P.low +
// 1024 P.high + (Q.low << 20), words 2m + 1 = P.high + ((Q.low + 1024 Q.high)
// << 10).
constexpr int p_pair(int word) { return 3 * (word / 2) + word % 2; }
constexpr int q_pair(int word) { return p_pair(word) + 1; }
constexpr int p_multiplier(int word, int half) { return word % 2 ? (half ? 1 : 0) : (half ? 1024 : 1); }
constexpr int q_multiplier(int word, int half) { return word % 2 ? (half ? 1024 : 1) : (half ? 0 : 1); }
constexpr int q_shift(int word) { return word % 2 ? 10 : 20; }

}  // namespace vidlane::convert::v210
