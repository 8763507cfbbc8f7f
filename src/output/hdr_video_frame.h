#pragma once

// The video frame the output hands to the card while HDR metadata is on: it
// wraps the card's own frame, forwards every picture question to it, adds
// bmdFrameContainsHDRMetadata to its flags, and answers the card's metadata
// questions from copies taken when it was made.

#include "device/com_ptr.h"
#include "device/sdk_object.h"
#include "device/sdk.h"
#include "core/records.h"

namespace DeckLink {

class DeckLinkHdrVideoFrame final : public SdkObject<IDeckLinkVideoFrame, IDeckLinkVideoFrameMetadataExtensions> {
public:
    // Takes its own reference on `inner`; the new frame holds one reference,
    // its creator's.
    DeckLinkHdrVideoFrame(IDeckLinkVideoFrame *inner, const HdrMetadataCustom &metadata, Eotf eotf, Gamut colorimetry);

    // The picture: the inner frame's answers.
    long GetWidth() override;
    long GetHeight() override;
    long GetRowBytes() override;
    BMDPixelFormat GetPixelFormat() override;
    BMDFrameFlags GetFlags() override;  // the inner frame's flags and bmdFrameContainsHDRMetadata
    HRESULT GetBytes(void **buffer) override;
    HRESULT GetTimecode(BMDTimecodeFormat format, IDeckLinkTimecode **timecode) override;
    HRESULT GetAncillaryData(IDeckLinkVideoFrameAncillary **ancillary) override;

    // The metadata: colour space and EOTF as integers, the twelve numbers as
    // floats; E_INVALIDARG for every other item, the output left untouched.
    HRESULT GetInt(BMDDeckLinkFrameMetadataID id, std::int64_t *value) override;
    HRESULT GetFloat(BMDDeckLinkFrameMetadataID id, double *value) override;
    HRESULT GetFlag(BMDDeckLinkFrameMetadataID id, bool *value) override;
    HRESULT GetString(BMDDeckLinkFrameMetadataID id, SdkString *value) override;
    HRESULT GetBytes(BMDDeckLinkFrameMetadataID id, void *buffer, std::uint32_t *bufferSize) override;

private:
    ~DeckLinkHdrVideoFrame() override = default;  // releases the inner frame

    ComPtr<IDeckLinkVideoFrame> inner_frame_;
    const HdrMetadataCustom hdr_metadata_;
    const Eotf eotf_;
    const Gamut colorimetry_;
};

}  // namespace DeckLink
