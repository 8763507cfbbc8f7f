// The 22 conversion functions: argument conversion, checks, one allocation of
// the result, then the core kernel.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "convert/bgra.h"
#include "convert/layout.h"
#include "convert/rgb10.h"
#include "convert/rgb12.h"
#include "convert/yuv10.h"
#include "convert/yuv8.h"
#include "module/bindings.h"
#include "module/enums.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace vidlane {
namespace {

using namespace convert;
using DeckLink::Gamut;

static_assert(std::is_same_v<py::ssize_t, std::ptrdiff_t>, "array shapes are passed to the core as ptrdiff_t");

// Any array or array-like, cast to T by numpy when it is not T already; the
// layout is left as it is.
template <typename T>
using Array = py::array_t<T, py::array::forcecast>;

template <typename T>
using PackKernel = void (*)(const T *, FrameSize, const ConvertOptions &, std::uint8_t *);
template <typename T>
using DecodeKernel = void (*)(const PackedFrame &, const ConvertOptions &, T *);
template <typename T>
using UnpackKernel = void (*)(const PackedFrame &, T *, T *, T *);

// The elements in C order: the array itself when it is C-contiguous and
// aligned, otherwise a C-ordered copy (strided and reversed views).
py::array c_order(const py::array &a) {
    const int wanted = py::array::c_style | py::detail::npy_api::NPY_ARRAY_ALIGNED_;
    if ((a.flags() & wanted) == wanted) return a;
    return a.attr("copy")();
}

template <typename T>
py::array checked_rgb(const Array<T> &rgb, FrameSize size) {
    check_rgb_input(static_cast<std::size_t>(rgb.ndim()), rgb.shape(), size);
    return c_order(rgb);
}

template <typename T>
py::array_t<std::uint8_t> pack(const Array<T> &rgb, FrameSize size, const PackedLayout &layout,
                               const ConvertOptions &options, PackKernel<T> kernel) {
    const py::array src = checked_rgb(rgb, size);
    py::array_t<std::uint8_t> out(static_cast<py::ssize_t>(packed_frame_bytes(layout, size)));
    kernel(static_cast<const T *>(src.data()), size, options, out.mutable_data());
    return out;
}

// Checks a packed input and returns it in C order with the row size to read.
PackedFrame checked_packed(const Array<std::uint8_t> &packed, py::array &keep, FrameSize size,
                           const PackedLayout &layout, std::int32_t row_bytes) {
    const std::size_t row = check_packed_input(layout, static_cast<std::size_t>(packed.ndim()),
                                               static_cast<std::uint64_t>(packed.size()), size, row_bytes);
    keep = c_order(packed);
    return {static_cast<const std::uint8_t *>(keep.data()), row, size};
}

template <typename T>
py::array_t<T> decode(const Array<std::uint8_t> &packed, FrameSize size, std::int32_t row_bytes,
                      const PackedLayout &layout, const ConvertOptions &options, DecodeKernel<T> kernel) {
    py::array keep;
    const PackedFrame frame = checked_packed(packed, keep, size, layout, row_bytes);
    py::array_t<T> out({static_cast<py::ssize_t>(size.height), static_cast<py::ssize_t>(size.width), py::ssize_t{3}});
    kernel(frame, options, out.mutable_data());
    return out;
}

// Unpackers read rows of the layout's default size and return the three
// planes in a dict under `keys`, in that order.
template <typename T>
py::dict unpack(const Array<std::uint8_t> &packed, FrameSize size, const PackedLayout &layout,
                const char *const (&keys)[3], UnpackKernel<T> kernel) {
    py::array keep;
    const PackedFrame frame = checked_packed(packed, keep, size, layout, -1);
    const py::ssize_t shape[2] = {size.height, size.width};
    py::array_t<T> planes[3] = {py::array_t<T>(shape), py::array_t<T>(shape), py::array_t<T>(shape)};
    kernel(frame, planes[0].mutable_data(), planes[1].mutable_data(), planes[2].mutable_data());
    py::dict result;
    for (int i = 0; i < 3; ++i) result[keys[i]] = planes[i];
    return result;
}

constexpr const char *kYCbCrKeys[3] = {"y", "cb", "cr"};
constexpr const char *kRgbKeys[3] = {"r", "g", "b"};

}  // namespace

void bind_convert(py::module_ &m) {
    m.def(
        "rgb_to_bgra",
        [](const Array<std::uint8_t> &rgb_array, int width, int height) {
            const FrameSize size{width, height};
            const py::array src = checked_rgb(rgb_array, size);
            py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), py::ssize_t{4}});
            rgb_to_bgra(static_cast<const std::uint8_t *>(src.data()), size, out.mutable_data());
            return out;
        },
        "rgb_array"_a, "width"_a, "height"_a, "Convert RGB numpy array to BGRA format");
    m.def(
        "rgb_uint16_to_yuv10",
        [](const Array<std::uint16_t> &rgb_array, int width, int height, Gamut matrix, bool input_narrow_range,
           bool output_narrow_range) {
            return pack(rgb_array, {width, height}, kV210Layout, {matrix, input_narrow_range, output_narrow_range},
                        rgb_uint16_to_yuv10);
        },
        "rgb_array"_a, "width"_a, "height"_a, "matrix"_a = Gamut::Rec709, "input_narrow_range"_a = false,
        "output_narrow_range"_a = true, "Convert RGB uint16 numpy array to 10-bit YUV v210 format");
    m.def(
        "rgb_float_to_yuv10",
        [](const Array<float> &rgb_array, int width, int height, Gamut matrix, bool output_narrow_range) {
            return pack(rgb_array, {width, height}, kV210Layout, {matrix, false, output_narrow_range},
                        rgb_float_to_yuv10);
        },
        "rgb_array"_a, "width"_a, "height"_a, "matrix"_a = Gamut::Rec709, "output_narrow_range"_a = true,
        "Convert RGB float numpy array to 10-bit YUV v210 format");
    m.def(
        "rgb_uint16_to_rgb10",
        [](const Array<std::uint16_t> &rgb_array, int width, int height, bool input_narrow_range,
           bool output_narrow_range) {
            return pack(rgb_array, {width, height}, kRgb10Layout,
                        {Gamut::Rec709, input_narrow_range, output_narrow_range}, rgb_uint16_to_rgb10);
        },
        "rgb_array"_a, "width"_a, "height"_a, "input_narrow_range"_a = true, "output_narrow_range"_a = true,
        "Convert RGB uint16 numpy array to 10-bit RGB r210 format");
    m.def(
        "rgb_float_to_rgb10",
        [](const Array<float> &rgb_array, int width, int height, bool output_narrow_range) {
            return pack(rgb_array, {width, height}, kRgb10Layout, {Gamut::Rec709, false, output_narrow_range},
                        rgb_float_to_rgb10);
        },
        "rgb_array"_a, "width"_a, "height"_a, "output_narrow_range"_a = true,
        "Convert RGB float numpy array to 10-bit RGB r210 format");
    m.def(
        "rgb_uint16_to_rgb12",
        [](const Array<std::uint16_t> &rgb_array, int width, int height, bool input_narrow_range,
           bool output_narrow_range) {
            return pack(rgb_array, {width, height}, kRgb12Layout,
                        {Gamut::Rec709, input_narrow_range, output_narrow_range}, rgb_uint16_to_rgb12);
        },
        "rgb_array"_a, "width"_a, "height"_a, "input_narrow_range"_a = false, "output_narrow_range"_a = false,
        "Convert RGB uint16 numpy array to 12-bit RGB format");
    m.def(
        "rgb_float_to_rgb12",
        [](const Array<float> &rgb_array, int width, int height, bool output_narrow_range) {
            return pack(rgb_array, {width, height}, kRgb12Layout, {Gamut::Rec709, false, output_narrow_range},
                        rgb_float_to_rgb12);
        },
        "rgb_array"_a, "width"_a, "height"_a, "output_narrow_range"_a = false,
        "Convert RGB float numpy array to 12-bit RGB format");
    m.def(
        "yuv10_to_rgb_uint16",
        [](const Array<std::uint8_t> &yuv_array, int width, int height, Gamut matrix, bool input_narrow_range,
           bool output_narrow_range, int row_bytes) {
            return decode(yuv_array, {width, height}, row_bytes, kV210Layout,
                          {matrix, input_narrow_range, output_narrow_range}, yuv10_to_rgb_uint16);
        },
        "yuv_array"_a, "width"_a, "height"_a, "matrix"_a = Gamut::Rec709, "input_narrow_range"_a = true,
        "output_narrow_range"_a = false, "row_bytes"_a = -1, "Convert 10-bit YUV v210 format to RGB uint16 numpy array");
    m.def(
        "yuv10_to_rgb_float",
        [](const Array<std::uint8_t> &yuv_array, int width, int height, Gamut matrix, bool input_narrow_range,
           int row_bytes) {
            return decode(yuv_array, {width, height}, row_bytes, kV210Layout, {matrix, input_narrow_range, false},
                          yuv10_to_rgb_float);
        },
        "yuv_array"_a, "width"_a, "height"_a, "matrix"_a = Gamut::Rec709, "input_narrow_range"_a = true,
        "row_bytes"_a = -1, "Convert 10-bit YUV v210 format to RGB float numpy array");
    m.def(
        "unpack_v210",
        [](const Array<std::uint8_t> &yuv_array, int width, int height) {
            return unpack(yuv_array, {width, height}, kV210Layout, kYCbCrKeys, unpack_v210);
        },
        "yuv_array"_a, "width"_a, "height"_a,
        "Unpack 10-bit YUV v210 format to separate Y, Cb, Cr arrays (returns dict with 'y', 'cb', 'cr' keys)");
    m.def(
        "yuv8_to_rgb_uint16",
        [](const Array<std::uint8_t> &yuv_array, int width, int height, Gamut matrix, bool input_narrow_range,
           bool output_narrow_range, int row_bytes) {
            return decode(yuv_array, {width, height}, row_bytes, k2vuyLayout,
                          {matrix, input_narrow_range, output_narrow_range}, yuv8_to_rgb_uint16);
        },
        "yuv_array"_a, "width"_a, "height"_a, "matrix"_a = Gamut::Rec709, "input_narrow_range"_a = true,
        "output_narrow_range"_a = false, "row_bytes"_a = -1, "Convert 8-bit YUV 2vuy format to RGB uint16 numpy array");
    m.def(
        "yuv8_to_rgb_float",
        [](const Array<std::uint8_t> &yuv_array, int width, int height, Gamut matrix, bool input_narrow_range,
           int row_bytes) {
            return decode(yuv_array, {width, height}, row_bytes, k2vuyLayout, {matrix, input_narrow_range, false},
                          yuv8_to_rgb_float);
        },
        "yuv_array"_a, "width"_a, "height"_a, "matrix"_a = Gamut::Rec709, "input_narrow_range"_a = true,
        "row_bytes"_a = -1, "Convert 8-bit YUV 2vuy format to RGB float numpy array");
    m.def(
        "rgb_uint8_to_yuv8",
        [](const Array<std::uint8_t> &rgb_array, int width, int height, Gamut matrix, bool input_narrow_range,
           bool output_narrow_range) {
            return pack(rgb_array, {width, height}, k2vuyLayout, {matrix, input_narrow_range, output_narrow_range},
                        rgb_uint8_to_yuv8);
        },
        "rgb_array"_a, "width"_a, "height"_a, "matrix"_a = Gamut::Rec709, "input_narrow_range"_a = false,
        "output_narrow_range"_a = true, "Convert RGB uint8 numpy array to 8-bit YUV 2vuy format");
    m.def(
        "rgb_uint16_to_yuv8",
        [](const Array<std::uint16_t> &rgb_array, int width, int height, Gamut matrix, bool input_narrow_range,
           bool output_narrow_range) {
            return pack(rgb_array, {width, height}, k2vuyLayout, {matrix, input_narrow_range, output_narrow_range},
                        rgb_uint16_to_yuv8);
        },
        "rgb_array"_a, "width"_a, "height"_a, "matrix"_a = Gamut::Rec709, "input_narrow_range"_a = false,
        "output_narrow_range"_a = true, "Convert RGB uint16 numpy array to 8-bit YUV 2vuy format");
    m.def(
        "rgb_float_to_yuv8",
        [](const Array<float> &rgb_array, int width, int height, Gamut matrix, bool output_narrow_range) {
            return pack(rgb_array, {width, height}, k2vuyLayout, {matrix, false, output_narrow_range},
                        rgb_float_to_yuv8);
        },
        "rgb_array"_a, "width"_a, "height"_a, "matrix"_a = Gamut::Rec709, "output_narrow_range"_a = true,
        "Convert RGB float numpy array to 8-bit YUV 2vuy format");
    m.def(
        "unpack_2vuy",
        [](const Array<std::uint8_t> &yuv_array, int width, int height) {
            return unpack(yuv_array, {width, height}, k2vuyLayout, kYCbCrKeys, unpack_2vuy);
        },
        "yuv_array"_a, "width"_a, "height"_a,
        "Unpack 8-bit YUV 2vuy format to separate Y, Cb, Cr arrays (returns dict with 'y', 'cb', 'cr' keys)");
    m.def(
        "rgb10_to_uint16",
        [](const Array<std::uint8_t> &rgb_array, int width, int height, bool input_narrow_range,
           bool output_narrow_range, int row_bytes) {
            return decode(rgb_array, {width, height}, row_bytes, kRgb10Layout,
                          {Gamut::Rec709, input_narrow_range, output_narrow_range}, rgb10_to_uint16);
        },
        "rgb_array"_a, "width"_a, "height"_a, "input_narrow_range"_a = true, "output_narrow_range"_a = false,
        "row_bytes"_a = -1, "Convert 10-bit RGB (R10l) format to RGB uint16 numpy array");
    m.def(
        "rgb10_to_float",
        [](const Array<std::uint8_t> &rgb_array, int width, int height, bool input_narrow_range, int row_bytes) {
            return decode(rgb_array, {width, height}, row_bytes, kRgb10Layout,
                          {Gamut::Rec709, input_narrow_range, false}, rgb10_to_float);
        },
        "rgb_array"_a, "width"_a, "height"_a, "input_narrow_range"_a = true, "row_bytes"_a = -1,
        "Convert 10-bit RGB (R10l) format to RGB float numpy array");
    m.def(
        "unpack_rgb10",
        [](const Array<std::uint8_t> &rgb_array, int width, int height) {
            return unpack(rgb_array, {width, height}, kRgb10Layout, kRgbKeys, unpack_rgb10);
        },
        "rgb_array"_a, "width"_a, "height"_a,
        "Unpack 10-bit RGB (R10l) format to separate R, G, B arrays (returns dict with 'r', 'g', 'b' keys)");
    m.def(
        "rgb12_to_uint16",
        [](const Array<std::uint8_t> &rgb_array, int width, int height, bool input_narrow_range,
           bool output_narrow_range, int row_bytes) {
            return decode(rgb_array, {width, height}, row_bytes, kRgb12Layout,
                          {Gamut::Rec709, input_narrow_range, output_narrow_range}, rgb12_to_uint16);
        },
        "rgb_array"_a, "width"_a, "height"_a, "input_narrow_range"_a = false, "output_narrow_range"_a = false,
        "row_bytes"_a = -1, "Convert 12-bit RGB (R12L) format to RGB uint16 numpy array");
    m.def(
        "rgb12_to_float",
        [](const Array<std::uint8_t> &rgb_array, int width, int height, bool input_narrow_range, int row_bytes) {
            return decode(rgb_array, {width, height}, row_bytes, kRgb12Layout,
                          {Gamut::Rec709, input_narrow_range, false}, rgb12_to_float);
        },
        "rgb_array"_a, "width"_a, "height"_a, "input_narrow_range"_a = false, "row_bytes"_a = -1,
        "Convert 12-bit RGB (R12L) format to RGB float numpy array");
    m.def(
        "unpack_rgb12",
        [](const Array<std::uint8_t> &rgb_array, int width, int height) {
            return unpack(rgb_array, {width, height}, kRgb12Layout, kRgbKeys, unpack_rgb12);
        },
        "rgb_array"_a, "width"_a, "height"_a,
        "Unpack 12-bit RGB (R12L) format to separate R, G, B arrays (returns dict with 'r', 'g', 'b' keys)");
}

}  // namespace vidlane
