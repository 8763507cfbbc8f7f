/*
 * Packs interleaved RGB samples into R12L lines and reads them back. R12L is the format that the
 * rgb_formats templates expect. Its pack turns samples into codes through the functor it is given,
 * eight pixels at a time, and store_group lays out each group in 36 bytes. Its for_each_pixel
 * unpacks each group with load_group and hands the visitor each pixel's C-order index and three
 * codes; the exported functions only bind R12L to those templates.
 */
#include "convert/rgb12.h"

#include <cstddef>

#include "convert/rgb_formats.h"

namespace vidlane::convert {
namespace {

// Eight pixels of three 12-bit samples make 288 bits, or 36 bytes; the group loops take two
// samples and three bytes a step, twelve steps a group.
constexpr std::size_t kGroupPixels = 8;
constexpr std::size_t kGroupSamples = 24;
constexpr std::size_t kGroupBytes = 36;

// Two 12-bit samples a, b fill three bytes of the stream: the low eight bits
// of a; the high four of a under the low four of b; the high eight of b.
void store_group(std::uint8_t *p, const std::uint32_t (&codes)[kGroupSamples]) {
    // Codes are taken to lie in 0..4095, as TopBits with shift 4 or the 0..max quantiser give
    // them; only then does a >> 8 fill just the low nibble of p[1].
    for (std::size_t i = 0; i < kGroupSamples; i += 2, p += 3) {
        const std::uint32_t a = codes[i], b = codes[i + 1];
        p[0] = static_cast<std::uint8_t>(a);
        p[1] = static_cast<std::uint8_t>(a >> 8 | (b & 0xF) << 4);
        p[2] = static_cast<std::uint8_t>(b >> 4);
    }
}

// Inverse of store_group: a = 0xABC and b = 0x123 are stored as 0xBC, 0x3A, 0x12, and 0xBC | 0xA
// << 8 and 0x3 | 0x12 << 4 give 0xABC and 0x123 back.
void load_group(const std::uint8_t *p, std::uint32_t (&codes)[kGroupSamples]) {
    for (std::size_t i = 0; i < kGroupSamples; i += 2, p += 3) {
        codes[i] = p[0] | static_cast<std::uint32_t>(p[1] & 0xF) << 8;
        codes[i + 1] = static_cast<std::uint32_t>(p[1] >> 4) | static_cast<std::uint32_t>(p[2]) << 4;
    }
}

struct R12L {
    static constexpr const CodeRanges &bits = kBits12;

    template <typename Sample, typename Code>
    static void pack(const Sample *rgb, FrameSize size, std::uint8_t *out, Code code) {
        const std::size_t width = static_cast<std::size_t>(size.width);
        const std::size_t height = static_cast<std::size_t>(size.height);
        const std::size_t line_bytes = static_cast<std::size_t>(kRgb12Layout.line_bytes(size.width));
        for (std::size_t l = 0; l < height; ++l) {
            const Sample *src = rgb + l * width * 3;
            std::uint8_t *dst = out + l * line_bytes;
            for (std::size_t first = 0; first < width; first += kGroupPixels, dst += kGroupBytes) {
                // Zeroed so that pixels past the width in the last group are written as 0.
                std::uint32_t codes[kGroupSamples] = {};
                // Pixels of this group within the width: width 10 gives groups of 8 and 2 pixels,
                // a 72-byte line.
                const std::size_t count = width - first < kGroupPixels ? width - first : kGroupPixels;
                for (std::size_t s = 0; s < 3 * count; ++s) codes[s] = code(src[3 * first + s]);
                store_group(dst, codes);
            }
        }
    }

    template <typename Visit>
    static void for_each_pixel(const PackedFrame &frame, Visit visit) {
        const std::size_t width = static_cast<std::size_t>(frame.size.width);
        const std::size_t height = static_cast<std::size_t>(frame.size.height);
        for (std::size_t l = 0; l < height; ++l) {
            const std::uint8_t *src = frame.line(l);
            for (std::size_t first = 0; first < width; first += kGroupPixels, src += kGroupBytes) {
                // Left uninitialised because load_group sets all 24 codes.
                std::uint32_t codes[kGroupSamples];
                load_group(src, codes);
                const std::size_t count = width - first < kGroupPixels ? width - first : kGroupPixels;
                for (std::size_t k = 0; k < count; ++k) {
                    // Lines come from frame.line, so row_bytes may exceed the line; padding pixels
                    // of the last group are loaded but never visited.
                    visit(l * width + first + k, codes[3 * k], codes[3 * k + 1], codes[3 * k + 2]);
                }
            }
        }
    }
};

}  // namespace

void rgb_uint16_to_rgb12(const std::uint16_t *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    rgb_formats::from_uint16<R12L>(rgb, size, options, out);
}

void rgb_float_to_rgb12(const float *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out) {
    rgb_formats::from_float<R12L>(rgb, size, options, out);
}

void rgb12_to_uint16(const PackedFrame &frame, const ConvertOptions &options, std::uint16_t *rgb) {
    rgb_formats::to_uint16<R12L>(frame, options, rgb);
}

void rgb12_to_float(const PackedFrame &frame, const ConvertOptions &options, float *rgb) {
    rgb_formats::to_float<R12L>(frame, options, rgb);
}

void rgb12_to_peaks(const PackedFrame &frame, const ConvertOptions &options, float *peaks) {
    rgb_formats::to_peaks<R12L>(frame, options, peaks);
}

void rgb12_to_planes(const PackedFrame &frame, const ConvertOptions &options, float *r, float *g, float *b) {
    rgb_formats::to_planes<R12L>(frame, options, r, g, b);
}

void unpack_rgb12(const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b) {
    rgb_formats::unpack<R12L>(frame, r, g, b);
}

}  // namespace vidlane::convert
