#pragma once

// The frames capture holds for its caller, in arrival order, and the account
// of every frame that arrived: at every moment each one is returned, dropped
// or queued. Not synchronised: DeckLinkInput keeps it under its frame_mutex_,
// which is held only for the moves and counts done here. No operation
// allocates or frees memory: a frame's buffer that leaves the queue without
// reaching the caller goes to a Discarded, to be freed once the lock is
// released.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/records.h"

namespace DeckLink {

class FrameQueue {
public:
    // Up to this many frames are held: half a second at 60 frames a second.
    // At 2160p in v210 (22.1 MB a frame) that is 708 MB, at 1080p 177 MB;
    // the largest frames a card delivers (8K DCI in 12-bit RGB, 159 MB) make
    // it 5.1 GB.
    static constexpr int max_depth = 32;

    // Buffers that left the queue, freed when this goes out of scope: declare
    // it before the lock, so that they are freed after its release. One
    // operation of the queue at most fills it.
    class Discarded {
    public:
        void add(SharedBytes &&bytes) { buffers_[count_++] = std::move(bytes); }

    private:
        // Every held frame, and the caller's own buffer.
        std::array<SharedBytes, max_depth + 1> buffers_;
        std::size_t count_ = 0;
    };

    int depth() const { return depth_; }
    bool empty() const { return count_ == 0; }
    CaptureStats stats() const;

    // Sets how many frames are held (1 to max_depth); the oldest frames that
    // no longer fit are dropped. False for a depth outside that range, which
    // changes nothing.
    bool set_depth(int depth, Discarded &discarded);

    // Numbers the frame that arrived, counts it and holds it as the newest;
    // a full queue drops its oldest frame for it.
    void push(CapturedFrame &&frame, Discarded &discarded);

    enum class Take { Oldest, Newest };
    // Moves the oldest or the newest frame held into `frame` and counts it
    // returned; the newest passes over every older frame, which is dropped. A
    // frame that is not valid is dropped instead and `frame` left as it was:
    // false then. The queue must not be empty.
    bool hand_over(Take which, CapturedFrame &frame, Discarded &discarded);

    // Drops every frame held.
    void drop_all(Discarded &discarded);
    // Drops every frame held and sets every count to zero, for a new capture.
    void restart(Discarded &discarded);

    void count_no_signal() { ++stats_.no_signal_frames; }
    void count_format_change() { ++stats_.format_changes; }

private:
    CapturedFrame &at(std::size_t position) { return held_[(first_ + position) % held_.size()]; }
    void drop_oldest(Discarded &discarded);

    std::array<CapturedFrame, max_depth> held_;  // a ring: count_ frames from first_
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    int depth_ = 1;
    CaptureStats stats_;  // frames_queued is count_
};

}  // namespace DeckLink
