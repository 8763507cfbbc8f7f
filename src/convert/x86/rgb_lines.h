#pragma once

// The line loops of the R10l and R12L vector kernels, the same at every
// level: a level's function converts the whole steps at the start of a line
// (called once a line, with the step count), and the scalar kernel the rest
// of the line, at most a step less one pixel. Written without a target
// attribute; the level's function carries its own.

#include <cstddef>
#include <cstdint>

#include "convert/layout.h"

namespace vidlane::convert::rgb_lines {

// A step: `pixels` pixels of a line, `bytes` bytes of the packed line.
struct Step {
    std::size_t pixels;
    std::size_t bytes;
};

// Packers: steps(src, dst, n) packs n steps from src (samples) to dst.
template <typename Sample, typename Steps>
void pack(Step step, const PackedLayout &layout, const Sample *rgb, FrameSize size, const ConvertOptions &options,
          std::uint8_t *out, void (*scalar)(const Sample *, FrameSize, const ConvertOptions &, std::uint8_t *),
          Steps steps) {
    const std::size_t width = static_cast<std::size_t>(size.width);
    const std::size_t height = static_cast<std::size_t>(size.height);
    const std::size_t line_bytes = static_cast<std::size_t>(layout.line_bytes(size.width));
    const std::size_t n = width / step.pixels, done = n * step.pixels;
    for (std::size_t l = 0; l < height; ++l) {
        const Sample *src = rgb + 3 * l * width;
        std::uint8_t *dst = out + l * line_bytes;
        if (n != 0) steps(src, dst, n);
        if (done < width) {
            scalar(src + 3 * done, {static_cast<std::int32_t>(width - done), 1}, options, dst + n * step.bytes);
        }
    }
}

// The rest of line l of a packed frame from pixel `done`, `bytes` in.
inline PackedFrame rest_of_line(const PackedFrame &frame, std::size_t l, std::size_t done, std::size_t bytes) {
    return {frame.line(l) + bytes, frame.row_bytes, {frame.size.width - static_cast<std::int32_t>(done), 1}};
}

// Decoders: steps(src, dst, n) decodes n steps from src (packed) to dst.
template <typename Out, typename Steps>
void decode(Step step, const PackedFrame &frame, const ConvertOptions &options, Out *rgb,
            void (*scalar)(const PackedFrame &, const ConvertOptions &, Out *), Steps steps) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    const std::size_t height = static_cast<std::size_t>(frame.size.height);
    const std::size_t n = width / step.pixels, done = n * step.pixels;
    for (std::size_t l = 0; l < height; ++l) {
        Out *dst = rgb + 3 * l * width;
        if (n != 0) steps(frame.line(l), dst, n);
        if (done < width) scalar(rest_of_line(frame, l, done, n * step.bytes), options, dst + 3 * done);
    }
}

// Outputs of one value a pixel in each of their planes (the peaks and the
// planes of the light-level measurement): steps(src, at, n) converts n steps
// from src for the pixels from index `at` of the frame on, and rest(chunk,
// at) the rest of a line, a packed frame of its own.
template <typename Steps, typename Rest>
void per_pixel(Step step, const PackedFrame &frame, Steps steps, Rest rest) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    const std::size_t height = static_cast<std::size_t>(frame.size.height);
    const std::size_t n = width / step.pixels, done = n * step.pixels;
    for (std::size_t l = 0; l < height; ++l) {
        const std::size_t at = l * width;
        if (n != 0) steps(frame.line(l), at, n);
        if (done < width) rest(rest_of_line(frame, l, done, n * step.bytes), at + done);
    }
}

// Unpackers: steps(src, r, g, b, n) unpacks n steps from src to the planes.
template <typename Steps>
void unpack(Step step, const PackedFrame &frame, std::uint16_t *r, std::uint16_t *g, std::uint16_t *b,
            void (*scalar)(const PackedFrame &, std::uint16_t *, std::uint16_t *, std::uint16_t *), Steps steps) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    const std::size_t height = static_cast<std::size_t>(frame.size.height);
    const std::size_t n = width / step.pixels, done = n * step.pixels;
    for (std::size_t l = 0; l < height; ++l) {
        const std::size_t at = l * width;
        if (n != 0) steps(frame.line(l), r + at, g + at, b + at, n);
        if (done < width) {
            scalar(rest_of_line(frame, l, done, n * step.bytes), r + at + done, g + at + done, b + at + done);
        }
    }
}

}  // namespace vidlane::convert::rgb_lines
