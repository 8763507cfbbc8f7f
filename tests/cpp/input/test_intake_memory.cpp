// Frame intake when memory runs out: a frame whose copy finds no memory is
// numbered and counted like any other, held unreadable, and dropped when
// reached, so that the gap in the numbers and invalid_frames show it.
//
// This program replaces the global operator new and delete (by malloc and
// free, which the sanitizers watch as well) so that blocks from a frame's
// size up can be refused while the test asks for it: the frame copies of
// intake fail, nothing else does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "input_test_support.h"

namespace {

std::atomic<std::size_t> refuse_from{0};  // blocks of this size and above are refused; 0: none

void *allocate(std::size_t size) {
    const std::size_t limit = refuse_from.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit) throw std::bad_alloc();
    if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void *allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate_or_null(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate_or_null(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

using namespace DeckLink;
using namespace input_test;
using namespace std::chrono_literals;

namespace {

std::uint64_t stamp_of(const CapturedFrame &frame) {
    std::uint64_t stamp = 0;
    std::memcpy(&stamp, frame.data.data(), sizeof stamp);
    return stamp;
}

}  // namespace

TEST_F(InputTest, AFrameWhoseCopyFindsNoMemoryIsNumberedCountedAndDroppedWhenReached) {
    vc::Signal signal = generated(bmdModeNTSC);
    signal.stamp_sequence = true;  // every word of a frame: the card's delivery number
    vc::set_signal(0, signal);
    ASSERT_TRUE(input->initialize(0));
    input->set_queue_depth(FrameQueue::max_depth);
    ASSERT_TRUE(input->start_capture());

    // The consumer keeps every frame, so that each copy needs new memory.
    std::vector<CapturedFrame> kept(1);
    ASSERT_TRUE(input->next_frame(kept.back(), 2000));
    const std::size_t frame_bytes = kept.back().data.size();
    ASSERT_GT(frame_bytes, 100000u);

    refuse_from = frame_bytes / 2;
    const std::int64_t before = input->get_capture_stats().frames_arrived;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (input->get_capture_stats().frames_arrived < before + 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    refuse_from = 0;
    ASSERT_GE(input->get_capture_stats().frames_arrived, before + 4) << "frames arrived meanwhile are counted";

    // Every frame held is reached: the readable ones taken, the others
    // reported and dropped.
    int unreadable = 0;
    for (;;) {
        const CaptureStats now = input->get_capture_stats();
        if (now.frames_queued == 0 && now.frames_arrived > before + 6) break;
        CapturedFrame frame;
        Stderr err;
        const bool taken = input->next_frame(frame, 2000);
        const std::string lines = err.text();
        if (taken) {
            kept.push_back(std::move(frame));
        } else {
            EXPECT_EQ(lines, "Invalid frame received\n");
            ++unreadable;
        }
    }
    const CaptureStats end = input->get_capture_stats();
    ASSERT_TRUE(input->stop_capture());
    const std::int64_t delivered = static_cast<std::int64_t>(vc::status(0).frames_delivered);

    EXPECT_GE(end.invalid_frames, 4) << "the frames that found no memory";
    EXPECT_EQ(end.invalid_frames, unreadable);
    EXPECT_EQ(end.frames_dropped, end.invalid_frames) << "dropped when reached, and no other";
    EXPECT_EQ(end.frames_returned, static_cast<std::int64_t>(kept.size()));
    EXPECT_EQ(end.frames_arrived, end.frames_returned + end.frames_dropped);
    EXPECT_EQ(input->get_capture_stats().frames_arrived + input->get_capture_stats().no_signal_frames, delivered)
        << "every frame the card delivered is counted";
    std::int64_t gaps = 0;
    for (std::size_t i = 1; i < kept.size(); ++i) gaps += kept[i].sequence - kept[i - 1].sequence - 1;
    EXPECT_EQ(gaps, end.invalid_frames) << "their numbers are the gaps";
    for (const CapturedFrame &frame : kept)
        EXPECT_EQ(static_cast<std::int64_t>(stamp_of(frame)) - frame.sequence,
                  static_cast<std::int64_t>(stamp_of(kept[0])) - kept[0].sequence)
            << "numbered as the card delivered";
}

// With no memory at all for a while, the card makes no frames (a card
// without a free buffer drops them) and its books journal nothing new, and
// neither ends the process: capture goes on afterwards, every frame the card
// delivered counted.
TEST_F(InputTest, NoMemoryAtAllEndsNothingAndCaptureGoesOnAfterwards) {
    vc::Signal signal = generated(bmdModeNTSC);
    signal.stamp_sequence = true;
    vc::set_signal(0, signal);
    ASSERT_TRUE(input->initialize(0));
    input->set_queue_depth(4);
    ASSERT_TRUE(input->start_capture());
    CapturedFrame frame;
    ASSERT_TRUE(input->next_frame(frame, 2000));

    refuse_from = 1;
    std::this_thread::sleep_for(100ms);
    refuse_from = 0;

    const std::int64_t before = input->get_capture_stats().frames_arrived;
    bool taken = false;
    for (int tries = 0; tries < 10 && !taken; ++tries) {  // past frames made unreadable by the window's edge
        Stderr err;
        taken = input->next_frame(frame, 2000);
        err.text();
    }
    ASSERT_TRUE(taken) << "frames arrive again";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (input->get_capture_stats().frames_arrived < before + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(input->stop_capture());
    const CaptureStats end = input->get_capture_stats();
    EXPECT_GE(end.frames_arrived, before + 2);
    EXPECT_EQ(end.frames_arrived, end.frames_returned + end.frames_dropped);
    EXPECT_EQ(end.frames_arrived + end.no_signal_frames, static_cast<std::int64_t>(vc::status(0).frames_delivered))
        << "every frame the card delivered is counted";
}
