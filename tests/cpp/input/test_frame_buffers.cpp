// Frame buffers used again: a buffer let go comes back for the next frame of
// its size while buffers are kept, and only then; every buffer is freed in
// the end, also one that outlives its FrameBuffers (the sanitizer runs catch
// a leak or a double free).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "input/frame_buffers.h"

using namespace DeckLink;

namespace {

const std::vector<std::uint8_t> frame_a(4096, 0xAA), frame_b(4096, 0xBB), small(1024, 0x11);

// The next copy after a buffer was let go, made while a block of that size is
// allocated: should the buffer have been freed, the block likely takes its
// memory, so that the copy is in that memory only if the buffer was kept.
SharedBytes next_copy(FrameBuffers &buffers, const std::vector<std::uint8_t> &frame) {
    const std::vector<std::uint8_t> decoy(frame_a.size(), 0);
    return buffers.copy_of(frame.data(), frame.size());
}

TEST(FrameBuffers, ABufferLetGoIsFilledAgainForTheNextFrameOfItsSize) {
    auto buffers = std::make_shared<FrameBuffers>();
    buffers->keep(2);
    SharedBytes first = buffers->copy_of(frame_a.data(), frame_a.size());
    const std::uint8_t *memory = first.data();
    ASSERT_EQ(*first.storage(), frame_a);
    first = SharedBytes();  // let go: kept
    SharedBytes second = next_copy(*buffers, frame_b);
    EXPECT_EQ(second.data(), memory) << "the memory of the frame let go";
    EXPECT_EQ(*second.storage(), frame_b) << "holding the new frame";
    EXPECT_EQ(second.storage().use_count(), 1);
}

TEST(FrameBuffers, NothingIsKeptWhenNoneAreToBeOrOnceTheFramesChangeSize) {
    const struct {
        const char *name;
        std::size_t keep;
        bool other_size_between;  // a frame of another size is copied before the next
        bool reused;
    } rows[] = {
        {"kept", 1, false, true},
        {"none kept", 0, false, false},
        {"another size between", 1, true, false},
    };
    for (const auto &row : rows) {
        auto buffers = std::make_shared<FrameBuffers>();
        buffers->keep(row.keep);
        SharedBytes first = buffers->copy_of(frame_a.data(), frame_a.size());
        std::weak_ptr<const SharedBytes::Storage> handle = first.storage();
        const std::uint8_t *memory = first.data();
        first = SharedBytes();
        EXPECT_TRUE(handle.expired()) << row.name << ": the bytes are gone for their holders";
        if (row.other_size_between) {
            EXPECT_EQ(*buffers->copy_of(small.data(), small.size()).storage(), small);
        }
        SharedBytes next = next_copy(*buffers, frame_b);
        EXPECT_EQ(next.data() == memory, row.reused) << row.name;
        EXPECT_EQ(*next.storage(), frame_b) << row.name;
    }
}

TEST(FrameBuffers, KeepingNoneFreesThoseKeptAndBuffersOutliveTheirHome) {
    auto buffers = std::make_shared<FrameBuffers>();
    buffers->keep(2);
    SharedBytes first = buffers->copy_of(frame_a.data(), frame_a.size());
    const std::uint8_t *memory = first.data();
    first = SharedBytes();
    buffers->keep(0);
    EXPECT_NE(next_copy(*buffers, frame_b).data(), memory);

    buffers->keep(2);
    SharedBytes outliving = buffers->copy_of(frame_a.data(), frame_a.size());
    buffers.reset();
    EXPECT_EQ(*outliving.storage(), frame_a);
    outliving = SharedBytes();  // freed, with nowhere to go back to
}

// The streamed copy writes exactly memcpy's bytes, whatever the alignment of
// either side and the size around the point where streaming starts, and
// nothing outside the copy.
TEST(CopyFrameBytes, WritesWhatMemcpyWrites) {
    const std::size_t sizes[] = {0,
                                 1,
                                 64,
                                 stream_copy_bytes - 1,
                                 stream_copy_bytes,
                                 stream_copy_bytes + 1,
                                 stream_copy_bytes + 63,
                                 3 * stream_copy_bytes + 17};
    const std::size_t offsets[] = {0, 1, 15, 16, 33};
    std::vector<std::uint8_t> from(3 * stream_copy_bytes + 64 + 64);
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    for (std::size_t size : sizes)
        for (std::size_t to_offset : offsets)
            for (std::size_t from_offset : {std::size_t{0}, std::size_t{7}}) {
                std::vector<std::uint8_t> to(size + 128, 0x5A), expected(size + 128, 0x5A);
                copy_frame_bytes(to.data() + to_offset, from.data() + from_offset, size);
                std::memcpy(expected.data() + to_offset, from.data() + from_offset, size);
                EXPECT_EQ(to, expected) << "size " << size << ", offsets " << to_offset << " and " << from_offset;
            }
}

}  // namespace
