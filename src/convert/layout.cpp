/*
 * Defines the line and row sizes of the five packed formats and the argument checks that
 * converters share. Each PackedLayout pairs a name with two size functions, and packed_layout maps
 * a pixel format to its layout. The input checks validate the dimensions first, then pick a row
 * size, and check_rows tests it against the line size and the buffer length. Failures throw
 * std::runtime_error naming the format. packed_frame_bytes sizes a packer's output and throws
 * std::bad_alloc when it would exceed ptrdiff_t.
 */
#include "convert/layout.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace vidlane::convert {
namespace {

// Widens to 64 bits before any product. A negative value would wrap to a huge one, which is why
// check_packed_shape refuses negative sizes before any size is computed.
std::uint64_t u64(std::int32_t v) { return static_cast<std::uint64_t>(v); }

std::uint64_t four_bytes_a_pixel(std::int32_t width) { return u64(width) * 4; }
std::uint64_t two_bytes_a_pixel(std::int32_t width) { return u64(width) * 2; }
// Rounds up to whole groups of 6 pixels in 16 bytes. Width 7 makes 2 groups, which is 32 bytes.
std::uint64_t v210_packed_line_bytes(std::int32_t width) { return (u64(width) + 5) / 6 * 16; }
// Rounds up to whole groups of 8 pixels in 36 bytes. Width 9 makes 2 groups, which is 72 bytes.
std::uint64_t rgb12_line_bytes(std::int32_t width) { return (u64(width) + 7) / 8 * 36; }

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

void check_packed_shape(const PackedLayout &layout, std::size_t ndim, FrameSize size) {
    if (ndim != 1) fail(std::string("Input array must be 1D ") + layout.name + " format");
    // Height 0 passes this check, and check_rows then skips its size test.
    if (size.width < 0 || size.height < 0) fail("Width and height must not be negative");
}

// Checks rows of `row` bytes against the line size and the input's bytes.
std::size_t check_rows(const PackedLayout &layout, std::uint64_t bytes, FrameSize size, std::uint64_t row) {
    const std::string format = layout.name;
    // Compares before any buffer test, so a row that cannot hold one line is refused even when the
    // buffer is large.
    if (row < layout.line_bytes(size.width)) fail("Row bytes too small for " + format + " format");
    // row × height can pass 2^64 (R12L's default row of a 2^31-pixel line is
    // above 2^33), so compare by division: row × height <= bytes exactly when
    // row <= bytes / height.
    if (size.height > 0 && row > bytes / u64(size.height)) fail("Input array size too small for " + format + " format");
    return static_cast<std::size_t>(row);
}

}  // namespace

const PackedLayout kBgraLayout{"BGRA", four_bytes_a_pixel, four_bytes_a_pixel};
const PackedLayout k2vuyLayout{"2vuy", two_bytes_a_pixel, two_bytes_a_pixel};
const PackedLayout kV210Layout{"v210", v210_packed_line_bytes, v210_aligned_line_bytes};
const PackedLayout kRgb10Layout{"RGB10", four_bytes_a_pixel, four_bytes_a_pixel};
const PackedLayout kRgb12Layout{"RGB12", rgb12_line_bytes, rgb12_line_bytes};

// Pads rows to blocks of 48 pixels in 128 bytes. Width 50 gives 2 blocks, so 256 bytes, whereas
// its packed line is 9 groups, so 144 bytes.
std::uint64_t v210_aligned_line_bytes(std::int32_t width) { return (u64(width) + 47) / 48 * 128; }

const PackedLayout *packed_layout(DeckLink::PixelFormat format) {
    switch (format) {
        case DeckLink::PixelFormat::BGRA:
            return &kBgraLayout;
        case DeckLink::PixelFormat::YUV8:
            return &k2vuyLayout;
        case DeckLink::PixelFormat::YUV10:
            return &kV210Layout;
        case DeckLink::PixelFormat::RGB10:
            return &kRgb10Layout;
        case DeckLink::PixelFormat::RGB12:
            return &kRgb12Layout;
    }
    // Reached only for a value that is not one of the enum's members.
    return nullptr;
}

void check_rgb_input(std::size_t ndim, const std::ptrdiff_t *shape, FrameSize size) {
    // || short-circuits, so shape[2] is read only when ndim is 3.
    if (ndim != 3 || shape[2] != 3) fail("Input array must be HxWx3 RGB format");
    if (shape[0] != size.height || shape[1] != size.width) fail("Array dimensions don't match specified width/height");
}

std::size_t check_packed_input(const PackedLayout &layout, std::size_t ndim, std::uint64_t bytes, FrameSize size,
                               std::int32_t row_bytes) {
    check_packed_shape(layout, ndim, size);
    // A negative row_bytes selects the layout's default row, such as a captured frame's padded
    // v210 rows.
    return check_rows(layout, bytes, size, row_bytes < 0 ? layout.default_row_bytes(size.width) : u64(row_bytes));
}

std::size_t check_unpacker_input(const PackedLayout &layout, std::size_t ndim, std::uint64_t bytes, FrameSize size) {
    check_packed_shape(layout, ndim, size);
    const std::uint64_t line = layout.line_bytes(size.width);
    // bytes == line × height, without forming the product
    const bool packed_lines = size.height > 0 && bytes % u64(size.height) == 0 && bytes / u64(size.height) == line;
    return check_rows(layout, bytes, size, packed_lines ? line : layout.default_row_bytes(size.width));
}

std::size_t packed_frame_bytes(const PackedLayout &layout, FrameSize size) {
    const std::uint64_t line = layout.line_bytes(size.width);
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    // Refuses a product above PTRDIFF_MAX in the same way an oversized allocation fails.
    if (size.height > 0 && line > limit / u64(size.height)) throw std::bad_alloc();
    return static_cast<std::size_t>(line * u64(size.height));
}

}  // namespace vidlane::convert
