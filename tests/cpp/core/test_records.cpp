/*
 * Checks the record basics: four-character codes put their first character in the most significant
 * byte, pixel format names fall back to "Unknown format" for a value no member names, and
 * SharedBytes empties its source on a move and hands out storage that outlives the record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/enums.h"
#include "core/records.h"

using namespace DeckLink;

TEST(FourCC, FirstCharacterIsMostSignificant) {
    EXPECT_EQ(fourcc("ntsc"), 0x6E747363);
    EXPECT_EQ(static_cast<std::int32_t>(DisplayMode::PAL), 0x70616C20);  // ends in a space
    EXPECT_EQ(static_cast<std::int32_t>(PixelFormat::YUV10), 1983000880);
    EXPECT_EQ(static_cast<std::int32_t>(DisplayMode::Mode2560x1600p60), 0x77717836);
}

TEST(PixelFormatName, KnownAndUnknown) {
    EXPECT_STREQ(pixel_format_name(PixelFormat::RGB12), "12-bit RGB LE (R12L)");
    EXPECT_STREQ(pixel_format_name(PixelFormat::YUV8), "8-bit YUV (2vuy)");
    EXPECT_STREQ(pixel_format_name(static_cast<PixelFormat>(0x72323130)), "Unknown format");
}

TEST(SharedBytes, MoveLeavesSourceEmptyAndKeepsPointer) {
    SharedBytes a(std::vector<std::uint8_t>{1, 2, 3});
    const std::uint8_t *p = a.data();
    SharedBytes b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(b.data(), p);
    EXPECT_EQ(b.size(), 3u);
}

// The shared_ptr from storage() keeps the first buffer alive after the record is refilled and then
// reset, so a reader holding it still sees all 16 bytes, including 0xAB at the end.
TEST(SharedBytes, AViewOutlivesTheRecordAndItsRefill) {
    CapturedFrame frame;
    frame.data = SharedBytes(std::vector<std::uint8_t>(16, 0xAB));
    std::shared_ptr<const SharedBytes::Storage> view = frame.data.storage();
    frame.data = SharedBytes(std::vector<std::uint8_t>(8, 0x01));  // refill
    frame = CapturedFrame();                                       // and reset
    ASSERT_EQ(view->size(), 16u);
    EXPECT_EQ((*view)[15], 0xAB);
}
