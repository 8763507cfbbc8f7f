#pragma once

// Frame layouts of the packed pixel formats and the argument checks shared by
// every converter. All sizes are computed in 64-bit arithmetic from the
// 32-bit width, height and row size, so no product can wrap around and let a
// too-small array through.

#include <cstddef>
#include <cstdint>

#include "core/enums.h"

namespace vidlane::convert {

struct FrameSize {
    std::int32_t width;
    std::int32_t height;
};

// The options a converter reads; packers from float ignore
// input_narrow_range, decoders to float ignore output_narrow_range, and
// converters without a colour matrix ignore matrix.
struct ConvertOptions {
    DeckLink::Gamut matrix = DeckLink::Gamut::Rec709;
    bool input_narrow_range = false;
    bool output_narrow_range = false;
};

// A packed frame to read: `size.height` lines starting `row_bytes` apart.
struct PackedFrame {
    const std::uint8_t *data;
    std::size_t row_bytes;
    FrameSize size;

    const std::uint8_t *line(std::size_t l) const { return data + l * row_bytes; }
};

// Where an unpacker puts the codes of pixel i: three (height, width) planes.
template <typename Code>
struct CodePlanes {
    Code *first, *second, *third;

    void operator()(std::size_t i, std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
        first[i] = static_cast<Code>(a);
        second[i] = static_cast<Code>(b);
        third[i] = static_cast<Code>(c);
    }
};

// The line sizes of a packed format, for a width that is not negative.
struct PackedLayout {
    const char *name;  // as the error messages name the format
    // Bytes of one line as the packers write it; the least a row may hold.
    std::uint64_t (*line_bytes)(std::int32_t width);
    // The row size the decoders assume when none is given (a captured
    // frame's), and the unpackers' unless check_unpacker_input finds lines.
    std::uint64_t (*default_row_bytes)(std::int32_t width);
};

extern const PackedLayout kBgraLayout;   // 'BGRA': width × 4
extern const PackedLayout k2vuyLayout;   // '2vuy': width × 2
extern const PackedLayout kV210Layout;   // 'v210': groups of 6 pixels in 16 bytes, rows of 48 in 128
extern const PackedLayout kRgb10Layout;  // 'R10l': width × 4
extern const PackedLayout kRgb12Layout;  // 'R12L': groups of 8 pixels in 36 bytes

// The layout of a pixel format; null for a value that is not a member.
const PackedLayout *packed_layout(DeckLink::PixelFormat format);

std::uint64_t v210_aligned_line_bytes(std::int32_t width);

// Checks a packer's RGB input of `ndim` dimensions: (height, width, 3).
// Throws std::runtime_error with the packers' messages.
void check_rgb_input(std::size_t ndim, const std::ptrdiff_t *shape, FrameSize size);

// Checks a decoder's or unpacker's packed input of `ndim` dimensions and
// `bytes` bytes, and returns the row size to read it with: `row_bytes`, or
// the layout's default when it is negative. A row smaller than a line, or
// an input smaller than height rows, is refused with std::runtime_error.
std::size_t check_packed_input(const PackedLayout &layout, std::size_t ndim, std::uint64_t bytes, FrameSize size,
                               std::int32_t row_bytes);

// The same checks for an unpacker, which has no row argument: it reads lines
// of the layout's line size when the input holds exactly height of them (a
// packer's output), and rows of its default size otherwise (a captured
// frame's). The two differ only for v210 at widths that are not a multiple
// of 48.
std::size_t check_unpacker_input(const PackedLayout &layout, std::size_t ndim, std::uint64_t bytes, FrameSize size);

// Bytes of a packer's result: height lines of the layout's line size.
// Throws std::bad_alloc when that cannot be addressed.
std::size_t packed_frame_bytes(const PackedLayout &layout, FrameSize size);

}  // namespace vidlane::convert
