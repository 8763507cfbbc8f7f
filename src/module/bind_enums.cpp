#include "module/bindings.h"
#include "core/enums.h"

namespace py = pybind11;

namespace vidlane {

void bind_enums(py::module_ &m) {
    using namespace DeckLink;

    // No enumeration carries a docstring, not even the generated member list.
    py::options options;
    options.disable_enum_members_docstring();

    py::enum_<PixelFormat>(m, "PixelFormat")
#define VL_X(member, code, description) .value(#member, PixelFormat::member)
        VL_PIXEL_FORMATS(VL_X)
#undef VL_X
            ;

    py::enum_<DisplayMode>(m, "DisplayMode")
#define VL_DISPLAY_MODE(member, code, width, height, time_scale, frame_duration, name, scan) \
    .value(#member, DisplayMode::member)
#include "core/display_modes.def"
        ;

    py::enum_<Gamut>(m, "Gamut")
#define VL_X(member, number) .value(#member, Gamut::member)
        VL_GAMUTS(VL_X)
#undef VL_X
            ;
    // The matrix selector of the conversion functions is the same type.
    m.attr("Matrix") = m.attr("Gamut");

    py::enum_<Eotf>(m, "Eotf")
#define VL_X(member, number) .value(#member, Eotf::member)
        VL_EOTFS(VL_X)
#undef VL_X
            ;

    py::enum_<InputConnection>(m, "InputConnection")
#define VL_X(member, number) .value(#member, InputConnection::member)
        VL_INPUT_CONNECTIONS(VL_X)
#undef VL_X
            ;
}

}  // namespace vidlane
