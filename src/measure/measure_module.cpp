// vidlane_tools._measure: the light-level kernel of light.h for Python.
// Takes plain integers for the module's enumerations (this module does not
// depend on vidlane's types); vidlane_tools.measure wraps it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "convert/layout.h"
#include "core/enums.h"
#include "measure/light.h"
#include "module/module_entry.h"
#include "module/packed_bytes.h"

namespace py = pybind11;
using namespace vidlane;

namespace {

// Holds the float decoder found for the format, the packed frame and the conversion options.
// packed points into the caller's buffer, so a Frame is only usable while that buffer lives.
struct Frame {
    const convert::Converter *decoder;
    convert::PackedFrame packed;
    convert::ConvertOptions options;
};

// Checks the arguments as the converters do and lays the frame out.
Frame frame_of(PackedBytes &data, std::int32_t width, std::int32_t height, std::int32_t row_bytes,
               std::int32_t pixel_format, DeckLink::Gamut matrix, bool narrow_range) {
    // Any integer is cast here. float_decoder decides whether it has a decoder, and the error
    // names the format.
    const auto format = static_cast<DeckLink::PixelFormat>(pixel_format);
    const convert::Converter *decoder = measure::float_decoder(format);
    if (decoder == nullptr)
        throw std::invalid_argument("no light measurement for pixel format " + std::to_string(pixel_format) + " (" +
                                    DeckLink::pixel_format_name(format) + ")");
    // Checked before the layout, so a frame with no pixels never reaches measure_frame, which
    // would return 0 for it.
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                                    " has no pixels to measure: width and height must be at least 1");
    const convert::FrameSize size{width, height};
    // check_packed_input checks the buffer against the layout and size and returns the row stride
    // that the packed frame keeps.
    const std::size_t row = convert::check_packed_input(*decoder->layout, data.ndim(), data.size(), size, row_bytes);
    return {decoder, {data.c_order_data(), row, size}, {matrix, narrow_range, false}};
}

class Model {
public:
    // The X-macro expands once per member of VL_GAMUTS. It tests whether matrix equals that value
    // and builds a comma-separated "value (member)" list for the error.
    Model(int eotf, int matrix) : matrix_(static_cast<DeckLink::Gamut>(matrix)) {
        bool known = false;
        std::string matrices;
#define VL_X(member, value)             \
    known = known || matrix == (value); \
    matrices += (matrices.empty() ? "" : ", ") + std::to_string(value) + " (" #member ")";
        VL_GAMUTS(VL_X)
#undef VL_X
        if (!known) throw std::invalid_argument("no colour matrix " + std::to_string(matrix) + ": use " + matrices);
        // The EOTF is checked after the matrix, so a bad matrix is reported first.
        measure::Transfer transfer;
        if (!measure::transfer_of(static_cast<DeckLink::Eotf>(eotf), transfer))
            throw std::invalid_argument("no reference display for EOTF " + std::to_string(eotf));
        // The polynomial fitting happens once, here; every measure, light_map and pixel call
        // reuses this model.
        model_ = std::make_unique<measure::LightModel>(transfer, matrix_);
    }

    // data is taken by value, so its buffer outlives f, whose packed frame points into it, for the
    // whole call.
    std::pair<double, double> measure(PackedBytes data, std::int32_t width, std::int32_t height, std::int32_t row_bytes,
                                      std::int32_t pixel_format, bool narrow_range) const {
        const Frame f = frame_of(data, width, height, row_bytes, pixel_format, matrix_, narrow_range);
        const measure::FrameLight light = measure::measure_frame(*f.decoder, f.packed, f.options, *model_);
        return {light.max, light.mean};
    }

    py::array_t<float> light_map(PackedBytes data, std::int32_t width, std::int32_t height, std::int32_t row_bytes,
                                 std::int32_t pixel_format, bool narrow_range) const {
        const Frame f = frame_of(data, width, height, row_bytes, pixel_format, matrix_, narrow_range);
        // A new C-order (height, width) float32 array, which light_map fills chunk by chunk over
        // every line.
        py::array_t<float> light({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
        measure::light_map(*f.decoder, f.packed, f.options, *model_, light.mutable_data());
        return light;
    }

    // Goes straight from normalised R'G'B' to light with no decoder or frame checks; piece_value
    // clamps components outside 0..1.
    float pixel(float r, float g, float b) const { return measure::pixel_light(*model_, r, g, b); }

private:
    // Kept so that each frame decodes with the same matrix whose luma weights the model holds.
    DeckLink::Gamut matrix_;
    std::unique_ptr<measure::LightModel> model_;
};

}  // namespace

// pybind11's entry point, renamed: PyInit__measure below lets it run in the
// main interpreter only, as vidlane does (module/module_entry.h).
#define PyInit__measure measure_pybind11_entry

PYBIND11_MODULE(_measure, m) {
    m.doc() = "Light levels of packed frames: max(R,G,B) in cd/m2 per pixel, its largest value and its mean";
    py::class_<Model>(m, "LightModel",
                      "Display light of a signal: PQ (SMPTE ST 2084), HLG (BT.2100, 1000 cd/m2 reference display, "
                      "system gamma 1.2) or SDR (BT.1886, 100 cd/m2 white, black 0), decoded with a matrix")
        .def(py::init<int, int>(), py::arg("eotf"), py::arg("matrix"))
        .def("measure", &Model::measure, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("row_bytes"),
             py::arg("pixel_format"), py::arg("narrow_range"),
             "The largest and the mean max(R,G,B) of a packed frame's pixels, in cd/m2")
        .def("light_map", &Model::light_map, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("row_bytes"),
             py::arg("pixel_format"), py::arg("narrow_range"),
             "max(R,G,B) of every pixel in cd/m2, as a (height, width) float32 array")
        .def("pixel", &Model::pixel, py::arg("r"), py::arg("g"), py::arg("b"),
             "max(R,G,B) in cd/m2 of one pixel's normalised non-linear R'G'B'");
    // Reports the active instruction-set level as its name string.
    m.def(
        "reducer_level", [] { return std::string(convert::isa_name(convert::active_isa_level())); },
        "The instruction-set level the reducer runs at");
    vidlane::refuse_uninitialised_objects(m);
}

#undef PyInit__measure

// Python looks up this exported name on import. It passes the renamed pybind11 entry and the
// module's full name to main_interpreter_only.
extern "C" PYBIND11_EXPORT PyObject *PyInit__measure() {
    return vidlane::main_interpreter_only("vidlane_tools._measure", &measure_pybind11_entry);
}
