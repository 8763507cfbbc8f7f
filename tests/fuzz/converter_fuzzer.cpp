// libFuzzer target of the converters of one direction (VL_FUZZ_DIRECTION:
// Packer, Decoder or Unpacker), driven by the converter table: a converter
// row, or a kernel put in a row's slot, is fuzzed without any change here.
//
// Each input (fuzz_case.h) picks a converter of the direction and gives its
// arguments as Python could: any width, height, row size, matrix value and
// range flags, a packed input of any size and bytes, samples of any bit
// pattern (NaN, infinities and denormals included). The arguments go through
// the binding's checks (layout.h), whose verdict is compared with the same
// rule worked out in 128-bit arithmetic. What they accept is converted by the
// scalar kernel twice, into outputs filled differently (every byte of the
// result must be written, the same each time), then by every faster kernel at
// each instruction-set level this CPU has, forced in turn with the ISA limit:
// each must give the scalar kernel's bytes.
//
// Buffers (tests/support/kernel_buffers.h): the input is allocated to
// exactly its end, so AddressSanitizer reports any read past it, at an offset
// from a 64-byte boundary chosen by the input. Each output lies between guard
// bytes, poisoned so that a write into them is reported where it happens, and
// checked afterwards for writes the sanitizer does not see (assembly). The
// input must be unchanged afterwards.
//
// Frames of more than kMaxPixels pixels or kMaxLines lines are checked but
// not converted, to keep each run short.
//
// At exit the target prints, per converter, how many inputs its checks
// refused, how many were too large, how many it converted, and the levels
// whose kernels were compared. With VIDLANE_FUZZ_EXPECT_EVERY_CONVERTER=1 in
// the environment it exits with status 1 when a converter, or a value of an
// option it takes, was never converted.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <variant>
#include <vector>

#include "convert/converters.h"
#include "fuzz_case.h"
#include "kernel_buffers.h"

using namespace vidlane::convert;
using vidlane::fuzz::FuzzCase;
using vidlane::fuzz::repeated;

#ifndef VL_FUZZ_DIRECTION
#error "VL_FUZZ_DIRECTION must name the direction of the target's converters"
#endif

namespace {

constexpr Direction kDirection = Direction::VL_FUZZ_DIRECTION;
constexpr std::size_t kMaxPixels = std::size_t{1} << 13;
constexpr std::int32_t kMaxLines = 1 << 12;

// --- the converters of the direction --------------------------------------------

constexpr std::size_t count_rows() {
    std::size_t n = 0;
    for (const Converter &c : kConverters) n += c.direction() == kDirection ? 1 : 0;
    return n;
}
constexpr std::size_t kRowCount = count_rows();
static_assert(kRowCount > 0, "no converter of the target's direction");

constexpr std::array<std::size_t, kRowCount> direction_rows() {
    std::array<std::size_t, kRowCount> rows{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < kConverterCount; ++i) {
        if (kConverters[i].direction() == kDirection) rows[n++] = i;
    }
    return rows;
}
constexpr std::array<std::size_t, kRowCount> kRows = direction_rows();

// --- what the run reached -------------------------------------------------------

// What a converted input had, named: each option value, and an unpacker's
// reading of its input where the layout has two. A converter should meet
// every one it can have.
constexpr const char *kOtherMatrix = "matrix of another value";

const char *matrix_name(DeckLink::Gamut matrix) {
    switch (matrix) {
#define VL_X(member, value)       \
    case DeckLink::Gamut::member: \
        return "matrix " #member;
        VL_GAMUTS(VL_X)
#undef VL_X
    }
    return kOtherMatrix;
}

const char *range_name(bool input, bool narrow) {
    return input ? (narrow ? "narrow-range input" : "full-range input")
                 : (narrow ? "narrow-range output" : "full-range output");
}

const char *row_name(bool given) { return given ? "a given row size" : "the default row size"; }
const char *reading_name(bool packer_lines) { return packer_lines ? "packer lines" : "rows of the default size"; }

// Whether the layout reads an unpacker's packer lines differently from its
// default rows at some width.
bool has_two_readings(const PackedLayout &layout) {
    for (std::int32_t w = 1; w <= 64; ++w) {
        if (layout.line_bytes(w) != layout.default_row_bytes(w)) return true;
    }
    return false;
}

std::set<std::string> reachable(const Converter &c) {
    std::set<std::string> all;
    if (c.arguments.takes(kMatrix)) {
#define VL_X(member, value) all.insert(matrix_name(DeckLink::Gamut::member));
        VL_GAMUTS(VL_X)
#undef VL_X
        all.insert(kOtherMatrix);
    }
    for (bool narrow : {false, true}) {
        if (c.arguments.takes(kInputRange)) all.insert(range_name(true, narrow));
        if (c.arguments.takes(kOutputRange)) all.insert(range_name(false, narrow));
        if (c.arguments.takes(kRowBytes)) all.insert(row_name(narrow));
        if (c.direction() == Direction::Unpacker && has_two_readings(*c.layout)) all.insert(reading_name(narrow));
    }
    return all;
}

struct RowStats {
    std::uint64_t refused = 0, too_large = 0, converted = 0;
    std::set<std::string> reached;
    unsigned levels = 0;  // bit l: a kernel of its own at level l was compared
};
RowStats stats[kRowCount];

void note_options(RowStats &s, const Converter &c, const Arguments &call) {
    if (c.arguments.takes(kMatrix)) s.reached.insert(matrix_name(call.matrix));
    if (c.arguments.takes(kInputRange)) s.reached.insert(range_name(true, call.input_narrow_range));
    if (c.arguments.takes(kOutputRange)) s.reached.insert(range_name(false, call.output_narrow_range));
    if (c.arguments.takes(kRowBytes)) s.reached.insert(row_name(call.row_bytes >= 0));
}

void report() {
    const bool expect_all = [] {
        const char *v = std::getenv("VIDLANE_FUZZ_EXPECT_EVERY_CONVERTER");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    std::fprintf(stderr, "\nconverter fuzzing of the %ss (CPU level %s):\n", direction_name(kDirection),
                 isa_name(cpu_isa_level()));
    std::fprintf(stderr, "  %-22s %10s %10s %10s  %s\n", "converter", "refused", "too large", "converted",
                 "kernels compared");
    bool missing = false;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const Converter &c = kConverters[kRows[i]];
        const RowStats &s = stats[i];
        std::string levels;
        for (int l = 0; l < kIsaLevelCount; ++l) {
            if (s.levels & (1u << l)) {
                levels += std::string(levels.empty() ? "" : ", ") + isa_name(static_cast<IsaLevel>(l));
            }
        }
        std::fprintf(stderr, "  %-22s %10llu %10llu %10llu  %s\n", c.name, static_cast<unsigned long long>(s.refused),
                     static_cast<unsigned long long>(s.too_large), static_cast<unsigned long long>(s.converted),
                     levels.empty() ? "-" : levels.c_str());
        if (s.converted == 0) {
            std::fprintf(stderr, "  %s: no input was converted\n", c.name);
            missing = true;
        }
        for (const std::string &value : reachable(c)) {
            if (s.reached.count(value) == 0) {
                std::fprintf(stderr, "  %s: no converted input had %s\n", c.name, value.c_str());
                missing = true;
            }
        }
    }
    if (expect_all && missing) {
        std::fprintf(stderr, "converter fuzzing: the inputs did not reach every converter and option\n");
        std::fflush(stderr);
        _exit(1);
    }
}

// --- failures -------------------------------------------------------------------

// The converter and arguments of the input being run, for failure messages.
std::string current_case;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "\n==== converter fuzzing: %s\n     %s\n", what.c_str(), current_case.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string describe(const Converter &c, const Arguments &call, FrameSize size, std::uint64_t input_bytes,
                     std::size_t row) {
    std::string s =
        std::string(c.name) + ": width " + std::to_string(size.width) + ", height " + std::to_string(size.height);
    if (c.arguments.takes(kMatrix)) s += ", matrix " + std::to_string(static_cast<int>(call.matrix));
    if (c.arguments.takes(kInputRange)) s += std::string(", input ") + (call.input_narrow_range ? "narrow" : "full");
    if (c.arguments.takes(kOutputRange)) s += std::string(", output ") + (call.output_narrow_range ? "narrow" : "full");
    if (c.direction() != Direction::Packer) {
        if (c.arguments.takes(kRowBytes)) s += ", row_bytes " + std::to_string(call.row_bytes);
        s += ", " + std::to_string(input_bytes) + " input bytes read in rows of " + std::to_string(row);
    }
    return s;
}

// --- buffers --------------------------------------------------------------------

using vidlane::testing::ExactInput;
using vidlane::testing::GuardedOutput;
using vidlane::testing::kBufferAlign;

// The input's bytes in an exact buffer at `offset` from a 64-byte boundary.
ExactInput exact_input(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    ExactInput input(bytes.size(), offset);
    if (!bytes.empty()) std::memcpy(input.data(), bytes.data(), bytes.size());
    return input;
}

// The outputs of one kernel run: one for packers and decoders, three planes
// for unpackers, each plane at its own offset.
using Outputs = std::vector<GuardedOutput>;

Outputs outputs(const std::vector<std::size_t> &sizes, std::size_t offset, std::uint8_t fill) {
    Outputs out;
    for (std::size_t i = 0; i < sizes.size(); ++i) out.emplace_back(sizes[i], offset + 4 * i, fill);
    return out;
}

template <typename T>
T *output(Outputs &out, std::size_t i) {
    return reinterpret_cast<T *>(out[i].data());
}

// --- running the kernels ------------------------------------------------------

std::string output_name(const Converter &c, std::size_t i) {
    switch (c.direction()) {
        case Direction::Packer:
            return "packed frame";
        case Direction::Decoder:
            return "RGB result";
        case Direction::Unpacker:
            break;
    }
    return std::string("\"") + c.keys[i] + "\" plane";
}

void expect_same(const Converter &c, const Outputs &expected, const Outputs &got, const std::string &problem) {
    for (std::size_t b = 0; b < expected.size(); ++b) {
        const GuardedOutput &e = expected[b], &g = got[b];
        const std::uint8_t *mismatch = std::mismatch(e.data(), e.data() + e.size(), g.data()).first;
        if (mismatch != e.data() + e.size()) {
            const std::size_t i = static_cast<std::size_t>(mismatch - e.data());
            fail(problem + ": " + output_name(c, b) + " byte " + std::to_string(i) + " of " + std::to_string(e.size()) +
                 " is " + std::to_string(g.data()[i]) + ", not " + std::to_string(e.data()[i]));
        }
    }
}

// Runs `call(kernel, outputs)` with the scalar kernel twice and with each
// faster kernel at its level, and compares their outputs.
template <typename Kernel, typename Call>
void run_kernels(const Converter &c, const KernelSlots<Kernel> &slots, const std::vector<std::size_t> &sizes,
                 std::size_t offset, RowStats &s, Call call) {
    auto run = [&](Kernel kernel, std::uint8_t fill, const std::string &name) {
        Outputs out = outputs(sizes, offset, fill);
        call(kernel, out);
        for (std::size_t b = 0; b < out.size(); ++b) {
            if (const auto at = out[b].touched_guard()) {
                fail(name + " wrote outside its " + output_name(c, b) + " of " + std::to_string(out[b].size()) +
                     " bytes, at byte " + std::to_string(*at));
            }
        }
        return out;
    };
    const Kernel scalar = slots.at(IsaLevel::Scalar);
    const auto expected = run(scalar, 0x00, "the scalar kernel");
    const auto again = run(scalar, 0xFF, "the scalar kernel");
    expect_same(c, expected, again,
                "the scalar kernel leaves bytes of its result unwritten or differs from run to run");
    s.levels |= 1u;

    const int top = static_cast<int>(cpu_isa_level());
    for (int l = 1; l <= top; ++l) {
        const IsaLevel level = static_cast<IsaLevel>(l);
        if (slots.at(level) == slots.at(static_cast<IsaLevel>(l - 1))) continue;
        const ScopedIsaLimit limit(level);
        const Kernel kernel = slots.selected();
        const std::string name = std::string("the ") + isa_name(level) + " kernel";
        if (kernel != slots.at(level)) {
            fail("the kernel chosen at the limit " + std::string(isa_name(level)) + " is not " + name);
        }
        const auto got = run(kernel, 0xA5, name);
        expect_same(c, expected, got, name + " differs from the scalar kernel");
        s.levels |= 1u << l;
    }
}

using u128 = unsigned __int128;

// The call's arguments as the binding makes them: the converter's defaults,
// with the input's values for the options it takes.
[[maybe_unused]] Arguments call_arguments(const Converter &c, const FuzzCase &in) {
    Arguments call = c.arguments;
    if (call.takes(kMatrix)) call.matrix = static_cast<DeckLink::Gamut>(in.matrix);
    if (call.takes(kInputRange)) call.input_narrow_range = in.input_narrow_range();
    if (call.takes(kOutputRange)) call.output_narrow_range = in.output_narrow_range();
    if (call.takes(kRowBytes)) call.row_bytes = in.row_bytes;
    return call;
}

bool too_large(FrameSize size) {
    return size.height > kMaxLines || (size.height > 0 && static_cast<std::uint64_t>(size.width) >
                                                              kMaxPixels / static_cast<std::uint64_t>(size.height));
}

std::size_t pixels(FrameSize size) {
    return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
}

// An offset of `offset` modulo 64 for elements of `element` bytes.
std::size_t element_offset(std::uint8_t offset, std::size_t element) {
    return offset % kBufferAlign / element * element;
}

// Whether the packed-input checks were right to accept (with rows of `row`
// bytes) or refuse, by the rule in exact arithmetic: sizes not negative, a
// row at least a line, height rows within the input.
[[maybe_unused]] void check_verdict(const PackedLayout &layout, FrameSize size, std::uint64_t bytes, bool accepted,
                                    u128 row) {
    const bool fits = size.width >= 0 && size.height >= 0 && row >= layout.line_bytes(size.width) &&
                      row * static_cast<u128>(size.height) <= bytes;
    if (accepted != fits) {
        fail(accepted ? "the checks accept an input too small for its rows" : "the checks refuse an input that fits");
    }
}

template <typename Slots>
struct Target;

template <typename T>
struct Target<KernelSlots<PackKernel<T>>> {
    static void run(const Converter &c, const KernelSlots<PackKernel<T>> &slots, const FuzzCase &in, RowStats &s) {
        const Arguments call = call_arguments(c, in);
        const FrameSize size{in.width, in.height};
        current_case = describe(c, call, size, 0, 0);
        // The array Python would pass: (height, width, 3) when neither is negative.
        const std::ptrdiff_t shape[3] = {std::max(size.height, 0), std::max(size.width, 0), 3};
        try {
            check_rgb_input(3, shape, size);
        } catch (const std::runtime_error &) {
            if (size.width >= 0 && size.height >= 0) fail("the checks refuse a packer's input of matching shape");
            ++s.refused;
            return;
        }
        if (size.width < 0 || size.height < 0) fail("the checks accept a negative width or height");
        // height lines of the layout's line size, or a refusal when no array can be that large
        const u128 promised = static_cast<u128>(c.layout->line_bytes(size.width)) * static_cast<u128>(size.height);
        std::size_t bytes = 0;
        try {
            bytes = packed_frame_bytes(*c.layout, size);
        } catch (const std::bad_alloc &) {
            if (promised <= static_cast<u128>(std::numeric_limits<std::ptrdiff_t>::max())) {
                fail("the result size is refused though it can be allocated");
            }
            ++s.refused;
            return;
        }
        if (bytes != promised) fail("the packed frame is not height lines of the layout's line size");
        if (c.result_pixel_bytes > 0 && bytes != pixels(size) * static_cast<std::size_t>(c.result_pixel_bytes)) {
            fail("the packed frame's size differs from its shape's");
        }
        if (too_large(size)) {
            ++s.too_large;
            return;
        }
        const std::vector<std::uint8_t> samples = repeated(in.payload, pixels(size) * 3 * sizeof(T));
        ExactInput input = exact_input(samples, element_offset(in.input_offset, sizeof(T)));
        const T *rgb = reinterpret_cast<const T *>(input.data());
        run_kernels(c, slots, {bytes}, in.output_offset % kBufferAlign, s, [&](PackKernel<T> kernel, Outputs &out) {
            kernel(rgb, size, call.kernel_options(), output<std::uint8_t>(out, 0));
        });
        if (!samples.empty() && std::memcmp(input.data(), samples.data(), samples.size()) != 0) {
            fail("a kernel changed its input");
        }
        ++s.converted;
        note_options(s, c, call);
    }
};

// A decoder's or unpacker's packed input, checked, then converted by `run`.
template <typename Run>
void run_packed(const Converter &c, const Arguments &call, const FuzzCase &in, RowStats &s, Run run) {
    const FrameSize size{in.width, in.height};
    const std::uint64_t bytes = in.packed_size();
    const PackedLayout &layout = *c.layout;
    const bool unpacker = c.direction() == Direction::Unpacker;
    // The rows the input is read in: the given size or the default; an
    // unpacker's packer lines when it holds exactly height of them.
    u128 expected_row = layout.default_row_bytes(std::max(size.width, 0));
    if (!unpacker && call.row_bytes >= 0) expected_row = static_cast<u128>(call.row_bytes);
    const u128 line = layout.line_bytes(std::max(size.width, 0));
    const bool packer_lines = unpacker && size.height > 0 && bytes == line * static_cast<u128>(size.height);
    if (packer_lines) expected_row = line;
    current_case = describe(c, call, size, bytes, static_cast<std::size_t>(expected_row));

    std::size_t row = 0;
    try {
        row = unpacker ? check_unpacker_input(layout, 1, bytes, size)
                       : check_packed_input(layout, 1, bytes, size, call.row_bytes);
    } catch (const std::runtime_error &) {
        check_verdict(layout, size, bytes, false, expected_row);
        ++s.refused;
        return;
    }
    check_verdict(layout, size, bytes, true, expected_row);
    if (row != expected_row) fail("the checks read the input in rows of " + std::to_string(row) + " bytes");
    if (too_large(size)) {
        ++s.too_large;
        return;
    }
    const std::vector<std::uint8_t> packed = repeated(in.payload, static_cast<std::size_t>(bytes));
    ExactInput input = exact_input(packed, in.input_offset % kBufferAlign);
    run(PackedFrame{input.data(), row, size});
    if (!packed.empty() && std::memcmp(input.data(), packed.data(), packed.size()) != 0) {
        fail("a kernel changed its input");
    }
    ++s.converted;
    note_options(s, c, call);
    if (unpacker && line != layout.default_row_bytes(size.width)) s.reached.insert(reading_name(packer_lines));
}

template <typename T>
struct Target<KernelSlots<DecodeKernel<T>>> {
    static void run(const Converter &c, const KernelSlots<DecodeKernel<T>> &slots, const FuzzCase &in, RowStats &s) {
        const Arguments call = call_arguments(c, in);
        run_packed(c, call, in, s, [&](const PackedFrame &frame) {
            const std::size_t bytes = pixels(frame.size) * 3 * sizeof(T);
            run_kernels(
                c, slots, {bytes}, element_offset(in.output_offset, sizeof(T)), s,
                [&](DecodeKernel<T> kernel, Outputs &out) { kernel(frame, call.kernel_options(), output<T>(out, 0)); });
        });
    }
};

template <typename T>
struct Target<KernelSlots<UnpackKernel<T>>> {
    static void run(const Converter &c, const KernelSlots<UnpackKernel<T>> &slots, const FuzzCase &in, RowStats &s) {
        run_packed(c, c.arguments, in, s, [&](const PackedFrame &frame) {
            const std::size_t bytes = pixels(frame.size) * sizeof(T);
            run_kernels(c, slots, {bytes, bytes, bytes}, element_offset(in.output_offset, sizeof(T)), s,
                        [&](UnpackKernel<T> kernel, Outputs &out) {
                            kernel(frame, output<T>(out, 0), output<T>(out, 1), output<T>(out, 2));
                        });
        });
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::atexit(report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzCase in;
    if (!in.read(data, size)) return 0;
    const std::size_t i = in.converter % kRowCount;
    const Converter &c = kConverters[kRows[i]];
    std::visit(
        [&](const auto &slots) {
            using Slots = std::decay_t<decltype(slots)>;
            if constexpr (KernelTraits<Slots>::direction == kDirection) Target<Slots>::run(c, slots, in, stats[i]);
        },
        c.kernels);
    return 0;
}
