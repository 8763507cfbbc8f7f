// The conversion functions, registered from the converter table: one generic
// path each for packers, decoders and unpackers converts the arguments,
// checks them, allocates the result once and runs the selected kernel.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "convert/converters.h"
#include "convert/layout.h"
#include "module/bindings.h"
#include "core/enums.h"
#include "module/array_argument.h"
#include "module/packed_bytes.h"
#include "module/result_array.h"

namespace py = pybind11;

namespace vidlane {
namespace {

using namespace convert;

static_assert(std::is_same_v<py::ssize_t, std::ptrdiff_t>, "array shapes are passed to the core as ptrdiff_t");

// Any array or array-like, read in C order as T (module/array_argument.h).
template <typename T>
using Array = ArrayArgument<T>;

// An option argument after width and height: its keyword with the
// converter's default, and the field of the call's Arguments that takes its
// value (a call starts from its converter's Arguments, the defaults). A range
// flag takes what every boolean of the module takes: True and False, None as
// False (so None gives full range, not the default) and numbers by their
// truth value. The matrix and row bytes refuse None (TypeError), which they
// could not convert.
template <Option O, typename T, T Arguments::*Field>
struct OptionArg {
    using type = T;
    static py::arg_v arg(const Arguments &a) {
        return py::arg(option_name(O)).none(std::is_same_v<T, bool>) = a.*Field;
    }
    static void apply(Arguments &call, T value) { call.*Field = value; }
};
using MatrixOption = OptionArg<kMatrix, DeckLink::Gamut, &Arguments::matrix>;
using InputRangeOption = OptionArg<kInputRange, bool, &Arguments::input_narrow_range>;
using OutputRangeOption = OptionArg<kOutputRange, bool, &Arguments::output_narrow_range>;
using RowBytesOption = OptionArg<kRowBytes, std::int32_t, &Arguments::row_bytes>;

// The option arguments a set of Option bits stands for, as a tuple type.
template <unsigned Options, Option O, typename Tag>
using OptionIf = std::conditional_t<(Options & O) != 0, std::tuple<Tag>, std::tuple<>>;
template <unsigned Options>
using OptionTags = decltype(std::tuple_cat(
    OptionIf<Options, kMatrix, MatrixOption>(), OptionIf<Options, kInputRange, InputRangeOption>(),
    OptionIf<Options, kOutputRange, OutputRangeOption>(), OptionIf<Options, kRowBytes, RowBytesOption>()));

template <typename Slots>
typename Slots::Type selected(const Converter &c) {
    return std::get<Slots>(c.kernels).selected();
}

// --- the three generic paths ----------------------------------------------

template <typename T>
py::array_t<std::uint8_t> pack(const Converter &c, Array<T> &rgb, FrameSize size, const ConvertOptions &options) {
    check_rgb_input(rgb.ndim(), rgb.shape(), size);
    const T *src = rgb.c_order_data();
    py::array_t<std::uint8_t> out =
        c.result_pixel_bytes > 0
            ? result_array<std::uint8_t>({size.height, size.width, c.result_pixel_bytes})
            : result_array<std::uint8_t>({static_cast<py::ssize_t>(packed_frame_bytes(*c.layout, size))});
    selected<KernelSlots<PackKernel<T>>>(c)(src, size, options, out.mutable_data());
    return out;
}

template <typename T>
py::array_t<T> decode(const Converter &c, PackedBytes &packed, FrameSize size, const Arguments &call) {
    const std::size_t row = check_packed_input(*c.layout, packed.ndim(), packed.size(), size, call.row_bytes);
    const PackedFrame frame{packed.c_order_data(), row, size};
    py::array_t<T> out = result_array<T>({size.height, size.width, 3});
    selected<KernelSlots<DecodeKernel<T>>>(c)(frame, call.kernel_options(), out.mutable_data());
    return out;
}

// An unpacker's result: the three planes by key.
template <typename T>
using Planes = py::typing::Dict<py::str, py::array_t<T>>;

template <typename T>
Planes<T> unpack(const Converter &c, PackedBytes &packed, FrameSize size) {
    const std::size_t row = check_unpacker_input(*c.layout, packed.ndim(), packed.size(), size);
    const PackedFrame frame{packed.c_order_data(), row, size};
    py::array_t<T> planes[3] = {result_array<T>({size.height, size.width}), result_array<T>({size.height, size.width}),
                                result_array<T>({size.height, size.width})};
    selected<KernelSlots<UnpackKernel<T>>>(c)(frame, planes[0].mutable_data(), planes[1].mutable_data(),
                                              planes[2].mutable_data());
    Planes<T> result;
    for (int i = 0; i < 3; ++i) result[c.keys[i]] = planes[i];
    return result;
}

// --- registration of row I --------------------------------------------------

template <std::size_t I, typename Slots = std::variant_alternative_t<kConverters[I].kernels.index(), Kernels>,
          typename Tags = OptionTags<kConverters[I].arguments.options>>
struct Registration;

template <std::size_t I, typename T, typename... Tags>
struct Registration<I, KernelSlots<PackKernel<T>>, std::tuple<Tags...>> {
    static void def(py::module_ &m, const Converter &c) {
        m.def(
            c.name,
            [](Array<T> array, int width, int height, typename Tags::type... values) {
                const Converter &c = kConverters[I];
                Arguments call = c.arguments;
                (Tags::apply(call, values), ...);
                return pack<T>(c, array, {width, height}, call.kernel_options());
            },
            py::arg(c.arguments.array), py::arg("width"), py::arg("height"), Tags::arg(c.arguments)..., c.doc);
    }
};

template <std::size_t I, typename T, typename... Tags>
struct Registration<I, KernelSlots<DecodeKernel<T>>, std::tuple<Tags...>> {
    static void def(py::module_ &m, const Converter &c) {
        m.def(
            c.name,
            [](PackedBytes array, int width, int height, typename Tags::type... values) {
                const Converter &c = kConverters[I];
                Arguments call = c.arguments;
                (Tags::apply(call, values), ...);
                return decode<T>(c, array, {width, height}, call);
            },
            py::arg(c.arguments.array), py::arg("width"), py::arg("height"), Tags::arg(c.arguments)..., c.doc);
    }
};

template <std::size_t I, typename T>
struct Registration<I, KernelSlots<UnpackKernel<T>>, std::tuple<>> {
    static void def(py::module_ &m, const Converter &c) {
        m.def(
            c.name,
            [](PackedBytes array, int width, int height) { return unpack<T>(kConverters[I], array, {width, height}); },
            py::arg(c.arguments.array), py::arg("width"), py::arg("height"), c.doc);
    }
};

template <std::size_t... I>
void register_all(py::module_ &m, std::index_sequence<I...>) {
    (Registration<I>::def(m, kConverters[I]), ...);
}

}  // namespace

void bind_convert(py::module_ &m) { register_all(m, std::make_index_sequence<kConverterCount>()); }

}  // namespace vidlane
