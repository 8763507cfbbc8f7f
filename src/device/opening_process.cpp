#include "device/opening_process.h"

#include <atomic>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define VL_HAS_FORK 1
#else
#define VL_HAS_FORK 0
#endif

namespace DeckLink {
namespace {

// The fork() children this process descends from, counted from the first
// look: each child counts one more than its parent did at the fork.
std::atomic<std::uint64_t> forks{0};

void count_fork() { forks.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t generation() {
#if VL_HAS_FORK
    static const bool counting = pthread_atfork(nullptr, nullptr, &count_fork) == 0;
    (void)counting;
#endif
    return forks.load(std::memory_order_relaxed);
}

}  // namespace

void OpeningProcess::opened() { generation_ = generation(); }

bool OpeningProcess::elsewhere() const { return generation_ != kNone && generation_ != generation(); }

}  // namespace DeckLink
