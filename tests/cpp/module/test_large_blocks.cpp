/*
 * Exercises LargeBlocks, an allocator that hands requests below kMinimumBytes to the C allocator
 * and, on Linux, serves larger ones from 2 MiB-aligned blocks it counts as live. It keeps recently
 * released large blocks for later requests. The tests follow live_blocks and kept_blocks through
 * allocate and release. They check that zeroed requests come back zero even from a reused block,
 * that kKeptBlocks and kKeptBytes cap what is kept, and that reallocate keeps the contents across
 * every pairing of small and large sizes.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/large_blocks.h"

using vidlane::LargeBlocks;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLarge = 40 * kMiB + 123;  // at least kMinimumBytes, not a multiple of a page

// Returns false at the first differing byte, so an n of 0 gives true.
bool all_bytes(const void *p, std::size_t n, std::uint8_t value) {
    const auto *b = static_cast<const std::uint8_t *>(p);
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] != value) return false;
    }
    return true;
}

void fill(void *p, std::size_t n, std::uint8_t first) {
    auto *b = static_cast<std::uint8_t *>(p);
    // Each byte steps by 7 and wraps modulo 256, so from first 1 the bytes run 1, 8, 15, …; a copy
    // shifted by even one byte fails holds_fill.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i * 7);
}

bool holds_fill(const void *p, std::size_t n, std::uint8_t first) {
    const auto *b = static_cast<const std::uint8_t *>(p);
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] != static_cast<std::uint8_t>(first + i * 7)) return false;
    }
    return true;
}

}  // namespace

TEST(LargeBlocks, SmallRequestsGoToTheCAllocator) {
    LargeBlocks blocks;
    // One byte under the threshold goes to the C allocator, so it is not counted among the live
    // large blocks.
    void *p = blocks.allocate(LargeBlocks::kMinimumBytes - 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(blocks.live_blocks(), 0u);
    // Writing 4096 bytes, far less than the request, shows the block is usable.
    fill(p, 4096, 1);
    blocks.release(p);  // freed by the C allocator (the sanitizer builds check it)
    EXPECT_EQ(blocks.kept_blocks(), 0u);
    // The second argument asks for zeroed memory; this checks that it also holds on the small
    // path.
    void *zeroed = blocks.allocate(1000, true);
    EXPECT_TRUE(all_bytes(zeroed, 1000, 0));
    blocks.release(zeroed);
    // Releasing null must be accepted and change nothing.
    blocks.release(nullptr);
}

#if defined(__linux__)

TEST(LargeBlocks, AlignedWritableAndReusedOnceFreed) {
    LargeBlocks blocks;
    void *p = blocks.allocate(kLarge);
    ASSERT_NE(p, nullptr);
    // Large blocks start on a 2 MiB boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB), 0u);
    EXPECT_EQ(blocks.live_blocks(), 1u);
    std::memset(p, 0xAB, kLarge);
    blocks.release(p);
    EXPECT_EQ(blocks.live_blocks(), 0u);
    EXPECT_EQ(blocks.kept_blocks(), 1u);

    // the next request of the same size takes the kept block
    void *again = blocks.allocate(kLarge - 100);
    // A request 100 bytes smaller still receives the same address, and taking it removes it from
    // the kept list.
    EXPECT_EQ(again, p);
    EXPECT_EQ(blocks.kept_blocks(), 0u);
    fill(again, kLarge - 100, 3);
    EXPECT_TRUE(holds_fill(again, kLarge - 100, 3));
    blocks.release(again);
}

TEST(LargeBlocks, ZeroedRequestsAreZeroEvenFromAKeptBlock) {
    LargeBlocks blocks;
    void *p = blocks.allocate(kLarge);
    // The block is dirtied with 0xFF first, so any zero read back must come from the zeroing of
    // the reused block.
    std::memset(p, 0xFF, kLarge);
    blocks.release(p);
    void *zeroed = blocks.allocate(kLarge, true);
    EXPECT_EQ(zeroed, p);
    EXPECT_TRUE(all_bytes(zeroed, kLarge, 0));
    blocks.release(zeroed);
}

TEST(LargeBlocks, KeepsAtMostTheLastFewFreedBlocksAndOnlyForTheirSize) {
    LargeBlocks blocks;
    // Two more blocks than kKeptBlocks, so releasing all of them must leave at least two unkept.
    void *p[LargeBlocks::kKeptBlocks + 2];
    for (void *&b : p) {
        b = blocks.allocate(kLarge);
        std::memset(b, 1, kLarge);
    }
    for (void *b : p) blocks.release(b);
    EXPECT_EQ(blocks.kept_blocks(), LargeBlocks::kKeptBlocks);

    // another size maps a new block and leaves the kept ones
    void *other = blocks.allocate(kLarge + 8 * kMiB);
    // A request of a different size does not take one of the kept kLarge blocks.
    EXPECT_EQ(blocks.kept_blocks(), LargeBlocks::kKeptBlocks);
    blocks.release(other);
    // The kept list is already full, so releasing this block leaves the count at the cap.
    EXPECT_EQ(blocks.kept_blocks(), LargeBlocks::kKeptBlocks);
}

TEST(LargeBlocks, KeepsNoMoreThanItsBoundInBytes) {
    LargeBlocks blocks;
    const std::size_t third = LargeBlocks::kKeptBytes / 3 + kMiB;  // three do not fit, two do
    void *p[3];
    for (void *&b : p) b = blocks.allocate(third);
    for (void *b : p) blocks.release(b);
    // Released in the order p[0], p[1], p[2], only two of them fit under kKeptBytes.
    EXPECT_EQ(blocks.kept_blocks(), 2u);
    void *again = blocks.allocate(third);
    EXPECT_EQ(again, p[2]);  // the most recently freed are kept
    blocks.release(again);

    // a block larger than the bound is never kept
    void *huge = blocks.allocate(LargeBlocks::kKeptBytes + kMiB);
    ASSERT_NE(huge, nullptr);
    blocks.release(huge);
    // The count stays at 2: a block above kKeptBytes is not added to the kept list.
    EXPECT_EQ(blocks.kept_blocks(), 2u);
}

TEST(LargeBlocks, ReallocationKeepsTheBytesAcrossBothKindsOfMemory) {
    struct Case {
        const char *what;
        std::size_t from, to;
    };
    const Case cases[] = {
        {"small to small", 1000, 5000},
        {"small to large", LargeBlocks::kMinimumBytes - 100, kLarge},
        {"large to larger", kLarge, kLarge + 10 * kMiB},
        {"large to smaller large", kLarge + 10 * kMiB, kLarge},
        {"large to small", kLarge, 3000},
        {"large within its mapping", kLarge, kLarge + 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LargeBlocks blocks;
        void *p = blocks.allocate(c.from);
        fill(p, c.from, 5);
        void *q = blocks.reallocate(p, c.to);
        ASSERT_NE(q, nullptr);
        // Only the shorter of the two sizes is compared, since shrinking drops the tail and
        // growing leaves the new bytes unspecified.
        EXPECT_TRUE(holds_fill(q, c.from < c.to ? c.from : c.to, 5));
        std::memset(q, 0, c.to);  // every byte of the new size is writable
        blocks.release(q);
        // Each case uses a fresh LargeBlocks, so a live count of 0 shows that reallocate did not
        // leave the old large block live.
        EXPECT_EQ(blocks.live_blocks(), 0u);
    }
}

#endif
