#pragma once

// FFmpeg's equivalents of the conversion functions, for the benchmark only:
// libswscale for RGB <-> YUV 4:2:2 and RGB <-> BGRA, libavcodec's v210
// encoder and decoder for 10-bit YUV, and its r10k codec (the 10-bit RGB word
// of R10l, stored big-endian) for 10-bit RGB; single-threaded, matrix and
// ranges set as the converter's defaults. Built only when the FFmpeg
// development libraries are found (VIDLANE_BENCH_FFMPEG).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vidlane::bench {

// One FFmpeg path prepared on one input frame: run() converts it once into
// buffers made ready at preparation (the encoders' packets and the decoders'
// frames come from FFmpeg itself, as they do for its users).
class FfmpegPath {
public:
    virtual ~FfmpegPath() = default;
    virtual void run() = 0;
    // Which FFmpeg components the path runs, e.g. "swscale rgb48le>yuv422p10le + v210 encoder".
    virtual std::string label() const = 0;
    // The bytes of the path's input (a packet or the planes of a frame) and
    // of each piece of its final output (the planes of its last frame, or
    // its encoder's packet); what it moves between its stages is not counted.
    virtual std::size_t input_bytes() const = 0;
    virtual std::vector<std::size_t> output_bytes() const = 0;
};

// The FFmpeg libraries' versions, or an empty string when the benchmark was
// built without them.
std::string ffmpeg_versions();

// The path equivalent to the converter `name`, prepared on `input` (the
// converter's own input: the (height, width, 3) samples of a packer, the
// packed bytes of a decoder or unpacker, in C order); null when FFmpeg has no
// equivalent or the benchmark was built without it. Throws std::runtime_error
// when FFmpeg refuses the path.
std::unique_ptr<FfmpegPath> make_ffmpeg_path(const std::string &name, const void *input, std::size_t input_bytes,
                                             int width, int height);

}  // namespace vidlane::bench
