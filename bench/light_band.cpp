/*
 * Prepares a light measurement on one band of packed lines held in a NumPy array: a float decoder
 * chosen by pixel format, a light model from the EOTF and matrix, and conversion options. The
 * constructor validates everything once. run() then repeats measure_frame and keeps the last mean,
 * and read() repeats read_frame with a consumer that discards every chunk. bind_light_band exposes
 * the class to Python.
 */
#include "light_band.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "convert/layout.h"
#include "core/enums.h"
#include "measure/light.h"

namespace py = pybind11;

namespace vidlane::bench {
namespace {

class LightBand {
public:
    // ensure returns a C-ordered uint8 view of the array, converting when needed, or a null handle
    // when it cannot.
    LightBand(int eotf, int matrix, const py::array &band, std::int32_t width, std::int32_t lines, int pixel_format,
              bool narrow_range)
        : band_(py::array_t<std::uint8_t, py::array::c_style>::ensure(band)),
          decoder_(measure::float_decoder(static_cast<DeckLink::PixelFormat>(pixel_format))),
          model_(transfer(eotf), static_cast<DeckLink::Gamut>(matrix)),
          options_{static_cast<DeckLink::Gamut>(matrix), narrow_range, false} {
        if (!band_) throw std::invalid_argument("the band is not an array of bytes");
        if (decoder_ == nullptr)
            throw std::invalid_argument("no light measurement for pixel format " + std::to_string(pixel_format));
        const convert::FrameSize size{width, lines};
        // Validates the band's dimensions and element count against the decoder's layout for width
        // x lines, and yields the row size in bytes.
        const std::size_t row = convert::check_packed_input(*decoder_->layout, static_cast<std::size_t>(band_.ndim()),
                                                            static_cast<std::uint64_t>(band_.size()), size, -1);
        // Points into band_'s data, which band_ keeps alive for the object's lifetime.
        frame_ = {static_cast<const std::uint8_t *>(band_.data()), row, size};
    }

    // The band measured `times` over; the result of the last, so that no
    // run can be left out.
    double run(int times) const {
        double mean = 0.0;
        // Each pass overwrites the mean, so every one runs and only the last is returned; times <=
        // 0 returns 0.0.
        for (int i = 0; i < times; ++i) mean = measure::measure_frame(*decoder_, frame_, options_, model_).mean;
        return mean;
    }

    // The band's samples read `times` over through the kernels the
    // measurement reads them with, without the light.
    void read(int times) const {
        // The empty consumer drops every chunk, so only the decoding to floats is timed; times <=
        // 0 reads nothing.
        for (int i = 0; i < times; ++i)
            measure::read_frame(*decoder_, frame_, options_, model_.transfer, [](const measure::Chunk &) {});
    }

private:
    static measure::Transfer transfer(int eotf) {
        measure::Transfer t;
        // An EOTF without a reference display throws, which fails construction.
        if (!measure::transfer_of(static_cast<DeckLink::Eotf>(eotf), t))
            throw std::invalid_argument("no reference display for EOTF " + std::to_string(eotf));
        return t;
    }

    py::array band_;
    const convert::Converter *decoder_;
    measure::LightModel model_;
    convert::ConvertOptions options_;
    convert::PackedFrame frame_{};
};

}  // namespace

void bind_light_band(py::module_ &m) {
    py::class_<LightBand>(m, "LightBand",
                          "The light measurement of one band of a frame's lines (packed bytes, the layout's own "
                          "row size), run from C++ (see light_band.h)")
        .def(py::init<int, int, const py::array &, std::int32_t, std::int32_t, int, bool>(), py::arg("eotf"),
             py::arg("matrix"), py::arg("band"), py::arg("width"), py::arg("lines"), py::arg("pixel_format"),
             py::arg("narrow_range"))
        .def("run", &LightBand::run, py::arg("times") = 1,
             "Measure the band `times` over; returns the last mean (cd/m²)")
        .def("read", &LightBand::read, py::arg("times") = 1,
             "Read the band's samples `times` over as the measurement reads them, without the light");
}

}  // namespace vidlane::bench
