// `vidlane_bench`: what bench_convert.py times beside the module's own
// functions, in the same process:
//
// - converters(): the converter table, as the test hooks give it;
// - isa_levels(), set_isa_limit(): the instruction-set levels and the limit
//   of the level in use, which this tree's module shares (the library
//   vidlane_isa is a shared one here): lowering it makes the module's own
//   functions run the kernels a CPU of that level would;
// - Kernel: one converter's selected kernel on one input, run from C++
//   through the table into ready buffers (the kernel alone) or into results
//   allocated as the module's functions allocate them (kernel and result);
// - ffmpeg_path(): FFmpeg's equivalent of a converter (ffmpeg_paths.h);
// - Traffic: the memory floor of an amount of input and output (traffic.h);
// - intake_timing(): frame intake on the card's driver thread beside a copy
//   of the frame, for bench_capture.py (intake_timing.h);
// - LightBand: the light measurement of a band of lines that stays in the
//   caches, for bench_measure.py (light_band.h).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "convert/converter_rows.h"
#include "convert/converters.h"
#include "convert/isa.h"
#include "convert/layout.h"
#include "ffmpeg_paths.h"
#include "intake_timing.h"
#include "light_band.h"
#include "traffic.h"
#include "module/result_array.h"

namespace py = pybind11;

namespace vidlane::bench {
namespace {

using namespace vidlane::convert;

const Converter &converter_named(const std::string &name) {
    for (const Converter &c : kConverters) {
        if (name == c.name) return c;
    }
    throw std::invalid_argument("no converter " + name);
}

// A result of `T` touched once, so that no page fault falls into a timed run.
template <typename T>
py::array_t<T> ready(std::initializer_list<py::ssize_t> shape) {
    py::array_t<T> a{std::vector<py::ssize_t>(shape)};
    std::memset(a.mutable_data(), 0, static_cast<std::size_t>(a.nbytes()));
    return a;
}

template <typename T>
py::array as_c_order(const py::array &input) {
    auto a = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(input);
    if (!a) throw std::invalid_argument("the input cannot be cast to the converter's sample type");
    return std::move(a);
}

// One converter's selected kernel with the row's default options on one
// input, cast to the converter's sample type and C order as the module's
// functions cast it.
class Kernel {
public:
    Kernel(const std::string &name, const py::array &input, int width, int height)
        : converter_(converter_named(name)), size_{width, height} {
        std::visit([&](const auto &slots) { prepare(slots, input); }, converter_.kernels);
    }

    enum class Into {
        Ready,         // the ready buffers
        Result,        // new results, allocated as the module's functions do
        NumpyDefault,  // new arrays of numpy's default allocator
    };

    void run(Into into) {
        std::visit([&](const auto &slots) { call(slots, into); }, converter_.kernels);
    }

private:
    template <typename T>
    void prepare(const KernelSlots<PackKernel<T>> &, const py::array &input) {
        input_ = as_c_order<T>(input);
        check_rgb_input(static_cast<std::size_t>(input_.ndim()), input_.shape(), size_);
        outputs_[0] = ready<std::uint8_t>({static_cast<py::ssize_t>(packer_result_bytes())});
    }
    template <typename T>
    void prepare(const KernelSlots<DecodeKernel<T>> &, const py::array &input) {
        input_ = as_c_order<std::uint8_t>(input);
        row_ = check_packed_input(*converter_.layout, static_cast<std::size_t>(input_.ndim()),
                                  static_cast<std::uint64_t>(input_.size()), size_, converter_.arguments.row_bytes);
        outputs_[0] = ready<T>({size_.height, size_.width, 3});
    }
    template <typename T>
    void prepare(const KernelSlots<UnpackKernel<T>> &, const py::array &input) {
        input_ = as_c_order<std::uint8_t>(input);
        row_ = check_unpacker_input(*converter_.layout, static_cast<std::size_t>(input_.ndim()),
                                    static_cast<std::uint64_t>(input_.size()), size_);
        for (py::array &plane : outputs_) plane = ready<T>({size_.height, size_.width});
    }

    std::size_t packer_result_bytes() const {
        return converter_.result_pixel_bytes > 0
                   ? std::size_t(size_.height) * std::size_t(size_.width) * std::size_t(converter_.result_pixel_bytes)
                   : packed_frame_bytes(*converter_.layout, size_);
    }

    // A new array for a result of `shape` (or the ready buffer `i`).
    template <typename T>
    py::array output(Into into, std::initializer_list<py::ssize_t> shape, int i = 0) {
        switch (into) {
            case Into::Ready:
                return outputs_[i];
            case Into::Result:
                return result_array<T>(shape);
            case Into::NumpyDefault:
                break;
        }
        return py::array_t<T>(std::vector<py::ssize_t>(shape));
    }

    template <typename T>
    void call(const KernelSlots<PackKernel<T>> &slots, Into into) {
        py::array out = converter_.result_pixel_bytes > 0
                            ? output<std::uint8_t>(into, {size_.height, size_.width, converter_.result_pixel_bytes})
                            : output<std::uint8_t>(into, {static_cast<py::ssize_t>(packer_result_bytes())});
        slots.selected()(static_cast<const T *>(input_.data()), size_, converter_.arguments.kernel_options(),
                         static_cast<std::uint8_t *>(out.mutable_data()));
    }
    template <typename T>
    void call(const KernelSlots<DecodeKernel<T>> &slots, Into into) {
        py::array out = output<T>(into, {size_.height, size_.width, 3});
        slots.selected()(frame(), converter_.arguments.kernel_options(), static_cast<T *>(out.mutable_data()));
    }
    template <typename T>
    void call(const KernelSlots<UnpackKernel<T>> &slots, Into into) {
        py::array planes[3];
        for (int i = 0; i < 3; ++i) planes[i] = output<T>(into, {size_.height, size_.width}, i);
        slots.selected()(frame(), static_cast<T *>(planes[0].mutable_data()),
                         static_cast<T *>(planes[1].mutable_data()), static_cast<T *>(planes[2].mutable_data()));
    }

    PackedFrame frame() const { return {static_cast<const std::uint8_t *>(input_.data()), row_, size_}; }

    const Converter &converter_;
    FrameSize size_;
    py::array input_;
    std::size_t row_ = 0;
    py::array outputs_[3];
};

}  // namespace
}  // namespace vidlane::bench

PYBIND11_MODULE(vidlane_bench, m) {
    using namespace vidlane::bench;
    m.doc() = "What the conversion benchmark times beside vidlane's functions";
    m.def("converters", &vidlane::convert::converter_rows,
          "The converter table in registration order, as vidlane_testing.converters() gives it");
    m.def(
        "isa_level", [] { return vidlane::convert::isa_name(vidlane::convert::active_isa_level()); },
        "The instruction-set level whose kernels run");
    m.def(
        "cpu_isa_level", [] { return vidlane::convert::isa_name(vidlane::convert::cpu_isa_level()); },
        "The highest instruction-set level this CPU supports");
    m.def(
        "isa_levels",
        [] {
            std::vector<std::string> names;
            for (int l = 0; l < vidlane::convert::kIsaLevelCount; ++l) {
                names.emplace_back(vidlane::convert::isa_name(static_cast<vidlane::convert::IsaLevel>(l)));
            }
            return names;
        },
        "The instruction-set levels from the lowest up");
    m.def(
        "set_isa_limit",
        [](const std::string &name) {
            for (int l = 0; l < vidlane::convert::kIsaLevelCount; ++l) {
                const auto level = static_cast<vidlane::convert::IsaLevel>(l);
                if (name == vidlane::convert::isa_name(level)) return vidlane::convert::set_isa_limit(level);
            }
            throw std::invalid_argument("no instruction-set level " + name);
        },
        py::arg("level"), "Lower (or raise) the highest level the kernels may use, by its name in isa_levels()");
    py::class_<Kernel>(m, "Kernel", "A converter's selected kernel with its default options, on one input")
        .def(py::init<const std::string &, const py::array &, int, int>(), py::arg("name"), py::arg("input"),
             py::arg("width"), py::arg("height"))
        .def(
            "run",
            [](Kernel &k, int times) {
                for (int i = 0; i < times; ++i) k.run(Kernel::Into::Ready);
            },
            py::arg("times") = 1, "The kernel into buffers allocated and touched beforehand, `times` times over")
        .def(
            "run_fresh", [](Kernel &k) { k.run(Kernel::Into::Result); },
            "The kernel into new results, allocated as vidlane's functions do")
        .def(
            "run_fresh_numpy", [](Kernel &k) { k.run(Kernel::Into::NumpyDefault); },
            "The kernel into new arrays of numpy's default allocator");
    m.def(
        "ffmpeg_versions", [] { return ffmpeg_versions(); },
        "The FFmpeg libraries' versions; empty when the benchmark was built without them");
    py::class_<FfmpegPath>(m, "FfmpegPath", "FFmpeg's equivalent of a converter, prepared on one input")
        .def("run", &FfmpegPath::run)
        .def_property_readonly("label", &FfmpegPath::label)
        .def_property_readonly("input_bytes", &FfmpegPath::input_bytes, "The bytes of the path's input")
        .def_property_readonly("output_bytes", &FfmpegPath::output_bytes,
                               "The bytes of each piece of the path's final output");
    py::class_<Traffic>(m, "Traffic",
                        "The bytes of a conversion read and written with plain vector loads and stores, in step, "
                        "with no arithmetic: its memory floor")
        .def(py::init<std::size_t, const std::vector<std::size_t> &>(), py::arg("input_bytes"), py::arg("output_bytes"))
        .def("run", &Traffic::run)
        .def_property_readonly("input_bytes", &Traffic::input_bytes)
        .def_property_readonly("output_bytes", &Traffic::output_bytes);
    m.def(
        "ffmpeg_path",
        [](const std::string &name, const py::array &input, int width, int height) {
            const py::array c_order = py::array::ensure(input, py::array::c_style);
            if (!c_order) throw std::invalid_argument("the input is not an array");
            return make_ffmpeg_path(name, c_order.data(), static_cast<std::size_t>(c_order.nbytes()), width, height);
        },
        py::arg("name"), py::arg("input"), py::arg("width"), py::arg("height"),
        "FFmpeg's equivalent of the converter on this input (its own input, in C order), or None");
    bind_intake_timing(m);
    bind_light_band(m);
}
