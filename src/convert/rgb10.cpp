/*
 * Binds the R10l format, one little-endian 32-bit word per pixel holding three 10-bit codes, to
 * the shared rgb_formats templates. The templates call R10l::pack when packing and
 * R10l::for_each_pixel when reading. Each public function forwards to one template with R10l as
 * the format.
 */
#include "convert/rgb10.h"

#include <cstddef>

#include "convert/rgb_formats.h"
#include "convert/words.h"

namespace vidlane::convert {
namespace {

struct R10l {
    static constexpr const CodeRanges &bits = kBits10;

    template <typename Sample, typename Code>
    static void pack(const Sample *rgb, FrameSize size, std::uint8_t *out, Code code) {
        // The packed lines follow one another with no gap, like the input's.
        const std::size_t pixels = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
        // Writes one word per pixel, so the output is width × height × 4 bytes, matching
        // packed_frame_bytes for kRgb10Layout.
        for (std::size_t i = 0; i < pixels; ++i, rgb += 3, out += 4) {
            // R goes in bits 22 to 31, G in bits 12 to 21 and B in bits 2 to 11, and the low two
            // bits stay zero. Codes 1023, 0 and 512 give 0xFFC00000 | 0x800 = 0xFFC00800.
            store_le32(out, code(rgb[0]) << 22 | code(rgb[1]) << 12 | code(rgb[2]) << 2);
        }
    }

    template <typename Visit>
    static void for_each_pixel(const PackedFrame &frame, Visit visit) {
        const std::size_t width = static_cast<std::size_t>(frame.size.width);
        const std::size_t height = static_cast<std::size_t>(frame.size.height);
        for (std::size_t l = 0; l < height; ++l) {
            // Each line starts at frame.line(l), so any padding past width × 4 bytes in a row is
            // skipped.
            const std::uint8_t *src = frame.line(l);
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t word = load_le32(src + 4 * x);
                // The pixel index l × width + x is dense, so the output planes have no row
                // padding. R needs no mask because a shift of 22 leaves only 10 bits, and the low
                // two bits of the word are ignored.
                visit(l * width + x, word >> 22, (word >> 12) & 0x3FF, (word >> 2) & 0x3FF);
            }
        }
    }
};

}  // namespace

void rgb_uint16_to_rgb10(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    rgb_formats::from_uint16<R10l>(rgb, size, options, out);
}

void rgb_float_to_rgb10(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    rgb_formats::from_float<R10l>(rgb, size, options, out);
}

void rgb10_to_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    rgb_formats::to_uint16<R10l>(frame, options, rgb);
}

void rgb10_to_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    rgb_formats::to_float<R10l>(frame, options, rgb);
}

void rgb10_to_peaks(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    rgb_formats::to_peaks<R10l>(frame, options, peaks);
}

void rgb10_to_planes(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b) {
    rgb_formats::to_planes<R10l>(frame, options, r, g, b);
}

void unpack_rgb10(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    rgb_formats::unpack<R10l>(frame, r, g, b);
}

}  // namespace vidlane::convert
