#include "convert/x86/rgb_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/colour.h"
#include "convert/rgb10.h"
#include "convert/rgb12.h"
#include "convert/rgb_formats.h"

namespace vidlane::convert::rgb_tables {
namespace {

// The four option sets of the range flags, by index.
std::size_t option_index(const ConvertOptions &options) {
    return (options.input_narrow_range ? 2 : 0) + (options.output_narrow_range ? 1 : 0);
}
ConvertOptions options_at(unsigned i) { return {DeckLink::Gamut::Rec709, (i & 2u) != 0, (i & 1u) != 0}; }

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
            decode(PackedFrame{line.data(), line.size(), {Codes::width, 1}}, options_at(i), rgb.data());
            for (std::size_t c = 0; c < Codes::count; ++c) tables.values[i][c] = static_cast<T>(rgb[c * Codes::stride]);
        }
        return true;
    }();
    (void)built;
    return tables.values[option_index(options)];
}

std::uint16_t limited(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535)); }

// Floor division for a positive divisor.
std::int64_t floor_div(std::int64_t n, std::int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// The split form for the codes of `bits` and one option set, with the low
// `low_bits` bits of a code apart; false if it misses an entry of `table`.
bool split(const CodeRanges &bits, int low_bits, const ConvertOptions &options, const std::uint32_t *table,
           SplitValues &out) {
    const CodeRange &in = bits.pick(options.input_narrow_range);
    const CodeRange &to = kBits16.pick(options.output_narrow_range);
    const std::int64_t d = in.scale(), m = to.scale(), k = static_cast<std::int64_t>(to.black) * d - in.black * m;
    const int lows = 1 << low_bits, highs = (bits.max_code() >> low_bits) + 1;
    out = SplitValues{static_cast<std::uint16_t>(d), {}, {}, {}, {}, {}};
    for (std::int64_t i = 0; i < highs; ++i) {
        const std::int64_t n = (i << low_bits) * m + k, high = floor_div(n, d);
        out.high_plus[i] = limited(high);
        out.high_minus[i] = limited(-high);
        out.high_rest[i] = static_cast<std::uint16_t>(n - high * d);
    }
    for (std::int64_t i = 0; i < lows; ++i) {
        out.low[i] = static_cast<std::uint16_t>(i * m / d);
        out.low_rest[i] = static_cast<std::uint16_t>(i * m % d);
    }
    // the entries as the kernels form them: saturating sums of 16 bits
    for (int c = 0; c <= bits.max_code(); ++c) {
        const int h = c >> low_bits, l = c & (lows - 1);
        const int carry = out.high_rest[h] + out.low_rest[l] >= out.divisor ? 1 : 0;
        const int sum = std::min(std::min(out.high_plus[h] + out.low[l], 65535) + carry, 65535);
        if (static_cast<std::uint32_t>(std::max(sum - out.high_minus[h], 0)) != table[c]) return false;
    }
    return true;
}

// A form per option set whose ranges differ, built once with the format's
// table by build(options, table, form), which says whether the form gives
// every entry of the table; null where it does not, or the ranges are equal.
template <typename Form, const std::uint32_t *(*Table)(const ConvertOptions &), typename Build>
const Form *form_across_ranges(const ConvertOptions &options, Build build) {
    static Form values[4];
    static bool exact[4];
    static const bool built = [&] {
        for (unsigned i = 0; i < 4; ++i) {
            const ConvertOptions o = options_at(i);
            exact[i] = o.input_narrow_range != o.output_narrow_range && build(o, Table(o), values[i]);
        }
        return true;
    }();
    (void)built;
    const std::size_t i = option_index(options);
    return exact[i] ? &values[i] : nullptr;
}

// The split forms of one format's table.
template <const CodeRanges &Bits, int LowBits, const std::uint32_t *(*Table)(const ConvertOptions &)>
const SplitValues *split_table(const ConvertOptions &options) {
    return form_across_ranges<SplitValues, Table>(
        options, [](const ConvertOptions &o, const std::uint32_t *table, SplitValues &out) {
            return split(Bits, LowBits, o, table, out);
        });
}

// The 16-bit form for the codes of `bits` and one option set whose ranges
// differ; false if it misses an entry of `table`.
bool word_form(const CodeRanges &bits, const ConvertOptions &options, const std::uint32_t *table, WordRescale &out) {
    const CodeRange &in = bits.pick(options.input_narrow_range);
    const CodeRange &to = kBits16.pick(options.output_narrow_range);
    const std::int64_t d = in.scale(), m = to.scale(), whole = m / d;
    out = WordRescale{static_cast<std::uint16_t>(in.black), static_cast<std::uint16_t>(65535 / whole),
                      static_cast<std::uint16_t>(whole),
                      static_cast<std::uint16_t>(std::min<std::int64_t>(((m - whole * d) * 65536 + d - 1) / d, 65535)),
                      static_cast<std::uint16_t>(to.black)};
    // the entries as the kernels form them
    for (int c = 0; c <= bits.max_code(); ++c) {
        const std::int64_t n = std::min<std::int64_t>(std::max(c - in.black, 0), out.limit);
        const std::int64_t v = std::min<std::int64_t>(n * out.whole + (n * out.fraction >> 16), 65535);
        if (static_cast<std::uint32_t>(std::min<std::int64_t>(v + out.black_out, 65535)) != table[c]) return false;
    }
    return true;
}

template <const CodeRanges &Bits, const std::uint32_t *(*Table)(const ConvertOptions &)>
const WordRescale *word_table(const ConvertOptions &options) {
    return form_across_ranges<WordRescale, Table>(
        options, [](const ConvertOptions &o, const std::uint32_t *table, WordRescale &out) {
            return word_form(Bits, o, table, out);
        });
}

// Whether the product by r gives every uint16 sample the scalar kernel's
// code, for options whose ranges differ.
bool serves(float r, const CodeRanges &bits, const ConvertOptions &options) {
    const rgb_formats::Requantise<std::uint16_t> scalar = rgb_formats::requantiser<std::uint16_t>(bits, options);
    const Quantiser quantise = rgb_formats::requantiser<float>(bits, options).quantise;
    const int black = kBits16.pick(options.input_narrow_range).black;
    for (int v = 0; v <= 65535; ++v) {
        const int code = quantise(static_cast<float>(v - black) * r);
        if (static_cast<std::uint32_t>(code) != scalar(static_cast<std::uint16_t>(v))) return false;
    }
    return true;
}

// The factor nearest the rounded reciprocal that serves, within four units
// in the last place, or 0.
float reciprocal(const CodeRanges &bits, const ConvertOptions &options) {
    const float rounded = 1.0f / static_cast<float>(kBits16.pick(options.input_narrow_range).scale());
    float below = rounded, above = rounded;
    for (int step = 0; step <= 4; ++step) {
        if (serves(above, bits, options)) return above;
        if (step != 0 && serves(below, bits, options)) return below;
        below = std::nextafter(below, 0.0f);
        above = std::nextafter(above, 1.0f);
    }
    return 0.0f;
}

template <const CodeRanges &Bits>
float reciprocal_for(const ConvertOptions &options) {
    static const float each[4] = {0.0f, reciprocal(Bits, options_at(1)), reciprocal(Bits, options_at(2)), 0.0f};
    return each[option_index(options)];
}

}  // namespace

const std::uint32_t *rgb10_uint16(const ConvertOptions &options) {
    return table<Rgb10Codes, std::uint32_t>(rgb10_to_uint16, options);
}

const std::uint32_t *rgb12_uint16(const ConvertOptions &options) {
    return table<Rgb12Codes, std::uint32_t>(rgb12_to_uint16, options);
}

float rgb10_reciprocal(const ConvertOptions &options) { return reciprocal_for<kBits10>(options); }

float rgb12_reciprocal(const ConvertOptions &options) { return reciprocal_for<kBits12>(options); }

const SplitValues *rgb10_uint16_split(const ConvertOptions &options) {
    return split_table<kBits10, kRgb10LowBits, rgb10_uint16>(options);
}

const SplitValues *rgb12_uint16_split(const ConvertOptions &options) {
    return split_table<kBits12, kRgb12LowBits, rgb12_uint16>(options);
}

const WordRescale *word_rescale(const CodeRanges &bits, const ConvertOptions &options) {
    return bits.bits == kBits10.bits ? word_table<kBits10, rgb10_uint16>(options)
                                     : word_table<kBits12, rgb12_uint16>(options);
}

}  // namespace vidlane::convert::rgb_tables
