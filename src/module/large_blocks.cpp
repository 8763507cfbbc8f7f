/*
 * Hands out memory. On Linux, a request of at least kMinimumBytes gets an anonymous mapping
 * rounded up to 2 MiB, aligned on 2 MiB and advised to use huge pages; everything else goes to
 * malloc. live_ maps each handed-out block to its mapped size, which is how release and reallocate
 * tell blocks from malloc pointers. A released block is lazily freed and kept, within kKeptBlocks
 * and kKeptBytes, for a later request of the same mapped size. One mutex guards both lists.
 */
#include "module/large_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#define VL_LARGE_BLOCKS 1
#else
#define VL_LARGE_BLOCKS 0
#endif

namespace vidlane {
namespace {

// 2 << 20 = 2,097,152 bytes, the unit that blocks are rounded to and aligned on.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// For example, round_up(5 MiB, 2 MiB) = (5 + 2 - 1) / 2 * 2 = 6 MiB.
constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

#if VL_LARGE_BLOCKS

// `mapped` bytes (a multiple of 2 MiB) starting at a multiple of 2 MiB, so
// that every 2 MiB of the block can be one huge page; null on failure.
void *map_block(std::size_t mapped) {
    // One huge page extra guarantees an aligned start with `mapped` bytes after it. If raw is 1
    // MiB past a boundary and mapped is 4 MiB, 6 MiB are mapped, the first 1 MiB is unmapped, and
    // the last 1 MiB is unmapped too.
    const std::size_t extra = mapped + kHugePage;
    void *raw = mmap(nullptr, extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = round_up(start, kHugePage);
    if (aligned > start) munmap(raw, aligned - start);
    const std::size_t tail = start + extra - (aligned + mapped);
    if (tail > 0) munmap(reinterpret_cast<void *>(aligned + mapped), tail);
    void *block = reinterpret_cast<void *>(aligned);
    // Advice only: where huge pages are off, the block has small pages.
    madvise(block, mapped, MADV_HUGEPAGE);
    return block;
}

// Gives the block's pages back lazily; false where the kernel cannot.
bool lazily_free(void *block, std::size_t mapped) {
#ifdef MADV_FREE
    // With MADV_FREE the kernel may reclaim the pages under pressure, so a reused block reads as
    // either its old bytes or zeros.
    return madvise(block, mapped, MADV_FREE) == 0;
#else
    (void)block;
    (void)mapped;
    return false;
#endif
}

void unmap_block(void *block, std::size_t mapped) { munmap(block, mapped); }

#endif

}  // namespace

LargeBlocks::~LargeBlocks() {
#if VL_LARGE_BLOCKS
    for (const Block &b : kept_) unmap_block(b.data, b.mapped);
#endif
}

void *LargeBlocks::allocate(std::size_t bytes, bool zeroed) {
    // A zero-byte request becomes one byte, so it still gets a pointer to hand to release.
    if (bytes == 0) bytes = 1;
#if VL_LARGE_BLOCKS
    if (bytes >= kMinimumBytes) {
        const std::size_t mapped = round_up(bytes, kHugePage);
        void *block = nullptr;
        bool fresh = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only a kept block of exactly the same mapped size is reused, the most recently kept
            // one first.
            for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
                if (it->mapped == mapped) {
                    block = it->data;
                    kept_bytes_ -= mapped;
                    // std::next(it).base() is the forward iterator to the element that it points
                    // at.
                    kept_.erase(std::next(it).base());
                    fresh = false;
                    break;
                }
            }
        }
        if (!block) block = map_block(mapped);
        if (!block) return nullptr;
        // A new mapping reads as zeros; a kept block holds an old result.
        if (zeroed && !fresh) std::memset(block, 0, bytes);
        std::lock_guard<std::mutex> lock(mutex_);
        live_.emplace(block, mapped);
        return block;
    }
#endif
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

void LargeBlocks::release(void *p) {
    if (!p) return;
#if VL_LARGE_BLOCKS
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = live_.find(p);
    if (it != live_.end()) {
        const Block block{p, it->second};
        live_.erase(it);
        std::vector<Block> evicted;
        // A block larger than kKeptBytes, or one the kernel cannot lazily free, is unmapped.
        // Otherwise it joins the back of the list, and the oldest blocks leave from the front
        // until both limits hold.
        if (block.mapped <= kKeptBytes && lazily_free(block.data, block.mapped)) {
            kept_.push_back(block);
            kept_bytes_ += block.mapped;
            while (kept_.size() > kKeptBlocks || kept_bytes_ > kKeptBytes) {
                evicted.push_back(kept_.front());
                kept_bytes_ -= kept_.front().mapped;
                kept_.erase(kept_.begin());
            }
        } else {
            evicted.push_back(block);
        }
        // munmap runs after the lock is released, so other threads do not wait on it.
        lock.unlock();
        for (const Block &b : evicted) unmap_block(b.data, b.mapped);
        return;
    }
#endif
    // Any pointer not in live_ came from malloc or calloc.
    std::free(p);
}

void *LargeBlocks::reallocate(void *p, std::size_t bytes) {
    if (!p) return allocate(bytes);
    if (bytes == 0) bytes = 1;
#if VL_LARGE_BLOCKS
    // A mapped size of 0 means p is a malloc pointer.
    const std::size_t mapped = mapped_size_of(p);
    if (mapped == 0 && bytes < kMinimumBytes) return std::realloc(p, bytes);
    // Resizing within the same rounded size keeps the block; for example, 3 MiB to 4 MiB stays in
    // one 4 MiB mapping.
    if (mapped != 0 && bytes >= kMinimumBytes && round_up(bytes, kHugePage) == mapped) return p;
    // One of the two is a block of ours: move the bytes over.
    const std::size_t held = mapped != 0 ? mapped : malloc_usable_size(p);
    void *moved = allocate(bytes);
    // On failure p stays valid and untouched, as with realloc.
    if (!moved) return nullptr;
    std::memcpy(moved, p, std::min(held, bytes));
    release(p);
    return moved;
#else
    return std::realloc(p, bytes);
#endif
}

// Returns 0 for any pointer not handed out as a block.
std::size_t LargeBlocks::mapped_size_of(void *p) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = live_.find(p);
    return it == live_.end() ? 0 : it->second;
}

std::size_t LargeBlocks::live_blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}

std::size_t LargeBlocks::kept_blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_.size();
}

}  // namespace vidlane
