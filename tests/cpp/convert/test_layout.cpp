/*
 * Tests the packed-layout helpers: each format's line size and default row stride, the lookup from
 * pixel format to layout, and the input checks that throw std::runtime_error with fixed messages.
 * The two helpers below turn a check into its message, or into an empty string when it returns
 * normally, so one case compares one string. The cases pin down the order in which the checks
 * report, the row stride they hand back for reading, and frame sizes whose byte counts leave 32 or
 * 64 bits.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

#include "convert/layout.h"

using namespace vidlane::convert;

namespace {

// The largest width or height, used to push byte counts past 32 and 64 bits.
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// Only std::runtime_error is caught, so any other exception, such as std::bad_alloc, escapes and
// fails the test instead of being compared as a message.
std::string packed_error(const PackedLayout &layout, std::size_t ndim, std::uint64_t bytes, FrameSize size,
                         std::int32_t row_bytes) {
    try {
        check_packed_input(layout, ndim, bytes, size, row_bytes);
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "";
}

// The shape is laid out H, W, C as the "HxWx3" message names it, while ndim is passed on its own
// so that a wrong rank can be tried with an otherwise valid shape.
std::string rgb_error(std::size_t ndim, std::ptrdiff_t h, std::ptrdiff_t w, std::ptrdiff_t c, FrameSize size) {
    const std::ptrdiff_t shape[3] = {h, w, c};
    try {
        check_rgb_input(ndim, shape, size);
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "";
}

}  // namespace

// line is the bytes a line of pixels occupies and default_row the stride used when none is given;
// only v210 makes them differ.
struct LineCase {
    const PackedLayout *layout;
    std::int32_t width;
    std::uint64_t line, default_row;
};

// Names each instance by layout and width in gtest's output.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.layout->name << " " << c.width; }

class LineSizes : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSizes, MatchTheFormat) {
    const LineCase &c = GetParam();
    EXPECT_EQ(c.layout->line_bytes(c.width), c.line);
    EXPECT_EQ(c.layout->default_row_bytes(c.width), c.default_row);
}

// v210 at 1280 takes ceil(1280 / 6) = 214 groups of 16 bytes, 3424, and its default row rounds
// that up to a multiple of 128, 3456; at 1920 the line is already 5120 = 40 × 128. R12L at 1921
// takes 241 groups of 36 bytes, 8676, with no rounding.
INSTANTIATE_TEST_SUITE_P(
    Formats, LineSizes,
    ::testing::Values(LineCase{&kV210Layout, 1920, 5120, 5120}, LineCase{&kV210Layout, 1280, 3424, 3456},
                      LineCase{&kV210Layout, 2048, 5472, 5504}, LineCase{&kV210Layout, 4096, 10928, 11008},
                      LineCase{&kV210Layout, 1, 16, 128}, LineCase{&kRgb12Layout, 1920, 8640, 8640},
                      LineCase{&kRgb12Layout, 1921, 8676, 8676}, LineCase{&k2vuyLayout, 5, 10, 10},
                      LineCase{&kRgb10Layout, 3, 12, 12}, LineCase{&kBgraLayout, 3, 12, 12},
                      // the largest widths stay exact in 64 bits
                      LineCase{&kRgb12Layout, kMaxInt, (std::uint64_t{kMaxInt} + 7) / 8 * 36,
                               (std::uint64_t{kMaxInt} + 7) / 8 * 36}));

// Layouts are compared by address; a pixel-format value of 0 maps to no layout.
TEST(PackedLayout, FollowsThePixelFormat) {
    EXPECT_EQ(packed_layout(DeckLink::PixelFormat::YUV10), &kV210Layout);
    EXPECT_EQ(packed_layout(DeckLink::PixelFormat::RGB12), &kRgb12Layout);
    EXPECT_EQ(packed_layout(static_cast<DeckLink::PixelFormat>(0)), nullptr);
}

// FrameSize is {width, height}, so {4, 2} must meet H 2 and W 4; the transposed 4×2 array has as
// many pixels but is refused, an empty 0×0 frame passes, and a negative width fails the dimension
// check.
TEST(CheckRgbInput, Messages) {
    const std::string shape = "Input array must be HxWx3 RGB format";
    const std::string dims = "Array dimensions don't match specified width/height";
    EXPECT_EQ(rgb_error(3, 2, 4, 3, {4, 2}), "");
    EXPECT_EQ(rgb_error(2, 2, 4, 3, {4, 2}), shape);
    EXPECT_EQ(rgb_error(3, 2, 4, 4, {4, 2}), shape);
    EXPECT_EQ(rgb_error(3, 4, 2, 3, {4, 2}), dims);  // same pixel count, transposed
    EXPECT_EQ(rgb_error(3, 0, 0, 3, {0, 0}), "");
    EXPECT_EQ(rgb_error(3, 2, 4, 3, {-4, 2}), dims);
}

// The rank is checked first, then negative sizes whatever the row bytes, then row bytes against
// the line (R10l at width 4 needs 16, v210 at width 7 needs two groups, 32), and last the array
// size (R12L at width 9 needs 72, 2vuy 2×2 needs 8).
TEST(CheckPackedInput, OrderAndMessages) {
    EXPECT_EQ(packed_error(kV210Layout, 2, 100, {6, 1}, -1), "Input array must be 1D v210 format");
    EXPECT_EQ(packed_error(k2vuyLayout, 1, 100, {-2, 1}, -1), "Width and height must not be negative");
    EXPECT_EQ(packed_error(k2vuyLayout, 1, 100, {2, -1}, 4), "Width and height must not be negative");
    EXPECT_EQ(packed_error(kRgb10Layout, 1, 100, {4, 1}, 15), "Row bytes too small for RGB10 format");
    EXPECT_EQ(packed_error(kV210Layout, 1, 1000, {7, 1}, 31), "Row bytes too small for v210 format");
    EXPECT_EQ(packed_error(kRgb12Layout, 1, 71, {9, 1}, -1), "Input array size too small for RGB12 format");
    EXPECT_EQ(packed_error(k2vuyLayout, 1, 7, {2, 2}, -1), "Input array size too small for 2vuy format");
    EXPECT_EQ(packed_error(k2vuyLayout, 1, 8, {2, 2}, -1), "");
    EXPECT_EQ(packed_error(k2vuyLayout, 1, 0, {0, 0}, 0), "");
}

// A negative row_bytes, -1 or -7 alike, selects the default stride; an explicit one, even the bare
// 3424 line or a padded 10-byte 2vuy row, is returned as given.
TEST(CheckPackedInput, ReturnsTheRowToReadWith) {
    EXPECT_EQ(check_packed_input(kV210Layout, 1, 3456, {1280, 1}, -1), 3456u);
    EXPECT_EQ(check_packed_input(kV210Layout, 1, 3456, {1280, 1}, -7), 3456u);
    EXPECT_EQ(check_packed_input(kV210Layout, 1, 3424, {1280, 1}, 3424), 3424u);
    EXPECT_EQ(check_packed_input(k2vuyLayout, 1, 30, {2, 3}, 10), 10u);
}

// Unpackers read a packer's lines when the input holds exactly height of
// them, and default rows otherwise; only v210 at widths off a multiple of 48
// tells the two apart.
TEST(CheckUnpackerInput, LinesByTheSize) {
    EXPECT_EQ(check_unpacker_input(kV210Layout, 1, 3424 * 720, {1280, 720}), 3424u);
    EXPECT_EQ(check_unpacker_input(kV210Layout, 1, 3456 * 720, {1280, 720}), 3456u);
    // Nine bytes past the default rows still read with default rows.
    EXPECT_EQ(check_unpacker_input(kV210Layout, 1, 3456 * 720 + 9, {1280, 720}), 3456u);
    EXPECT_EQ(check_unpacker_input(kV210Layout, 1, 5120 * 2, {1920, 2}), 5120u);
    // R12L at width 9 has line and default row both 72, and 109 bytes covers the one row.
    EXPECT_EQ(check_unpacker_input(kRgb12Layout, 1, 36 * 3 + 1, {9, 1}), 72u);
    // With height 0 no bytes are needed, and the default v210 row for width 7 (a 32-byte line)
    // comes back as 128.
    EXPECT_EQ(check_unpacker_input(kV210Layout, 1, 0, {7, 0}), 128u);
    const std::string small = "Input array size too small for v210 format";
    auto error = [](std::uint64_t bytes, FrameSize size) -> std::string {
        try {
            check_unpacker_input(kV210Layout, 1, bytes, size);
        } catch (const std::runtime_error &e) {
            return e.what();
        }
        return "";
    };
    // One byte over exact lines is not exact, and it falls short of default rows too.
    EXPECT_EQ(error(3424 * 720 + 1, {1280, 720}), small);  // neither size
    EXPECT_EQ(error(3456 * 720 - 1, {1280, 720}), small);
    EXPECT_EQ(error(3424 * 719, {1280, 720}), small);
    try {
        check_unpacker_input(kV210Layout, 2, 3424 * 720, {1280, 720});
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Input array must be 1D v210 format");
    }
}

// Sizes whose products leave 32 or even 64 bits must not let a small input in.
TEST(CheckPackedInput, HugeFramesNeedHugeInputs) {
    const std::string small = "Input array size too small for RGB12 format";
    // The required size, about 2^31 lines of about 2^31 × 36 / 8 bytes, exceeds 64 bits, so even
    // the largest uint64 input is refused instead of passing on a wrapped product.
    EXPECT_EQ(packed_error(kRgb12Layout, 1, 1000, {kMaxInt, kMaxInt}, -1), small);
    EXPECT_EQ(packed_error(kRgb12Layout, 1, std::numeric_limits<std::uint64_t>::max(), {kMaxInt, kMaxInt}, -1), small);
    EXPECT_EQ(packed_error(kV210Layout, 1, 1000, {65536, 65536}, -1), "Input array size too small for v210 format");
    // 2vuy rows of kMaxInt bytes times kMaxInt lines need about 2^62 bytes, past 32 bits but
    // within 64.
    EXPECT_EQ(packed_error(k2vuyLayout, 1, 1000, {1, kMaxInt}, kMaxInt), "Input array size too small for 2vuy format");
}

// Frame bytes are line bytes times height, not default rows: 3424 × 720 = 2465280 for v210 at
// 1280×720; a zero height gives 0, and a size past 64 bits throws std::bad_alloc.
TEST(PackedFrameBytes, ExactOrRefused) {
    EXPECT_EQ(packed_frame_bytes(kV210Layout, {1280, 720}), 2465280u);
    EXPECT_EQ(packed_frame_bytes(kRgb12Layout, {1921, 2}), 2u * 8676u);
    EXPECT_EQ(packed_frame_bytes(kRgb12Layout, {kMaxInt, 0}), 0u);
    EXPECT_THROW(packed_frame_bytes(kRgb12Layout, {kMaxInt, kMaxInt}), std::bad_alloc);
}
