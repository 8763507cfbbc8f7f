#pragma once

// The walk over a frame that every vector kernel shares: a level's vector
// loop converts the whole blocks of each run of pixels, and the converter's
// scalar kernel the rest of the run, as a frame of one line.
//
// A run is the whole frame where its packed lines follow one another with
// no gap and hold whole groups of the format (the width is a multiple of the
// group's pixels and, for a decoder or unpacker, the row size is the line
// size): the blocks of a vector loop may then cross the ends of lines.
// Otherwise each line is a run.
//
// A vector loop converts whole blocks from the start of a run of `pixels`
// pixels and returns how many pixels it converted: a multiple of the
// group's, at most `pixels`. It reads and writes nothing beyond the run's
// bytes. It is a function of its own, with its level's target attribute:
// it builds its constants once a run, and they stay in registers. The walk
// itself is plain C++.

#include <cstddef>
#include <cstdint>

#include "convert/layout.h"

namespace vidlane::convert::simd {

// A packed format: its layout and its group, `pixels` pixels in `bytes`
// packed bytes.
struct Format {
    const PackedLayout &layout;
    std::size_t group_pixels;
    std::size_t group_bytes;

    std::size_t bytes_of(std::size_t pixels) const { return pixels / group_pixels * group_bytes; }
};

template <typename Sample>
using PackLoop = std::size_t (*)(const Sample *rgb, std::size_t pixels, const ConvertOptions &options,
                                 std::uint8_t *out);
template <typename Out>
using DecodeLoop = std::size_t (*)(const std::uint8_t *packed, std::size_t pixels, const ConvertOptions &options,
                                   Out *rgb);
template <typename Code>
using UnpackLoop = std::size_t (*)(const std::uint8_t *packed, std::size_t pixels, Code *first, Code *second,
                                   Code *third);

// The scalar kernels, as the converter table holds them.
template <typename Sample>
using ScalarPack = void (*)(const Sample *, FrameSize, const ConvertOptions &, std::uint8_t *);
template <typename Out>
using ScalarDecode = void (*)(const PackedFrame &, const ConvertOptions &, Out *);
template <typename Code>
using ScalarUnpack = void (*)(const PackedFrame &, Code *, Code *, Code *);

// The runs of a frame: visit(line, pixels) for each, `line` the index of
// its first line.
template <typename Visit>
void for_each_run(const Format &format, FrameSize size, bool rows_follow, Visit &&visit) {
    const std::size_t width = static_cast<std::size_t>(size.width);
    const std::size_t height = static_cast<std::size_t>(size.height);
    if (rows_follow && width % format.group_pixels == 0) {
        if (width != 0 && height != 0) visit(std::size_t{0}, width * height);
        return;
    }
    for (std::size_t l = 0; l < height; ++l) visit(l, width);
}

inline FrameSize rest_of_run(std::size_t pixels, std::size_t done) {
    return {static_cast<std::int32_t>(pixels - done), 1};
}

template <typename Sample>
void pack_frame(const Format &format, const Sample *rgb, FrameSize size, const ConvertOptions &options,
                std::uint8_t *out, ScalarPack<Sample> scalar, PackLoop<Sample> loop) {
    const std::size_t width = static_cast<std::size_t>(size.width);
    const std::size_t line_bytes = static_cast<std::size_t>(format.layout.line_bytes(size.width));
    for_each_run(format, size, true, [&](std::size_t l, std::size_t pixels) {
        const Sample *src = rgb + 3 * l * width;
        std::uint8_t *dst = out + l * line_bytes;
        const std::size_t done = loop(src, pixels, options, dst);
        if (done < pixels) scalar(src + 3 * done, rest_of_run(pixels, done), options, dst + format.bytes_of(done));
    });
}

// A decoder's or unpacker's run: its packed bytes from line l.
inline bool rows_follow(const Format &format, const PackedFrame &frame) {
    return frame.row_bytes == format.layout.line_bytes(frame.size.width);
}

// `values` values a pixel in C order: 3 for RGB, 1 for the per-pixel outputs
// of the light-level measurement (its peaks).
template <typename Out>
void decode_frame(const Format &format, const PackedFrame &frame, const ConvertOptions &options, Out *rgb,
                  ScalarDecode<Out> scalar, DecodeLoop<Out> loop, std::size_t values = 3) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    for_each_run(format, frame.size, rows_follow(format, frame), [&](std::size_t l, std::size_t pixels) {
        const std::uint8_t *src = frame.line(l);
        Out *dst = rgb + values * l * width;
        const std::size_t done = loop(src, pixels, options, dst);
        if (done < pixels) {
            const PackedFrame rest{src + format.bytes_of(done), frame.row_bytes, rest_of_run(pixels, done)};
            scalar(rest, options, dst + values * done);
        }
    });
}

// Outputs in three (height, width) planes: loop(src, pixels, planes from the
// run's first pixel) and scalar(rest of the run, planes from its first pixel).
template <typename Code, typename Loop, typename Scalar>
void planes_frame(const Format &format, const PackedFrame &frame, Code *first, Code *second, Code *third, Loop loop,
                  Scalar scalar) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    for_each_run(format, frame.size, rows_follow(format, frame), [&](std::size_t l, std::size_t pixels) {
        const std::uint8_t *src = frame.line(l);
        const std::size_t at = l * width;
        const std::size_t done = loop(src, pixels, first + at, second + at, third + at);
        if (done < pixels) {
            const PackedFrame rest{src + format.bytes_of(done), frame.row_bytes, rest_of_run(pixels, done)};
            scalar(rest, first + at + done, second + at + done, third + at + done);
        }
    });
}

template <typename Code>
void unpack_frame(const Format &format, const PackedFrame &frame, Code *first, Code *second, Code *third,
                  ScalarUnpack<Code> scalar, UnpackLoop<Code> loop) {
    planes_frame(format, frame, first, second, third, loop, scalar);
}

// A decoder to three planes of floats (the light-level measurement's R', G'
// and B'): as unpack_frame, with the options.
using PlanesLoop = std::size_t (*)(const std::uint8_t *packed, std::size_t pixels, const ConvertOptions &options,
                                   float *r, float *g, float *b);
using ScalarPlanes = void (*)(const PackedFrame &, const ConvertOptions &, float *, float *, float *);

inline void decode_planes(const Format &format, const PackedFrame &frame, const ConvertOptions &options, float *r,
                          float *g, float *b, ScalarPlanes scalar, PlanesLoop loop) {
    planes_frame(
        format, frame, r, g, b,
        [&](const std::uint8_t *src, std::size_t pixels, float *x, float *y, float *z) {
            return loop(src, pixels, options, x, y, z);
        },
        [&](const PackedFrame &rest, float *x, float *y, float *z) { scalar(rest, options, x, y, z); });
}

}  // namespace vidlane::convert::simd
