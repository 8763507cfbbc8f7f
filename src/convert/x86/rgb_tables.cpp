#include "convert/x86/rgb_tables.h"

#include <cstddef>
#include <vector>

#include "convert/rgb10.h"
#include "convert/rgb12.h"

namespace vidlane::convert::rgb_tables {
namespace {

// A line of 1024 R10l pixels whose three codes are each the pixel's index.
struct Rgb10Codes {
    static constexpr std::size_t count = 1024;
    static constexpr std::int32_t width = 1024;
    static constexpr std::size_t stride = 3;  // samples from one code to the next

    static std::vector<std::uint8_t> line() {
        std::vector<std::uint8_t> bytes(4 * width);
        for (std::uint32_t c = 0; c < count; ++c) {
            const std::uint32_t word = c << 22 | c << 12 | c << 2;
            for (int b = 0; b < 4; ++b) bytes[4 * c + b] = static_cast<std::uint8_t>(word >> 8 * b);
        }
        return bytes;
    }
};

// A line of R12L pixels whose samples, in stream order, run through every
// code: packed from their values in the top 12 bits, with equal ranges.
struct Rgb12Codes {
    static constexpr std::size_t count = 4096;
    static constexpr std::int32_t width = (count + 2) / 3;
    static constexpr std::size_t stride = 1;

    static std::vector<std::uint8_t> line() {
        std::vector<std::uint16_t> samples(3 * static_cast<std::size_t>(width));
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i % count) << 4);
        std::vector<std::uint8_t> bytes(kRgb12Layout.line_bytes(width));
        rgb_uint16_to_rgb12(samples.data(), {width, 1}, ConvertOptions{}, bytes.data());
        return bytes;
    }
};

// The tables of one decoder, one per combination of the range flags, built
// by decoding the line of every code with each.
template <typename Codes, typename T, typename Out>
const T *table(void (*decode)(const PackedFrame &, const ConvertOptions &, Out *), const ConvertOptions &options) {
    struct Tables {
        alignas(64) T values[4][Codes::count];
    };
    static Tables tables;
    static const bool built = [decode] {
        const std::vector<std::uint8_t> line = Codes::line();
        std::vector<Out> rgb(3 * static_cast<std::size_t>(Codes::width));
        for (unsigned i = 0; i < 4; ++i) {
            decode(PackedFrame{line.data(), line.size(), {Codes::width, 1}},
                   ConvertOptions{DeckLink::Gamut::Rec709, (i & 2u) != 0, (i & 1u) != 0}, rgb.data());
            for (std::size_t c = 0; c < Codes::count; ++c) tables.values[i][c] = static_cast<T>(rgb[c * Codes::stride]);
        }
        return true;
    }();
    (void)built;
    return tables.values[(options.input_narrow_range ? 2 : 0) + (options.output_narrow_range ? 1 : 0)];
}

}  // namespace

const std::uint32_t *rgb10_uint16(const ConvertOptions &options) {
    return table<Rgb10Codes, std::uint32_t>(rgb10_to_uint16, options);
}

const float *rgb10_float(const ConvertOptions &options) { return table<Rgb10Codes, float>(rgb10_to_float, options); }

const std::uint32_t *rgb12_uint16(const ConvertOptions &options) {
    return table<Rgb12Codes, std::uint32_t>(rgb12_to_uint16, options);
}

const float *rgb12_float(const ConvertOptions &options) { return table<Rgb12Codes, float>(rgb12_to_float, options); }

}  // namespace vidlane::convert::rgb_tables
