/*
 * Maps between Gamut or Eotf and SDK codes by expanding the colorspace and EOTF tables into
 * comparisons, each falling back to a fixed value when none matches.
 */
#include "device/hdr_metadata.h"

namespace DeckLink {

BMDColorspace colorspace_code(Gamut colorimetry) {
#define VL_X(member, sdk_code) \
    if (colorimetry == Gamut::member) return sdk_code;
    VL_HDR_COLORSPACES(VL_X)
#undef VL_X
    return bmdColorspaceRec2020;
}

Gamut gamut_of_colorspace(std::int64_t code) {
#define VL_X(member, sdk_code) \
    if (code == static_cast<std::int64_t>(sdk_code)) return Gamut::member;
    VL_HDR_COLORSPACES(VL_X)
#undef VL_X
    return Gamut::Rec709;
}

// Eotf values equal the item numbers, so 0 to 3 map to themselves.
Eotf eotf_of_item(std::int64_t value) {
#define VL_X(member, number) \
    if (value == number) return Eotf::member;
    VL_EOTFS(VL_X)
#undef VL_X
    return Eotf::SDR;
}

}  // namespace DeckLink
