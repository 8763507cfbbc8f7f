#pragma once

// HDR static metadata as frames carry it: the SDK's item ids and the record
// fields they correspond to, written once for playback (the HDR frame answers
// the items from its HdrMetadataCustom copy) and capture (intake fills a
// CapturedFrame from the items an arriving frame offers).

#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "device/sdk.h"

namespace DeckLink {

// The numeric items in the order they are read and in the order of
// HdrMetadataCustom's fields. X(item id, field, group flag): the field has
// the same name in HdrMetadataCustom and CapturedFrame; the group flag of
// CapturedFrame is set when every item of its group was read (a group is a
// run of items with the same flag, read until the first failure).
#define VL_HDR_NUMBER_ITEMS(X)                                                                             \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX, display_primaries_red_x, has_display_primaries)     \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY, display_primaries_red_y, has_display_primaries)     \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX, display_primaries_green_x, has_display_primaries) \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY, display_primaries_green_y, has_display_primaries) \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX, display_primaries_blue_x, has_display_primaries)   \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY, display_primaries_blue_y, has_display_primaries)   \
    X(bmdDeckLinkFrameMetadataHDRWhitePointX, white_point_x, has_white_point)                              \
    X(bmdDeckLinkFrameMetadataHDRWhitePointY, white_point_y, has_white_point)                              \
    X(bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance, max_display_mastering_luminance,            \
      has_mastering_luminance)                                                                             \
    X(bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance, min_display_mastering_luminance,            \
      has_mastering_luminance)                                                                             \
    X(bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel, max_content_light_level, has_max_cll)           \
    X(bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel, max_frame_average_light_level, has_max_fall)

struct HdrNumberItem {
    BMDDeckLinkFrameMetadataID id;
    double HdrMetadataCustom::*metadata;  // where playback keeps the value
    double CapturedFrame::*field;         // where capture stores it
    bool CapturedFrame::*group_flag;      // set when the item's whole group was read
};

inline constexpr HdrNumberItem kHdrNumberItems[] = {
#define VL_X(id, field, flag) {id, &HdrMetadataCustom::field, &CapturedFrame::field, &CapturedFrame::flag},
    VL_HDR_NUMBER_ITEMS(VL_X)
#undef VL_X
};

// The numeric item with this id; null for any other id.
inline const HdrNumberItem *find_hdr_number_item(BMDDeckLinkFrameMetadataID id) {
    for (const HdrNumberItem &item : kHdrNumberItems)
        if (item.id == id) return &item;
    return nullptr;
}

// The colour spaces of the colorspace item ('cspc'). X(Gamut member, SDK code)
#define VL_HDR_COLORSPACES(X)      \
    X(Rec601, bmdColorspaceRec601) \
    X(Rec709, bmdColorspaceRec709) \
    X(Rec2020, bmdColorspaceRec2020)

// What an outgoing frame answers for its colorimetry: Rec601 and Rec709
// their own codes, every other value Rec.2020.
BMDColorspace colorspace_code(Gamut colorimetry);

// The gamut of an incoming colorspace item: Rec709 for a code that is none
// of the three.
Gamut gamut_of_colorspace(std::int64_t code);

// The EOTF of an incoming EOTF item: SDR for a value outside 0..3.
Eotf eotf_of_item(std::int64_t value);

}  // namespace DeckLink
