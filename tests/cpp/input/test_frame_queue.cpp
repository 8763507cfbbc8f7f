// The frames capture holds and their account, without a card: each script
// of arrivals and hand-overs ends with the frames returned, in order, and an
// account that adds up after every step; a buffer that leaves unreturned is
// freed with its Discarded.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "input/frame_queue.h"

using namespace DeckLink;

namespace {

// One step per character: 'p' a frame arrives, 'x' an unreadable one
// arrives, 'o' the oldest and 'n' the newest are handed over, a digit sets
// the depth, 'd' drops all, 'r' restarts the account.
struct Script {
    const char *name;
    const char *steps;
    std::vector<std::int64_t> returned;  // sequence numbers, in order
    // The account at the end
    std::int64_t arrived, counted_returned, dropped, queued, invalid;
};

const Script scripts[] = {
    {"TheNewestReplacesTheOneBefore", "ppp o", {3}, 3, 1, 2, 0, 0},
    {"AQueueKeepsTheOrder", "4 ppp ooo", {1, 2, 3}, 3, 3, 0, 0, 0},
    {"AFullQueuePushesOutItsOldest", "2 pppp oo", {3, 4}, 4, 2, 2, 0, 0},
    {"TheNewestPassesOverTheOlder", "4 ppp n p", {3}, 4, 1, 2, 1, 0},
    {"AnUnreadableFrameIsDroppedWhenReached", "4 pxp ooo", {1, 3}, 3, 2, 1, 0, 1},
    {"AnUnreadableNewestDropsEverythingHeld", "4 ppx n", {}, 3, 0, 3, 0, 1},
    {"ShrinkingDropsTheOldestThatNoLongerFit", "8 ppppp 2 oo", {4, 5}, 5, 2, 3, 0, 0},
    {"GrowingKeepsWhatIsHeld", "2 pp 8 ppp ooooo", {1, 2, 3, 4, 5}, 5, 5, 0, 0, 0},
    {"DroppingAllCountsEveryFrameHeld", "4 ppp o d", {1}, 3, 1, 2, 0, 0},
    {"ARestartNumbersAndCountsAnew", "4 pppx o r pp o", {1, 1}, 2, 1, 0, 1, 0},
};

class Scripted : public ::testing::TestWithParam<Script> {};

TEST_P(Scripted, ReturnsInOrderAndAccountsForEveryFrame) {
    const Script &script = GetParam();
    FrameQueue queue;
    CapturedFrame frame;
    std::vector<std::int64_t> returned;
    std::vector<std::weak_ptr<const SharedBytes::Storage>> buffers;  // of every frame that arrived
    for (const char *step = script.steps; *step != '\0'; ++step) {
        FrameQueue::Discarded discarded;
        if (*step == 'p' || *step == 'x') {
            CapturedFrame arrived;
            arrived.valid = *step == 'p';
            if (arrived.valid) arrived.data = SharedBytes(SharedBytes::Storage(16, 0xAB));
            buffers.push_back(arrived.data.storage());
            queue.push(std::move(arrived), discarded);
        } else if (*step == 'o' || *step == 'n') {
            const std::int64_t before = frame.sequence;
            if (queue.hand_over(*step == 'o' ? FrameQueue::Take::Oldest : FrameQueue::Take::Newest, frame, discarded))
                returned.push_back(frame.sequence);
            else
                EXPECT_EQ(frame.sequence, before) << "a failed hand-over leaves the frame as it was";
        } else if (std::isdigit(static_cast<unsigned char>(*step))) {
            ASSERT_TRUE(queue.set_depth(*step - '0', discarded));
        } else if (*step == 'd') {
            queue.drop_all(discarded);
        } else if (*step == 'r') {
            queue.restart(discarded);
        }
        const CaptureStats stats = queue.stats();
        EXPECT_EQ(stats.frames_arrived, stats.frames_returned + stats.frames_dropped + stats.frames_queued)
            << "after step " << step - script.steps;
        EXPECT_LE(stats.frames_queued, queue.depth());
    }
    EXPECT_EQ(returned, script.returned);
    const CaptureStats stats = queue.stats();
    EXPECT_EQ(stats.frames_arrived, script.arrived);
    EXPECT_EQ(stats.frames_returned, script.counted_returned);
    EXPECT_EQ(stats.frames_dropped, script.dropped);
    EXPECT_EQ(stats.frames_queued, script.queued);
    EXPECT_EQ(stats.invalid_frames, script.invalid);

    // What is not held by the queue or the caller's record has been freed.
    const auto held = static_cast<std::size_t>(stats.frames_queued) + (frame.data.empty() ? 0 : 1);
    std::size_t alive = 0;
    for (const auto &buffer : buffers) alive += !buffer.expired();
    EXPECT_EQ(alive, held);
}

INSTANTIATE_TEST_SUITE_P(Steps, Scripted, ::testing::ValuesIn(scripts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FrameQueue, ADepthOutsideOneToTheLimitChangesNothing) {
    FrameQueue queue;
    FrameQueue::Discarded discarded;
    ASSERT_TRUE(queue.set_depth(3, discarded));
    for (int refused : {0, -1, FrameQueue::max_depth + 1}) {
        EXPECT_FALSE(queue.set_depth(refused, discarded)) << refused;
        EXPECT_EQ(queue.depth(), 3);
    }
    EXPECT_TRUE(queue.set_depth(FrameQueue::max_depth, discarded));
}

TEST(FrameQueue, TheOtherCountsStandApart) {
    FrameQueue queue;
    queue.count_no_signal();
    queue.count_no_signal();
    queue.count_format_change();
    CaptureStats stats = queue.stats();
    EXPECT_EQ(stats.no_signal_frames, 2);
    EXPECT_EQ(stats.format_changes, 1);
    EXPECT_EQ(stats.frames_arrived, 0) << "frames without a source are not numbered";
    FrameQueue::Discarded discarded;
    queue.restart(discarded);
    stats = queue.stats();
    EXPECT_EQ(stats.no_signal_frames + stats.format_changes, 0);
}

}  // namespace
