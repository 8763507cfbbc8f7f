#pragma once

// The table of the conversion functions: one row per function, in the order
// the module registers them, with everything the bindings, the kernel
// dispatch, the equivalence tests and the benchmark need to know of it.
//
// Each row holds the function's kernels by instruction-set level (isa.h):
// the scalar kernel, which states the arithmetic, and any faster kernel that
// gives the same bytes for every input. A converter calls
// `kernels.selected()`: the kernel of the level in use, or of the next lower
// level that has one.
//
// Adding a faster kernel:
//   1. write its arithmetic once for every vector width, in the format's
//      fragment src/convert/x86/<format>.inc, with the names the level
//      descriptions (x86/sse41.inc, avx2.inc, avx512.inc) give at each width,
//      and a vector loop per converter that x86/frames.h can walk;
//   2. in src/convert/x86/<format>_<level>.cpp, include the level's
//      description and the fragment and define the entry point, which
//      hands the loop and the scalar kernel to pack_frame, decode_frame or
//      unpack_frame (a new file goes to x86_kernels in
//      src/convert/CMakeLists.txt); declare it in convert/x86/kernels.h;
//   3. name it in its converter's row, e.g.
//          scalar(rgb_float_to_yuv10).with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_float_to_yuv10_avx2))
// The equivalence tests (tests/cpp/convert/test_kernel_equivalence.cpp) then
// compare it with the scalar kernel at every level this CPU has, and the
// AVX-512 levels on emulated instructions on any CPU with AVX2
// (test_convert_emulated).

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "convert/bgra.h"
#include "convert/isa.h"
#include "convert/layout.h"
#include "convert/rgb10.h"
#include "convert/rgb12.h"
#include "convert/x86/kernels.h"
#include "convert/yuv10.h"
#include "convert/yuv8.h"
#include "core/enums.h"

namespace vidlane::convert {

// A faster kernel's name where it exists, null on other architectures.
#if VL_X86
#define VL_X86_KERNEL(kernel) kernel
#else
#define VL_X86_KERNEL(kernel) nullptr
#endif

// ---------------------------------------------------------------------------
// Kernels

// Packers: (height, width, 3) samples in C order to height packed lines.
template <typename T>
using PackKernel = void (*)(const T *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out);
// Decoders: a packed frame to (height, width, 3) samples in C order.
template <typename T>
using DecodeKernel = void (*)(const PackedFrame &frame, const ConvertOptions &options, T *rgb);
// Unpackers: a packed frame to three (height, width) planes of codes.
template <typename T>
using UnpackKernel = void (*)(const PackedFrame &frame, T *first, T *second, T *third);

// The kernels of one converter by level; a level without a kernel of its own
// uses the next lower one that has one, down to the scalar kernel.
template <typename Kernel>
struct KernelSlots {
    using Type = Kernel;
    Kernel by_level[kIsaLevelCount];

    constexpr Kernel at(IsaLevel level) const {
        for (int l = static_cast<int>(level); l > 0; --l) {
            if (by_level[l]) return by_level[l];
        }
        return by_level[0];
    }
    Kernel selected() const { return at(active_isa_level()); }

    constexpr KernelSlots with(IsaLevel level, Kernel kernel) const {
        KernelSlots slots = *this;
        slots.by_level[static_cast<int>(level)] = kernel;
        return slots;
    }
};

// The slots of a scalar kernel, to which faster ones are added with with().
template <typename Kernel>
constexpr KernelSlots<Kernel> scalar(Kernel kernel) {
    KernelSlots<Kernel> slots{};
    slots.by_level[0] = kernel;
    return slots;
}

enum class Direction { Packer, Decoder, Unpacker };
enum class Sample { Uint8, Uint16, Float32 };

constexpr const char *direction_name(Direction direction) {
    return direction == Direction::Packer ? "packer" : direction == Direction::Decoder ? "decoder" : "unpacker";
}

// As numpy names the element type.
constexpr const char *sample_name(Sample sample) {
    return sample == Sample::Uint8 ? "uint8" : sample == Sample::Uint16 ? "uint16" : "float32";
}

// A converter's kernels: their type says its direction and sample type (the
// packers' input, the decoders' output, the unpackers' planes).
using Kernels = std::variant<KernelSlots<PackKernel<std::uint8_t>>, KernelSlots<PackKernel<std::uint16_t>>,
                             KernelSlots<PackKernel<float>>, KernelSlots<DecodeKernel<std::uint16_t>>,
                             KernelSlots<DecodeKernel<float>>, KernelSlots<UnpackKernel<std::uint8_t>>,
                             KernelSlots<UnpackKernel<std::uint16_t>>>;

template <typename T>
constexpr Sample sample_of() {
    static_assert(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> || std::is_same_v<T, float>);
    return std::is_same_v<T, std::uint8_t>    ? Sample::Uint8
           : std::is_same_v<T, std::uint16_t> ? Sample::Uint16
                                              : Sample::Float32;
}

template <typename Slots>
struct KernelTraits;
template <typename T>
struct KernelTraits<KernelSlots<PackKernel<T>>> {
    using SampleType = T;
    static constexpr Direction direction = Direction::Packer;
};
template <typename T>
struct KernelTraits<KernelSlots<DecodeKernel<T>>> {
    using SampleType = T;
    static constexpr Direction direction = Direction::Decoder;
};
template <typename T>
struct KernelTraits<KernelSlots<UnpackKernel<T>>> {
    using SampleType = T;
    static constexpr Direction direction = Direction::Unpacker;
};

// ---------------------------------------------------------------------------
// Arguments

// The arguments a converter may take after its array, width and height, in
// the order they come.
enum Option : unsigned {
    kMatrix = 1u << 0,
    kInputRange = 1u << 1,
    kOutputRange = 1u << 2,
    kRowBytes = 1u << 3,
};

constexpr const char *option_name(Option option) {
    switch (option) {
        case kMatrix:
            return "matrix";
        case kInputRange:
            return "input_narrow_range";
        case kOutputRange:
            return "output_narrow_range";
        case kRowBytes:
            return "row_bytes";
    }
    return "";
}

// A converter's arguments: the name of its array, the options it takes and
// their defaults. The values of options it does not take are what its
// kernel is given for them (and ignores). A call's values are its
// converter's Arguments with what the caller passed in place of defaults.
struct Arguments {
    const char *array;  // "rgb_array" or "yuv_array"
    unsigned options;   // Option bits
    bool input_narrow_range = false;
    bool output_narrow_range = false;
    DeckLink::Gamut matrix = DeckLink::Gamut::Rec709;
    std::int32_t row_bytes = -1;  // negative: the layout's default row

    constexpr bool takes(Option option) const { return (options & option) != 0; }
    constexpr ConvertOptions kernel_options() const { return {matrix, input_narrow_range, output_narrow_range}; }
};

// The dict keys of an unpacker's three planes, in order.
using PlaneKeys = std::array<const char *, 3>;
inline constexpr PlaneKeys kYCbCrKeys = {"y", "cb", "cr"};
inline constexpr PlaneKeys kRgbKeys = {"r", "g", "b"};

// ---------------------------------------------------------------------------
// The table

struct Converter {
    const char *name;
    const PackedLayout *layout;  // the packed side
    Arguments arguments;
    Kernels kernels;
    const char *doc;
    PlaneKeys keys;                   // unpackers
    std::int32_t result_pixel_bytes;  // packers: 0 for a 1-D byte array, n for (height, width, n)

    constexpr Direction direction() const {
        return std::visit([](const auto &slots) { return KernelTraits<std::decay_t<decltype(slots)>>::direction; },
                          kernels);
    }
    constexpr Sample sample() const {
        return std::visit(
            [](const auto &slots) {
                return sample_of<typename KernelTraits<std::decay_t<decltype(slots)>>::SampleType>();
            },
            kernels);
    }
};

template <typename T>
constexpr Converter packer(const char *name, const PackedLayout &layout, Arguments arguments,
                           KernelSlots<PackKernel<T>> slots, const char *doc, std::int32_t result_pixel_bytes = 0) {
    return {name, &layout, arguments, slots, doc, {}, result_pixel_bytes};
}

template <typename T>
constexpr Converter decoder(const char *name, const PackedLayout &layout, Arguments arguments,
                            KernelSlots<DecodeKernel<T>> slots, const char *doc) {
    return {name, &layout, arguments, slots, doc, {}, 0};
}

template <typename T>
constexpr Converter unpacker(const char *name, const PackedLayout &layout, const char *array, PlaneKeys keys,
                             KernelSlots<UnpackKernel<T>> slots, const char *doc) {
    return {name, &layout, {array, 0}, slots, doc, keys, 0};
}

inline constexpr unsigned kRangesOnly = kInputRange | kOutputRange;
inline constexpr unsigned kYuvPacking = kMatrix | kInputRange | kOutputRange;

inline constexpr Converter kConverters[] = {
    packer("rgb_to_bgra", kBgraLayout, {"rgb_array", 0},
           scalar(rgb_to_bgra)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_to_bgra_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_to_bgra_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_to_bgra_avx512)),
           "Convert RGB numpy array to BGRA format", 4),
    packer("rgb_uint16_to_yuv10", kV210Layout, {"rgb_array", kYuvPacking, false, true},
           scalar(rgb_uint16_to_yuv10)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_uint16_to_yuv10_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_uint16_to_yuv10_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_uint16_to_yuv10_avx512)),
           "Convert RGB uint16 numpy array to 10-bit YUV v210 format"),
    packer("rgb_float_to_yuv10", kV210Layout, {"rgb_array", kMatrix | kOutputRange, false, true},
           scalar(rgb_float_to_yuv10)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_float_to_yuv10_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_float_to_yuv10_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_float_to_yuv10_avx512)),
           "Convert RGB float numpy array to 10-bit YUV v210 format"),
    packer("rgb_uint16_to_rgb10", kRgb10Layout, {"rgb_array", kRangesOnly, true, true},
           scalar(rgb_uint16_to_rgb10)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_uint16_to_rgb10_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_uint16_to_rgb10_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_uint16_to_rgb10_avx512)),
           "Convert RGB uint16 numpy array to 10-bit RGB r210 format"),
    packer("rgb_float_to_rgb10", kRgb10Layout, {"rgb_array", kOutputRange, false, true},
           scalar(rgb_float_to_rgb10)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_float_to_rgb10_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_float_to_rgb10_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_float_to_rgb10_avx512)),
           "Convert RGB float numpy array to 10-bit RGB r210 format"),
    packer("rgb_uint16_to_rgb12", kRgb12Layout, {"rgb_array", kRangesOnly, false, false},
           scalar(rgb_uint16_to_rgb12)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_uint16_to_rgb12_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_uint16_to_rgb12_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_uint16_to_rgb12_avx512)),
           "Convert RGB uint16 numpy array to 12-bit RGB format"),
    packer("rgb_float_to_rgb12", kRgb12Layout, {"rgb_array", kOutputRange, false, false},
           scalar(rgb_float_to_rgb12)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_float_to_rgb12_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_float_to_rgb12_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_float_to_rgb12_avx512)),
           "Convert RGB float numpy array to 12-bit RGB format"),
    decoder("yuv10_to_rgb_uint16", kV210Layout, {"yuv_array", kYuvPacking | kRowBytes, true, false},
            scalar(yuv10_to_rgb_uint16)
                .with(IsaLevel::Sse41, VL_X86_KERNEL(yuv10_to_rgb_uint16_sse41))
                .with(IsaLevel::Avx2, VL_X86_KERNEL(yuv10_to_rgb_uint16_avx2))
                .with(IsaLevel::Avx512, VL_X86_KERNEL(yuv10_to_rgb_uint16_avx512)),
            "Convert 10-bit YUV v210 format to RGB uint16 numpy array"),
    decoder("yuv10_to_rgb_float", kV210Layout, {"yuv_array", kMatrix | kInputRange | kRowBytes, true, false},
            scalar(yuv10_to_rgb_float)
                .with(IsaLevel::Sse41, VL_X86_KERNEL(yuv10_to_rgb_float_sse41))
                .with(IsaLevel::Avx2, VL_X86_KERNEL(yuv10_to_rgb_float_avx2))
                .with(IsaLevel::Avx512, VL_X86_KERNEL(yuv10_to_rgb_float_avx512)),
            "Convert 10-bit YUV v210 format to RGB float numpy array"),
    unpacker("unpack_v210", kV210Layout, "yuv_array", kYCbCrKeys,
             scalar(unpack_v210)
                 .with(IsaLevel::Sse41, VL_X86_KERNEL(unpack_v210_sse41))
                 .with(IsaLevel::Avx2, VL_X86_KERNEL(unpack_v210_avx2))
                 .with(IsaLevel::Avx512, VL_X86_KERNEL(unpack_v210_avx512))
                 .with(IsaLevel::Avx512Icl, VL_X86_KERNEL(unpack_v210_avx512icl)),
             "Unpack 10-bit YUV v210 format to separate Y, Cb, Cr arrays (returns dict with 'y', 'cb', 'cr' keys)"),
    decoder("yuv8_to_rgb_uint16", k2vuyLayout, {"yuv_array", kYuvPacking | kRowBytes, true, false},
            scalar(yuv8_to_rgb_uint16)
                .with(IsaLevel::Sse41, VL_X86_KERNEL(yuv8_to_rgb_uint16_sse41))
                .with(IsaLevel::Avx2, VL_X86_KERNEL(yuv8_to_rgb_uint16_avx2))
                .with(IsaLevel::Avx512, VL_X86_KERNEL(yuv8_to_rgb_uint16_avx512)),
            "Convert 8-bit YUV 2vuy format to RGB uint16 numpy array"),
    decoder("yuv8_to_rgb_float", k2vuyLayout, {"yuv_array", kMatrix | kInputRange | kRowBytes, true, false},
            scalar(yuv8_to_rgb_float)
                .with(IsaLevel::Sse41, VL_X86_KERNEL(yuv8_to_rgb_float_sse41))
                .with(IsaLevel::Avx2, VL_X86_KERNEL(yuv8_to_rgb_float_avx2))
                .with(IsaLevel::Avx512, VL_X86_KERNEL(yuv8_to_rgb_float_avx512)),
            "Convert 8-bit YUV 2vuy format to RGB float numpy array"),
    packer("rgb_uint8_to_yuv8", k2vuyLayout, {"rgb_array", kYuvPacking, false, true},
           scalar(rgb_uint8_to_yuv8)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_uint8_to_yuv8_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_uint8_to_yuv8_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_uint8_to_yuv8_avx512))
               .with(IsaLevel::Avx512Icl, VL_X86_KERNEL(rgb_uint8_to_yuv8_avx512icl)),
           "Convert RGB uint8 numpy array to 8-bit YUV 2vuy format"),
    packer("rgb_uint16_to_yuv8", k2vuyLayout, {"rgb_array", kYuvPacking, false, true},
           scalar(rgb_uint16_to_yuv8)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_uint16_to_yuv8_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_uint16_to_yuv8_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_uint16_to_yuv8_avx512))
               .with(IsaLevel::Avx512Icl, VL_X86_KERNEL(rgb_uint16_to_yuv8_avx512icl)),
           "Convert RGB uint16 numpy array to 8-bit YUV 2vuy format"),
    packer("rgb_float_to_yuv8", k2vuyLayout, {"rgb_array", kMatrix | kOutputRange, false, true},
           scalar(rgb_float_to_yuv8)
               .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb_float_to_yuv8_sse41))
               .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb_float_to_yuv8_avx2))
               .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb_float_to_yuv8_avx512)),
           "Convert RGB float numpy array to 8-bit YUV 2vuy format"),
    unpacker("unpack_2vuy", k2vuyLayout, "yuv_array", kYCbCrKeys,
             scalar(unpack_2vuy)
                 .with(IsaLevel::Sse41, VL_X86_KERNEL(unpack_2vuy_sse41))
                 .with(IsaLevel::Avx2, VL_X86_KERNEL(unpack_2vuy_avx2))
                 .with(IsaLevel::Avx512, VL_X86_KERNEL(unpack_2vuy_avx512)),
             "Unpack 8-bit YUV 2vuy format to separate Y, Cb, Cr arrays (returns dict with 'y', 'cb', 'cr' keys)"),
    decoder("rgb10_to_uint16", kRgb10Layout, {"rgb_array", kRangesOnly | kRowBytes, true, false},
            scalar(rgb10_to_uint16)
                .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb10_to_uint16_sse41))
                .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb10_to_uint16_avx2))
                .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb10_to_uint16_avx512)),
            "Convert 10-bit RGB (R10l) format to RGB uint16 numpy array"),
    decoder("rgb10_to_float", kRgb10Layout, {"rgb_array", kInputRange | kRowBytes, true, false},
            scalar(rgb10_to_float)
                .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb10_to_float_sse41))
                .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb10_to_float_avx2))
                .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb10_to_float_avx512)),
            "Convert 10-bit RGB (R10l) format to RGB float numpy array"),
    unpacker("unpack_rgb10", kRgb10Layout, "rgb_array", kRgbKeys,
             scalar(unpack_rgb10)
                 .with(IsaLevel::Sse41, VL_X86_KERNEL(unpack_rgb10_sse41))
                 .with(IsaLevel::Avx2, VL_X86_KERNEL(unpack_rgb10_avx2))
                 .with(IsaLevel::Avx512, VL_X86_KERNEL(unpack_rgb10_avx512)),
             "Unpack 10-bit RGB (R10l) format to separate R, G, B arrays (returns dict with 'r', 'g', 'b' keys)"),
    decoder("rgb12_to_uint16", kRgb12Layout, {"rgb_array", kRangesOnly | kRowBytes, false, false},
            scalar(rgb12_to_uint16)
                .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb12_to_uint16_sse41))
                .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb12_to_uint16_avx2))
                .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb12_to_uint16_avx512)),
            "Convert 12-bit RGB (R12L) format to RGB uint16 numpy array"),
    decoder("rgb12_to_float", kRgb12Layout, {"rgb_array", kInputRange | kRowBytes, false, false},
            scalar(rgb12_to_float)
                .with(IsaLevel::Sse41, VL_X86_KERNEL(rgb12_to_float_sse41))
                .with(IsaLevel::Avx2, VL_X86_KERNEL(rgb12_to_float_avx2))
                .with(IsaLevel::Avx512, VL_X86_KERNEL(rgb12_to_float_avx512)),
            "Convert 12-bit RGB (R12L) format to RGB float numpy array"),
    unpacker("unpack_rgb12", kRgb12Layout, "rgb_array", kRgbKeys,
             scalar(unpack_rgb12)
                 .with(IsaLevel::Sse41, VL_X86_KERNEL(unpack_rgb12_sse41))
                 .with(IsaLevel::Avx2, VL_X86_KERNEL(unpack_rgb12_avx2))
                 .with(IsaLevel::Avx512, VL_X86_KERNEL(unpack_rgb12_avx512)),
             "Unpack 12-bit RGB (R12L) format to separate R, G, B arrays (returns dict with 'r', 'g', 'b' keys)"),
};

inline constexpr std::size_t kConverterCount = std::size(kConverters);

// What the generic paths of the bindings rely on: decoders, and only they,
// take a row size; only unpackers have plane keys, and no options; only
// packers shape their result by pixel.
constexpr bool rows_are_consistent() {
    for (const Converter &c : kConverters) {
        const Direction d = c.direction();
        if (c.arguments.takes(kRowBytes) != (d == Direction::Decoder)) return false;
        if ((c.keys[0] != nullptr) != (d == Direction::Unpacker)) return false;
        if (d == Direction::Unpacker && c.arguments.options != 0) return false;
        if (c.result_pixel_bytes != 0 && d != Direction::Packer) return false;
    }
    return true;
}
static_assert(rows_are_consistent(), "a converter row breaks a rule of the table");

}  // namespace vidlane::convert
