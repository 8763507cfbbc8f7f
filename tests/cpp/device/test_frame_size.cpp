// The frame size rule: the packers' line of each pixel format, and the frames
// the output can make.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "device/frame_size.h"

using namespace DeckLink;

namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

const PixelFormat kR210 = static_cast<PixelFormat>(0x72323130);  // a format without a member

}  // namespace

// Expected lengths follow per-format rules: YUV10 rounds up to groups of 6 pixels in 16 bytes
// (1921 → 321 groups → 5136, 1280 → 214 → 3424), RGB12 to groups of 8 pixels in 36 bytes (9 → 2
// groups → 72), BGRA and RGB10 take 4 bytes a pixel, YUV8 2, and a format without a member, like 0
// at width 7, also 2.
TEST(FrameSize, RowBytesOfEachFormat) {
    const struct {
        PixelFormat format;
        std::int32_t width;
        std::uint64_t row_bytes;
    } rows[] = {
        {PixelFormat::YUV10, 1920, 5120},     {PixelFormat::RGB12, 1920, 8640}, {PixelFormat::BGRA, 1920, 7680},
        {PixelFormat::RGB10, 1920, 7680},     {PixelFormat::YUV8, 1920, 3840},  {PixelFormat::YUV10, 1921, 5136},
        {PixelFormat::RGB12, 1921, 8676},     {PixelFormat::YUV10, 1280, 3424}, {PixelFormat::YUV10, 1, 16},
        {PixelFormat::RGB12, 1, 36},          {PixelFormat::RGB12, 9, 72},      {kR210, 1920, 3840},
        {static_cast<PixelFormat>(0), 7, 14},
    };
    for (const auto &row : rows)
        EXPECT_EQ(frame_row_bytes(row.format, row.width), row.row_bytes)
            << static_cast<std::int32_t>(row.format) << " at " << row.width;
}

// The frame is row bytes times height, e.g. YUV10 5120 × 1080 = 5529600, and the geometry's
// row_bytes must match frame_row_bytes for the same width.
TEST(FrameSize, FramesOfHd1080) {
    const struct {
        PixelFormat format;
        std::int32_t frame_bytes;
    } rows[] = {{PixelFormat::YUV10, 5529600},
                {PixelFormat::RGB12, 9331200},
                {PixelFormat::BGRA, 8294400},
                {PixelFormat::RGB10, 8294400},
                {PixelFormat::YUV8, 4147200}};
    for (const auto &row : rows) {
        const auto geometry = frame_geometry(row.format, 1920, 1080);
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->frame_bytes, row.frame_bytes);
        EXPECT_EQ(static_cast<std::uint64_t>(geometry->row_bytes), frame_row_bytes(row.format, 1920));
    }
}

// A size fits only if width and height are positive and the whole frame stays below 2^31 bytes:
// YUV8 65535 × 2 = 131070 bytes a line times 16384 lines is 2147450880 and fits, while 65536 wide
// reaches exactly 2^31 and does not.
TEST(FrameSize, RefusesSizesThatAreNotPositiveOrDoNotFitIn32Bits) {
    const struct {
        PixelFormat format;
        std::int32_t width, height;
        bool fits;
    } rows[] = {
        {PixelFormat::YUV10, 0, 1080, false},
        {PixelFormat::YUV10, 1920, 0, false},
        {PixelFormat::YUV10, -1920, 1080, false},
        {PixelFormat::YUV10, 1920, -1080, false},
        {PixelFormat::YUV10, std::numeric_limits<std::int32_t>::min(), 1, false},
        {PixelFormat::BGRA, 1, kInt32Max / 4, true},  // 2^31 - 4 bytes
        {PixelFormat::BGRA, 1, kInt32Max / 4 + 1, false},
        {PixelFormat::BGRA, kInt32Max / 4, 1, true},
        {PixelFormat::BGRA, kInt32Max / 4 + 1, 1, false},  // the line alone is 2^31 bytes
        {PixelFormat::RGB12, kInt32Max, 1, false},         // a line of about 9.7e9 bytes
        {PixelFormat::RGB12, kInt32Max, kInt32Max, false},
        {PixelFormat::YUV8, 65536, 16384, false},  // exactly 2^31
        {PixelFormat::YUV8, 65535, 16384, true},
    };
    // Only has_value() is compared, so a refused size must come back as an empty optional rather
    // than a zero-sized geometry.
    for (const auto &row : rows)
        EXPECT_EQ(frame_geometry(row.format, row.width, row.height).has_value(), row.fits)
            << static_cast<std::int32_t>(row.format) << " " << row.width << " x " << row.height;
}
