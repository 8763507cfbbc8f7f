/*
 * Implements the frame wrapper that display_frame() hands to the card while HDR metadata is on.
 * The picture methods forward to the wrapped frame, except that GetFlags() adds the HDR flag so
 * the card asks for metadata. GetInt() answers colour space and EOTF from the values stored at
 * construction. GetFloat() looks up each numeric item in a table that maps metadata IDs to members
 * of the stored HdrMetadataCustom. Every other item is refused with E_INVALIDARG.
 */
#include "output/hdr_video_frame.h"

#include "device/hdr_metadata.h"

namespace DeckLink {

namespace {

// A ComPtr built from a raw pointer takes over one reference, as display_frame() relies on when it
// wraps a new frame, so a reference is added first and the caller keeps its own.
ComPtr<IDeckLinkVideoFrame> add_reference(IDeckLinkVideoFrame *frame) {
    frame->AddRef();
    return ComPtr<IDeckLinkVideoFrame>(frame);
}

}  // namespace

DeckLinkHdrVideoFrame::DeckLinkHdrVideoFrame(IDeckLinkVideoFrame *inner, const HdrMetadataCustom &metadata, Eotf eotf,
                                             Gamut colorimetry)
    : inner_frame_(add_reference(inner)), hdr_metadata_(metadata), eotf_(eotf), colorimetry_(colorimetry) {}

long DeckLinkHdrVideoFrame::GetWidth() { return inner_frame_->GetWidth(); }
long DeckLinkHdrVideoFrame::GetHeight() { return inner_frame_->GetHeight(); }
long DeckLinkHdrVideoFrame::GetRowBytes() { return inner_frame_->GetRowBytes(); }
BMDPixelFormat DeckLinkHdrVideoFrame::GetPixelFormat() { return inner_frame_->GetPixelFormat(); }
// Without this flag added to the wrapped frame's own flags, the card would not query the metadata
// methods below.
BMDFrameFlags DeckLinkHdrVideoFrame::GetFlags() { return inner_frame_->GetFlags() | bmdFrameContainsHDRMetadata; }
HRESULT DeckLinkHdrVideoFrame::GetBytes(void **buffer) { return inner_frame_->GetBytes(buffer); }
HRESULT DeckLinkHdrVideoFrame::GetTimecode(BMDTimecodeFormat format, IDeckLinkTimecode **timecode) {
    return inner_frame_->GetTimecode(format, timecode);
}
HRESULT DeckLinkHdrVideoFrame::GetAncillaryData(IDeckLinkVideoFrameAncillary **ancillary) {
    return inner_frame_->GetAncillaryData(ancillary);
}

HRESULT DeckLinkHdrVideoFrame::GetInt(BMDDeckLinkFrameMetadataID id, std::int64_t *value) {
    // A null output pointer is refused before the ID is looked at, so even an unknown ID with null
    // gets E_POINTER.
    if (value == nullptr) return E_POINTER;
    if (id == bmdDeckLinkFrameMetadataColorspace) {
        *value = colorspace_code(colorimetry_);
    } else if (id == bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc) {
        *value = static_cast<std::int32_t>(eotf_);
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT DeckLinkHdrVideoFrame::GetFloat(BMDDeckLinkFrameMetadataID id, double *value) {
    if (value == nullptr) return E_POINTER;
    // Null for any ID not in the table of HDR numbers; a found item names the member of
    // HdrMetadataCustom to read, e.g. the white point's x for its ID.
    const HdrNumberItem *item = find_hdr_number_item(id);
    if (item == nullptr) return E_INVALIDARG;
    *value = hdr_metadata_.*(item->metadata);
    return S_OK;
}

HRESULT DeckLinkHdrVideoFrame::GetFlag(BMDDeckLinkFrameMetadataID, bool *) { return E_INVALIDARG; }

HRESULT DeckLinkHdrVideoFrame::GetString(BMDDeckLinkFrameMetadataID, SdkString *) { return E_INVALIDARG; }

// A size of 0 is reported whenever there is somewhere to write it, and then the item is refused.
HRESULT DeckLinkHdrVideoFrame::GetBytes(BMDDeckLinkFrameMetadataID, void *, std::uint32_t *bufferSize) {
    if (bufferSize != nullptr) *bufferSize = 0;
    return E_INVALIDARG;
}

}  // namespace DeckLink
