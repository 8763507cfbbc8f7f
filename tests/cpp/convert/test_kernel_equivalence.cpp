// Every faster kernel of the converter table against its scalar kernel, byte
// for byte, at every instruction-set level this CPU has, forced in turn (in
// the manner of FFmpeg's checkasm). A kernel put in a slot of a row is
// tested here without any change to this file.
//
// Each kernel runs on the same random inputs as the scalar one: samples of
// every range (for floats also NaN, infinities, zeros of both signs,
// denormals, huge values and values next to each rounding boundary), random
// packed bytes, every option, widths stepped around the block sizes a vector
// loop may use, odd heights, padded rows, inputs and outputs at odd offsets
// from a 64-byte boundary. Inputs end exactly where the kernel may stop
// reading, so the address-sanitizer build catches any read past them; guard
// bytes around every output catch any write outside it. Beyond the random
// cases, the uint16 packers meet every uint16 value, and the decoders and
// unpackers every code that the packer of their format writes from them.
//
// The build test_convert_emulated compiles this file once more against the
// converters with their AVX-512 kernels on emulated intrinsics
// (tests/support/avx512_emulation.h) and compares just those levels, which
// then run on any CPU with AVX2.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "convert/converters.h"
#include "kernel_buffers.h"

using namespace vidlane::convert;
using DeckLink::Gamut;

namespace {

// --- buffers ------------------------------------------------------------------

// tests/support/kernel_buffers.h: the guards are also poisoned for the
// address-sanitizer build, which then reports a write into them where it
// happens.
using Input = vidlane::testing::ExactInput;
using Output = vidlane::testing::GuardedOutput;

// Checks the faster kernel's output against the scalar kernel's, and that
// neither wrote outside its output.
void expect_same(const Output &scalar, const Output &fast, const std::string &what) {
    if (const auto at = scalar.touched_guard()) {
        ADD_FAILURE() << "the scalar kernel wrote outside its " << what << " of " << scalar.size() << " bytes, at byte "
                      << *at;
    }
    if (const auto at = fast.touched_guard()) {
        ADD_FAILURE() << "the kernel wrote outside its " << what << " of " << fast.size() << " bytes, at byte " << *at;
    }
    for (std::size_t i = 0; i < scalar.size(); ++i) {
        if (scalar.data()[i] != fast.data()[i]) {
            ADD_FAILURE() << what << " byte " << i << " of " << scalar.size() << ": "
                          << static_cast<int>(fast.data()[i]) << ", the scalar kernel's "
                          << static_cast<int>(scalar.data()[i]);
            return;
        }
    }
}

// --- inputs -------------------------------------------------------------------

using Random = std::mt19937_64;

void fill(std::uint8_t *p, std::size_t n, Random &rng) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(rng());
}

void fill(std::uint16_t *p, std::size_t n, Random &rng) {
    static const std::uint16_t special[] = {0,     1,     63,    64,    4095,  4096,  4097,
                                            32767, 32768, 60159, 60160, 60161, 65534, 65535};
    std::uniform_int_distribution<int> any(0, 65535), narrow(4096, 60160), pick(0, 7);
    for (std::size_t i = 0; i < n; ++i) {
        const int kind = pick(rng);
        p[i] = static_cast<std::uint16_t>(kind < 4   ? any(rng)
                                          : kind < 6 ? narrow(rng)
                                                     : special[static_cast<std::size_t>(rng() % std::size(special))]);
    }
}

// A float next to a rounding boundary of one of the quantisers: where
// v·scale + offset + 0.5 reaches a whole number, give or take two ulps.
float near_boundary(Random &rng) {
    static const float scales[] = {219, 224, 255, 876, 896, 1023, 3504, 4095};
    static const float offsets[] = {0, 16, 64, 128, 256, 512};
    const float scale = scales[rng() % std::size(scales)];
    const float offset = offsets[rng() % std::size(offsets)];
    const float code = static_cast<float>(static_cast<int>(rng() % 4200) - 50);
    float v = (code - offset - 0.5f) / scale;
    for (int steps = static_cast<int>(rng() % 5) - 2; steps != 0; steps += steps > 0 ? -1 : 1) {
        v = std::nextafter(v, steps > 0 ? 2.0f : -2.0f);
    }
    return v;
}

void fill(float *p, std::size_t n, Random &rng) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
    static const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                                    -std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::signaling_NaN(),
                                    kInf,
                                    -kInf,
                                    0.0f,
                                    -0.0f,
                                    kDenormal,
                                    -kDenormal,
                                    1e-40f,
                                    -3e-39f,
                                    kMax,
                                    -kMax,
                                    1e30f,
                                    -1e30f,
                                    3e9f,
                                    -3e9f,
                                    2147483648.0f,
                                    -2147483648.0f,
                                    1.0f,
                                    0.5f,
                                    -0.5f,
                                    1.0947f,
                                    -0.0731f,
                                    65535.0f,
                                    70000.0f};
    std::uniform_real_distribution<float> usual(-0.25f, 1.25f), wide(-4.0f, 4.0f);
    std::uniform_int_distribution<int> pick(0, 9);
    for (std::size_t i = 0; i < n; ++i) {
        const int kind = pick(rng);
        p[i] = kind < 5   ? usual(rng)
               : kind < 7 ? near_boundary(rng)
               : kind < 8 ? wide(rng)
                          : special[rng() % std::size(special)];
    }
}

// Integer samples that take every code of their type in each channel of a
// frame of at least 65536 pixels: channel c of pixel i walks the codes with
// an odd step. Floats have no such walk and are filled as usual.
template <typename T>
void fill_every_code(T *p, std::size_t n, Random &) {
    static_assert(std::is_integral_v<T>);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t pixel = i / 3, channel = i % 3;
        p[i] = static_cast<T>(pixel * 40503u + channel * 21845u);
    }
}

void fill_every_code(float *p, std::size_t n, Random &rng) { fill(p, n, rng); }

// --- cases --------------------------------------------------------------------

// 0 to 33 covers the small blocks (pairs, v210's 6, R12L's 8, 16, 24, 32
// pixels) and their neighbours; then the larger blocks and some odd widths of
// several hundred pixels.
std::vector<std::int32_t> widths() {
    std::vector<std::int32_t> w;
    for (std::int32_t i = 0; i <= 33; ++i) w.push_back(i);
    for (std::int32_t block : {47, 48, 64, 96, 128, 192, 256, 384}) {
        w.insert(w.end(), {block - 1, block, block + 1});
    }
    w.insert(w.end(), {479, 721, 1283});
    return w;
}

std::vector<ConvertOptions> all_options() {
    std::vector<ConvertOptions> all;
    for (Gamut matrix : {Gamut::Rec601, Gamut::Rec709, Gamut::Rec2020, static_cast<Gamut>(7)}) {
        for (bool in : {false, true}) {
            for (bool out : {false, true}) all.push_back({matrix, in, out});
        }
    }
    return all;
}

// What a case's input samples are: random (fill()), every code of an
// integer type in each channel (fill_every_code()), or every uint16 value in
// order (every_uint16_value(); for packed input, what the format's uint16
// packer writes from them).
enum class Samples { Random, EveryCode, EveryUint16 };

// One run: the options, and the rest taken in turn from lists of co-prime
// lengths, so that every width meets every height, padding and offset.
struct Case {
    FrameSize size;
    ConvertOptions options;
    std::size_t row_padding;
    std::size_t input_offset;   // in samples of the input
    std::size_t output_offset;  // in samples of the output
    std::uint64_t seed;
    Samples samples = Samples::Random;
    bool aligned_planes = false;  // an unpacker's planes all at the output offset
};

std::string describe(const Case &c) {
    std::ostringstream os;
    os << "width " << c.size.width << ", height " << c.size.height << ", matrix " << static_cast<int>(c.options.matrix)
       << ", input " << (c.options.input_narrow_range ? "narrow" : "full") << ", output "
       << (c.options.output_narrow_range ? "narrow" : "full") << ", row padding " << c.row_padding << ", input offset "
       << c.input_offset << ", output offset " << c.output_offset << ", seed " << c.seed
       << (c.samples == Samples::EveryCode     ? ", every code"
           : c.samples == Samples::EveryUint16 ? ", every uint16 value"
                                               : "");
    return os.str();
}

// The exhaustive case: two lines whose samples, in order, run through every
// uint16 value.
constexpr FrameSize kEveryValueSize{21846, 2};

void every_uint16_value(std::uint16_t *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint16_t>(i);
}

// The scalar kernel of the uint16 packer of a layout, if it has one.
PackKernel<std::uint16_t> uint16_packer(const PackedLayout &layout) {
    for (const Converter &c : kConverters) {
        if (c.layout == &layout && c.direction() == Direction::Packer && c.sample() == Sample::Uint16) {
            return std::get<KernelSlots<PackKernel<std::uint16_t>>>(c.kernels).at(IsaLevel::Scalar);
        }
    }
    return nullptr;
}

bool has_every_value_case(const Converter &c) {
    return c.direction() == Direction::Packer ? c.sample() == Sample::Uint16 : uint16_packer(*c.layout) != nullptr;
}

template <typename Run>
void for_each_case(std::size_t row, Run run) {
    static const std::int32_t heights[] = {1, 3, 2, 5, 0};
    static const std::size_t paddings[] = {0, 1, 4, 61};
    static const std::size_t input_offsets[] = {0, 1, 2, 3, 5, 8, 13};
    static const std::size_t output_offsets[] = {0, 1, 3};
    const std::vector<ConvertOptions> options = all_options();
    std::size_t n = 0;
    for (std::int32_t width : widths()) {
        for (const ConvertOptions &o : options) {
            const Case c{{width, heights[n % std::size(heights)]},
                         o,
                         paddings[n % std::size(paddings)],
                         input_offsets[n % std::size(input_offsets)],
                         output_offsets[n % std::size(output_offsets)],
                         row * 1000003u + n};
            ++n;
            SCOPED_TRACE(describe(c));
            run(c);
            if (::testing::Test::HasFailure()) return;  // one case is enough to show
        }
    }
    // Large frames, one per pair of ranges: integer RGB takes every code of
    // its type, so each division by a constant meets every code it can get,
    // and random packed samples of 10 and 12 bits almost surely take every
    // code too. The width leaves a ragged end after the largest blocks.
    for (std::size_t k = 0; k < 4; ++k, ++n) {
        const ConvertOptions &o = options[5 * k];  // each pair of ranges, each matrix
        const Case c{{1931, 34},
                     o,
                     paddings[n % std::size(paddings)],
                     input_offsets[n % std::size(input_offsets)],
                     output_offsets[n % std::size(output_offsets)],
                     row * 1000003u + n,
                     Samples::EveryCode};
        SCOPED_TRACE(describe(c));
        run(c);
        if (::testing::Test::HasFailure()) return;
    }
    // A frame large enough for the unpackers to stream their planes past the
    // caches (x86/streaming.h), into 64-byte aligned planes; its width is a
    // multiple of each kernel's store but not of v210's pair of blocks, so
    // the last block and the scalar tail follow the streamed ones.
    if (kConverters[row].direction() == Direction::Unpacker) {
        const Case c{{2176, 2048}, options[0], 0, 0, 0, row * 1000003u + n++, Samples::Random, true};
        SCOPED_TRACE(describe(c));
        run(c);
        if (::testing::Test::HasFailure()) return;
    }
    // Every uint16 value through each uint16 packer, and what that packer
    // writes from them through the decoders and unpackers of its format.
    if (!has_every_value_case(kConverters[row])) return;
    for (const ConvertOptions &o : options) {
        const Case c{kEveryValueSize, o, 0, 0, 0, row * 1000003u + n++, Samples::EveryUint16};
        SCOPED_TRACE(describe(c));
        run(c);
        if (::testing::Test::HasFailure()) return;
    }
}

std::size_t pixels(FrameSize size) {
    return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
}

// Random packed bytes for the case, and the frame that reads them: rows a
// line and the case's padding apart, the last one ending with its line.
struct PackedInput {
    Input bytes;
    PackedFrame frame;
};

PackedInput packed_input(const PackedLayout &layout, const Case &c, Random &rng) {
    const std::size_t line = static_cast<std::size_t>(layout.line_bytes(c.size.width));
    const std::size_t row = line + c.row_padding;
    const std::size_t height = static_cast<std::size_t>(c.size.height);
    const std::size_t bytes = height == 0 ? 0 : (height - 1) * row + line;
    Input input(bytes, c.input_offset);
    if (c.samples == Samples::EveryUint16) {
        // what the format's uint16 packer writes from every uint16 value
        std::vector<std::uint16_t> rgb(pixels(c.size) * 3);
        every_uint16_value(rgb.data(), rgb.size());
        uint16_packer(layout)(rgb.data(), c.size, ConvertOptions{}, input.data());
    } else {
        fill(input.data(), bytes, rng);
    }
    const PackedFrame frame{input.data(), row, c.size};
    return {std::move(input), frame};
}

// --- one comparison per direction ----------------------------------------------

template <typename Slots>
struct Compare;

template <typename T>
struct Compare<KernelSlots<PackKernel<T>>> {
    static void run(const Converter &converter, std::size_t row, PackKernel<T> scalar, PackKernel<T> fast) {
        for_each_case(row, [&](const Case &c) {
            Random rng(c.seed);
            const std::size_t samples = pixels(c.size) * 3;
            Input input(samples * sizeof(T), c.input_offset * sizeof(T));
            T *const in = reinterpret_cast<T *>(input.data());
            switch (c.samples) {
                case Samples::EveryUint16:
                    if constexpr (std::is_same_v<T, std::uint16_t>) every_uint16_value(in, samples);
                    break;
                case Samples::EveryCode:
                    fill_every_code(in, samples, rng);
                    break;
                case Samples::Random:
                    fill(in, samples, rng);
                    break;
            }
            const std::size_t bytes = packed_frame_bytes(*converter.layout, c.size);
            Output expected(bytes, c.output_offset, 0x5A), got(bytes, c.output_offset, 0xA5);
            scalar(reinterpret_cast<const T *>(input.data()), c.size, c.options, expected.data());
            fast(reinterpret_cast<const T *>(input.data()), c.size, c.options, got.data());
            expect_same(expected, got, "packed frame");
        });
    }
};

template <typename T>
struct Compare<KernelSlots<DecodeKernel<T>>> {
    static void run(const Converter &converter, std::size_t row, DecodeKernel<T> scalar, DecodeKernel<T> fast) {
        for_each_case(row, [&](const Case &c) {
            Random rng(c.seed);
            const PackedInput input = packed_input(*converter.layout, c, rng);
            const std::size_t bytes = pixels(c.size) * 3 * sizeof(T);
            Output expected(bytes, c.output_offset * sizeof(T), 0x5A), got(bytes, c.output_offset * sizeof(T), 0xA5);
            scalar(input.frame, c.options, reinterpret_cast<T *>(expected.data()));
            fast(input.frame, c.options, reinterpret_cast<T *>(got.data()));
            expect_same(expected, got, "RGB result");
        });
    }
};

template <typename T>
struct Compare<KernelSlots<UnpackKernel<T>>> {
    static void run(const Converter &converter, std::size_t row, UnpackKernel<T> scalar, UnpackKernel<T> fast) {
        for_each_case(row, [&](const Case &c) {
            Random rng(c.seed);
            const PackedInput input = packed_input(*converter.layout, c, rng);
            const std::size_t bytes = pixels(c.size) * sizeof(T);
            const std::size_t offset = c.output_offset * sizeof(T);
            std::vector<Output> expected, got;
            for (int plane = 0; plane < 3; ++plane) {
                // each plane at its own offset, unless the case aligns them all
                const std::size_t at = offset + (c.aligned_planes ? 0 : static_cast<std::size_t>(plane) * sizeof(T));
                expected.emplace_back(bytes, at, 0x5A);
                got.emplace_back(bytes, at, 0xA5);
            }
            auto plane = [](std::vector<Output> &planes, int i) { return reinterpret_cast<T *>(planes[i].data()); };
            scalar(input.frame, plane(expected, 0), plane(expected, 1), plane(expected, 2));
            fast(input.frame, plane(got, 0), plane(got, 1), plane(got, 2));
            for (int i = 0; i < 3; ++i)
                expect_same(expected[i], got[i], std::string("\"") + converter.keys[i] + "\" plane");
        });
    }
};

}  // namespace

namespace vidlane::convert {
void PrintTo(IsaLevel level, std::ostream *os) { *os << isa_name(level); }
}  // namespace vidlane::convert

namespace {

// --- the tests ----------------------------------------------------------------

std::string test_name(std::size_t row, IsaLevel level) {
    std::string name = std::string(kConverters[row].name) + "_" + isa_name(level);
    for (char &ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

class KernelEquivalence : public ::testing::TestWithParam<std::tuple<std::size_t, IsaLevel>> {};

TEST_P(KernelEquivalence, SameBytesAsTheScalarKernel) {
    const auto [row, level] = GetParam();
    const Converter &converter = kConverters[row];
    if (level > cpu_isa_level()) GTEST_SKIP() << "this CPU has no " << isa_name(level);
    const ScopedIsaLimit limit(level);
    std::visit(
        [&](const auto &slots) {
            const auto kernel = slots.selected();
            const auto below = slots.at(static_cast<IsaLevel>(static_cast<int>(level) - 1));
            if (kernel == below) {
                GTEST_SKIP() << "no kernel of its own at " << isa_name(level);
            }
            Compare<std::decay_t<decltype(slots)>>::run(converter, row, slots.at(IsaLevel::Scalar), kernel);
        },
        converter.kernels);
}

// The levels whose kernels are compared: those above the scalar one, or in
// the emulated build the AVX-512 ones (the others are the same code as in
// test_convert).
std::vector<IsaLevel> compared_levels() {
#if defined(VL_AVX512_EMULATION)
    const int first = static_cast<int>(IsaLevel::Avx512);
#else
    const int first = 1;
#endif
    std::vector<IsaLevel> levels;
    for (int l = first; l < kIsaLevelCount; ++l) levels.push_back(static_cast<IsaLevel>(l));
    return levels;
}

INSTANTIATE_TEST_SUITE_P(Table, KernelEquivalence,
                         ::testing::Combine(::testing::Range<std::size_t>(0, kConverterCount),
                                            ::testing::ValuesIn(compared_levels())),
                         [](const auto &info) { return test_name(std::get<0>(info.param), std::get<1>(info.param)); });

#if !defined(VL_AVX512_EMULATION)
// The harness's own run: the scalar kernel on both sides, every row, so the
// inputs, offsets and guards are exercised (and the scalar kernels kept
// within their buffers) even where no faster kernel exists yet.
class ScalarKernels : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ScalarKernels, StayWithinTheirBuffersAndRepeatThemselves) {
    const std::size_t row = GetParam();
    std::visit(
        [&](const auto &slots) {
            const auto scalar = slots.at(IsaLevel::Scalar);
            Compare<std::decay_t<decltype(slots)>>::run(kConverters[row], row, scalar, scalar);
        },
        kConverters[row].kernels);
}

INSTANTIATE_TEST_SUITE_P(Table, ScalarKernels, ::testing::Range<std::size_t>(0, kConverterCount),
                         [](const auto &info) { return std::string(kConverters[info.param].name); });
#endif

}  // namespace
