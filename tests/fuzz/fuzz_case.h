#pragma once

// The bytes of one input of the converter fuzz targets, read by the targets
// and written by the seed writer.
//
// An input is a header of kHeaderBytes bytes, its multi-byte fields
// little-endian in the order of the members below, followed by the payload:
// a packer's samples, or a decoder's or unpacker's packed bytes, repeated to
// the length the call needs (zeros when there is no payload). Fields a
// converter has no use for are ignored, as are the option values of options
// it does not take (it gets its defaults, as from Python).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vidlane::fuzz {

// The largest packed input a decoder or unpacker is given.
inline constexpr std::uint32_t kMaxPackedBytes = 1u << 18;

struct FuzzCase {
    static constexpr std::size_t kHeaderBytes = 2 + 5 * 4 + 2;

    std::uint8_t converter = 0;  // the n-th converter of the target's direction, modulo their number
    std::uint8_t flags = 0;      // bit 0: input_narrow_range, bit 1: output_narrow_range
    std::int32_t matrix = 1;     // any Gamut value, as Python may construct one
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t row_bytes = -1;     // decoders
    std::uint32_t packed_bytes = 0;  // decoders and unpackers: the input's size, modulo kMaxPackedBytes + 1
    std::uint8_t input_offset = 0;   // of the input from a 64-byte boundary, modulo 64
    std::uint8_t output_offset = 0;  // of the outputs, likewise
    std::vector<std::uint8_t> payload;

    bool input_narrow_range() const { return (flags & 1) != 0; }
    bool output_narrow_range() const { return (flags & 2) != 0; }
    std::uint64_t packed_size() const { return packed_bytes % (std::uint64_t{kMaxPackedBytes} + 1); }

    // False when the input is shorter than the header.
    bool read(const std::uint8_t *data, std::size_t size) {
        if (size < kHeaderBytes) return false;
        const std::uint8_t *p = data;
        converter = *p++;
        flags = *p++;
        matrix = static_cast<std::int32_t>(take32(p));
        width = static_cast<std::int32_t>(take32(p));
        height = static_cast<std::int32_t>(take32(p));
        row_bytes = static_cast<std::int32_t>(take32(p));
        packed_bytes = take32(p);
        input_offset = *p++;
        output_offset = *p++;
        payload.assign(p, data + size);
        return true;
    }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out{converter, flags};
        for (std::uint32_t v :
             {static_cast<std::uint32_t>(matrix), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
              static_cast<std::uint32_t>(row_bytes), packed_bytes}) {
            for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        out.push_back(input_offset);
        out.push_back(output_offset);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

private:
    static std::uint32_t take32(const std::uint8_t *&p) {
        const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        p += 4;
        return v;
    }
};

// `n` bytes of the payload repeated from its start; zeros without payload.
inline std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t> &payload, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    if (payload.empty()) return out;
    for (std::size_t at = 0; at < n; at += payload.size()) {
        std::memcpy(out.data() + at, payload.data(), std::min(payload.size(), n - at));
    }
    return out;
}

}  // namespace vidlane::fuzz
