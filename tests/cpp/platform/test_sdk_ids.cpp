// The interface and class IDs of our SDK declarations that must equal the
// card SDK's own, compared in their textual form; and the codes of the
// module's enumerations, which are the SDK's.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "core/enums.h"
#include "decklink_api.h"

namespace {

using DeckLink::InputConnection;
using DeckLink::PixelFormat;

// The module's enumerations hold the SDK's own codes.
static_assert(static_cast<BMDPixelFormat>(PixelFormat::YUV8) == bmdFormat8BitYUV);
static_assert(static_cast<BMDPixelFormat>(PixelFormat::YUV10) == bmdFormat10BitYUV);
static_assert(static_cast<BMDPixelFormat>(PixelFormat::BGRA) == bmdFormat8BitBGRA);
static_assert(static_cast<BMDPixelFormat>(PixelFormat::RGB10) == bmdFormat10BitRGBXLE);
static_assert(static_cast<BMDPixelFormat>(PixelFormat::RGB12) == bmdFormat12BitRGBLE);
// A mismatch in these codes stops the build rather than failing a test run.
static_assert(static_cast<BMDVideoConnection>(InputConnection::SDI) == bmdVideoConnectionSDI);
static_assert(static_cast<BMDVideoConnection>(InputConnection::HDMI) == bmdVideoConnectionHDMI);
static_assert(static_cast<BMDVideoConnection>(InputConnection::OpticalSDI) == bmdVideoConnectionOpticalSDI);
static_assert(static_cast<BMDVideoConnection>(InputConnection::Component) == bmdVideoConnectionComponent);
static_assert(static_cast<BMDVideoConnection>(InputConnection::Composite) == bmdVideoConnectionComposite);
static_assert(static_cast<BMDVideoConnection>(InputConnection::SVideo) == bmdVideoConnectionSVideo);

// Prints the 16 stored bytes one by one as uppercase hex in 8-4-4-4-12 groups, so the result
// matches the expected strings only if id.bytes holds them in that textual order; the 36
// characters plus the terminator fit in 40.
std::string text(const IID &id) {
    const std::uint8_t *b = id.bytes;
    char out[40];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

}  // namespace

// Each row is checked separately, with its name added to the failure message, so one mismatch
// names its interface and the remaining rows are still compared.
TEST(SdkIds, AreTheCardSdksOwn) {
    const struct {
        const char *name;
        IID id;
        const char *expected;
    } ids[] = {
        {"IDeckLinkIterator", IID_IDeckLinkIterator, "50FB36CD-3063-4B73-BDBB-958087F2D8BA"},
        {"IDeckLinkOutput", IID_IDeckLinkOutput, "BE2D9020-461E-442F-84B7-E949CB953B9D"},
        {"IDeckLinkInput", IID_IDeckLinkInput, "C21CDB6E-F414-46E4-A636-80A566E0ED37"},
        {"IDeckLinkConfiguration", IID_IDeckLinkConfiguration, "912F634B-2D4E-40A4-8AAB-8D80B73F1289"},
        {"IDeckLinkProfileAttributes", IID_IDeckLinkProfileAttributes, "17D4BF8E-4911-473A-80A0-731CF6FF345B"},
        {"IDeckLinkHDMIInputEDID", IID_IDeckLinkHDMIInputEDID, "ABBBACBC-45BC-4665-9D92-ACE6E5A97902"},
        {"IDeckLinkVideoFrame", IID_IDeckLinkVideoFrame, "3F716FE0-F023-4111-BE5D-EF4414C05B17"},
        {"IDeckLinkVideoFrameMetadataExtensions", IID_IDeckLinkVideoFrameMetadataExtensions,
         "E232A5B7-4DB4-44C9-9152-F47C12E5F051"},
        {"IDeckLinkInputCallback", IID_IDeckLinkInputCallback, "C6FCE4C9-C4E4-4047-82FB-5D238232A902"},
        {"CDeckLinkIterator", CLSID_CDeckLinkIterator, "BA6C6F44-6DA5-4DCE-94AA-EE2D1372A676"},
        {"IUnknown", IID_IUnknown, "00000000-0000-0000-C000-000000000046"},
    };
    for (const auto &row : ids) EXPECT_EQ(text(row.id), row.expected) << row.name;
}

// Compares every pair with i < j, making n(n−1)/2 checks, for example 45 for 10 IDs; a failure
// reports the two indices.
TEST(SdkIds, AreDistinct) {
    const IID all[] = {
#define VL_X(name, ...) IID_##name,
        VL_SDK_INTERFACES(VL_X)
#undef VL_X
            CLSID_CDeckLinkIterator};
    for (std::size_t i = 0; i < std::size(all); ++i)
        for (std::size_t j = i + 1; j < std::size(all); ++j) EXPECT_NE(all[i], all[j]) << i << " and " << j;
}
