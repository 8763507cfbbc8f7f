#pragma once

// The module's enumerations. Each table is written once as an X-macro list;
// the C++ enumerations, the Python bindings and the lookups derive from it.

#include <cstdint>

#include "core/fourcc.h"

namespace DeckLink {

// X(member, four-character code, description used by output queries)
#define VL_PIXEL_FORMATS(X)                  \
    X(BGRA, "BGRA", "8-bit BGRA")            \
    X(YUV8, "2vuy", "8-bit YUV (2vuy)")      \
    X(YUV10, "v210", "10-bit YUV (v210)")    \
    X(RGB10, "R10l", "10-bit RGB LE (R10l)") \
    X(RGB12, "R12L", "12-bit RGB LE (R12L)")

// X(member, value)
#define VL_GAMUTS(X) \
    X(Rec601, 0)     \
    X(Rec709, 1)     \
    X(Rec2020, 2)

// CTA-861.3 EOTF numbers. X(member, value)
#define VL_EOTFS(X)       \
    X(SDR, 0)             \
    X(HDR_Traditional, 1) \
    X(PQ, 2)              \
    X(HLG, 3)

// The card's connector bits. X(member, value)
#define VL_INPUT_CONNECTIONS(X) \
    X(SDI, 1)                   \
    X(HDMI, 2)                  \
    X(OpticalSDI, 4)            \
    X(Component, 8)             \
    X(Composite, 16)            \
    X(SVideo, 32)

enum class PixelFormat : std::int32_t {
#define VL_X(member, code, description) member = fourcc(code),
    VL_PIXEL_FORMATS(VL_X)
#undef VL_X
};

enum class DisplayMode : std::int32_t {
#define VL_DISPLAY_MODE(member, code, width, height, time_scale, frame_duration, name, scan) member = fourcc(code),
#include "core/display_modes.def"
};

enum class Gamut : std::int32_t {
#define VL_X(member, value) member = value,
    VL_GAMUTS(VL_X)
#undef VL_X
};

enum class Eotf : std::int32_t {
#define VL_X(member, value) member = value,
    VL_EOTFS(VL_X)
#undef VL_X
};

enum class InputConnection : std::int32_t {
#define VL_X(member, value) member = value,
    VL_INPUT_CONNECTIONS(VL_X)
#undef VL_X
};

// Description of a pixel format, "Unknown format" for values without a member.
const char *pixel_format_name(PixelFormat format);

}  // namespace DeckLink
