/*
 * Holds captured frames in a fixed ring, where first_ marks the oldest slot and count_ how many
 * follow, and keeps the tallies of arrived, returned and dropped frames. Every buffer that leaves
 * without reaching the caller goes into the caller's Discarded.
 */
#include "input/frame_queue.h"

#include <utility>

namespace DeckLink {

CaptureStats FrameQueue::stats() const {
    CaptureStats stats = stats_;
    stats.frames_queued = static_cast<std::int64_t>(count_);
    return stats;
}

bool FrameQueue::set_depth(int depth, Discarded &discarded) {
    if (depth < 1 || depth > max_depth) return false;
    depth_ = depth;
    while (count_ > static_cast<std::size_t>(depth_)) drop_oldest(discarded);
    return true;
}

void FrameQueue::push(CapturedFrame &&frame, Discarded &discarded) {
    // A full queue makes room first, so count_ never exceeds depth_; at depth 1 each push drops
    // the one frame held.
    if (count_ == static_cast<std::size_t>(depth_)) drop_oldest(discarded);
    frame.sequence = ++stats_.frames_arrived;
    if (!frame.valid) ++stats_.invalid_frames;
    at(count_++) = std::move(frame);
}

bool FrameQueue::hand_over(Take which, CapturedFrame &frame, Discarded &discarded) {
    if (which == Take::Newest)
        while (count_ > 1) drop_oldest(discarded);
    CapturedFrame &taken = at(0);
    // The slot is released before the move below; taken still refers to it, now uncounted.
    first_ = (first_ + 1) % held_.size();
    --count_;
    if (!taken.valid) {
        ++stats_.frames_dropped;
        discarded.add(std::move(taken.data));
        return false;
    }
    ++stats_.frames_returned;
    // The caller's previous buffer goes to Discarded, so the assignment below frees nothing under
    // the lock.
    discarded.add(std::move(frame.data));
    frame = std::move(taken);  // the buffer moves, every other field is copied
    return true;
}

void FrameQueue::drop_all(Discarded &discarded) {
    while (count_ > 0) drop_oldest(discarded);
}

void FrameQueue::restart(Discarded &discarded) {
    drop_all(discarded);
    stats_ = CaptureStats();
}

void FrameQueue::drop_oldest(Discarded &discarded) {
    discarded.add(std::move(at(0).data));
    // Wraps the ring: with 32 slots, first_ 31 becomes 0.
    first_ = (first_ + 1) % held_.size();
    --count_;
    ++stats_.frames_dropped;
}

}  // namespace DeckLink
