#pragma once

// The card SDK, as the module sees it: the one header through which the
// module's sources reach it, and the only one that differs between the two
// builds.
//
//   - The plain build compiles against our own declarations
//     (platform/sdk/include/decklink_api.h) and drives the virtual card.
//   - A build with the vendor's SDK (the CMake option VIDLANE_DECKLINK_SDK,
//     which defines VIDLANE_VENDOR_SDK) compiles against the vendor's
//     DeckLinkAPI.h and drives the vendor's driver.
//
// The module names, of the SDK, only what the lists below hold; each name is
// checked here to be declared by the header, so that a header that lacks one
// stops the build at that name in this file. What the header's names are
// taken to be, and the helpers below, are the places to look first when the
// vendor's header does not compile with the module.
//
// Everything else of the SDK that the module uses comes through these
// helpers: the ID of an interface (sdk_iid), comparing IDs (same_iid), the
// strings the SDK hands out (read_sdk_string) and the entry point that makes
// a device iterator (create_sdk_device_iterator).

#if defined(VIDLANE_VENDOR_SDK)
#include <DeckLinkAPI.h>
#else
#include "decklink_api.h"
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

// The interfaces the module names: those it calls, those it implements, and
// those that only appear in the signatures of what it implements.
#define VL_SDK_USED_INTERFACES(X)            \
    X(IUnknown)                              \
    X(IDeckLinkIterator)                     \
    X(IDeckLink)                             \
    X(IDeckLinkOutput)                       \
    X(IDeckLinkInput)                        \
    X(IDeckLinkConfiguration)                \
    X(IDeckLinkProfileAttributes)            \
    X(IDeckLinkHDMIInputEDID)                \
    X(IDeckLinkDisplayModeIterator)          \
    X(IDeckLinkDisplayMode)                  \
    X(IDeckLinkVideoFrame)                   \
    X(IDeckLinkMutableVideoFrame)            \
    X(IDeckLinkVideoInputFrame)              \
    X(IDeckLinkVideoFrameMetadataExtensions) \
    X(IDeckLinkInputCallback)                \
    X(IDeckLinkTimecode)                     \
    X(IDeckLinkVideoFrameAncillary)          \
    X(IDeckLinkAudioInputPacket)

// The interfaces the module asks for by ID or answers for: the ID is the
// header's constant IID_<interface>. (IUnknown's is the COM one, below.)
#define VL_SDK_INTERFACE_IDS(X)              \
    X(IDeckLinkOutput)                       \
    X(IDeckLinkInput)                        \
    X(IDeckLinkConfiguration)                \
    X(IDeckLinkProfileAttributes)            \
    X(IDeckLinkHDMIInputEDID)                \
    X(IDeckLinkVideoFrame)                   \
    X(IDeckLinkVideoFrameMetadataExtensions) \
    X(IDeckLinkInputCallback)

// The operations the module calls or implements, by interface (the argument
// lists are the SDK's). X(interface, operation)
#define VL_SDK_OPERATIONS(X)                            \
    X(IUnknown, QueryInterface)                         \
    X(IUnknown, AddRef)                                 \
    X(IUnknown, Release)                                \
    X(IDeckLinkIterator, Next)                          \
    X(IDeckLink, GetDisplayName)                        \
    X(IDeckLinkOutput, DoesSupportVideoMode)            \
    X(IDeckLinkOutput, GetDisplayMode)                  \
    X(IDeckLinkOutput, GetDisplayModeIterator)          \
    X(IDeckLinkOutput, EnableVideoOutput)               \
    X(IDeckLinkOutput, DisableVideoOutput)              \
    X(IDeckLinkOutput, CreateVideoFrame)                \
    X(IDeckLinkOutput, DisplayVideoFrameSync)           \
    X(IDeckLinkInput, SetCallback)                      \
    X(IDeckLinkInput, EnableVideoInput)                 \
    X(IDeckLinkInput, DisableVideoInput)                \
    X(IDeckLinkInput, StartStreams)                     \
    X(IDeckLinkInput, StopStreams)                      \
    X(IDeckLinkInput, PauseStreams)                     \
    X(IDeckLinkInput, FlushStreams)                     \
    X(IDeckLinkInput, GetDisplayMode)                   \
    X(IDeckLinkInput, GetDisplayModeIterator)           \
    X(IDeckLinkConfiguration, SetFlag)                  \
    X(IDeckLinkConfiguration, GetFlag)                  \
    X(IDeckLinkConfiguration, SetInt)                   \
    X(IDeckLinkConfiguration, GetInt)                   \
    X(IDeckLinkProfileAttributes, GetInt)               \
    X(IDeckLinkHDMIInputEDID, SetInt)                   \
    X(IDeckLinkHDMIInputEDID, WriteToEDID)              \
    X(IDeckLinkDisplayModeIterator, Next)               \
    X(IDeckLinkDisplayMode, GetDisplayMode)             \
    X(IDeckLinkDisplayMode, GetWidth)                   \
    X(IDeckLinkDisplayMode, GetHeight)                  \
    X(IDeckLinkDisplayMode, GetFrameRate)               \
    X(IDeckLinkDisplayMode, GetName)                    \
    X(IDeckLinkMutableVideoFrame, GetBytes)             \
    X(IDeckLinkVideoFrame, GetWidth)                    \
    X(IDeckLinkVideoFrame, GetHeight)                   \
    X(IDeckLinkVideoFrame, GetRowBytes)                 \
    X(IDeckLinkVideoFrame, GetPixelFormat)              \
    X(IDeckLinkVideoFrame, GetFlags)                    \
    X(IDeckLinkVideoFrame, GetBytes)                    \
    X(IDeckLinkVideoFrame, GetTimecode)                 \
    X(IDeckLinkVideoFrame, GetAncillaryData)            \
    X(IDeckLinkVideoFrameMetadataExtensions, GetInt)    \
    X(IDeckLinkVideoFrameMetadataExtensions, GetFloat)  \
    X(IDeckLinkVideoFrameMetadataExtensions, GetFlag)   \
    X(IDeckLinkVideoFrameMetadataExtensions, GetString) \
    X(IDeckLinkVideoFrameMetadataExtensions, GetBytes)  \
    X(IDeckLinkInputCallback, VideoInputFormatChanged)  \
    X(IDeckLinkInputCallback, VideoInputFrameArrived)   \
    X(IDeckLinkVideoInputFrame, GetFlags)               \
    X(IDeckLinkVideoInputFrame, GetWidth)               \
    X(IDeckLinkVideoInputFrame, GetHeight)              \
    X(IDeckLinkVideoInputFrame, GetRowBytes)            \
    X(IDeckLinkVideoInputFrame, GetPixelFormat)         \
    X(IDeckLinkVideoInputFrame, GetBytes)               \
    X(IDeckLinkVideoInputFrame, GetTimecode)            \
    X(IDeckLinkTimecode, GetComponents)                 \
    X(IDeckLinkTimecode, GetFlags)

// The types the module names: COM's and the SDK's value types.
#define VL_SDK_USED_TYPES(X)            \
    X(HRESULT)                          \
    X(ULONG)                            \
    X(REFIID)                           \
    X(BMDDisplayMode)                   \
    X(BMDPixelFormat)                   \
    X(BMDTimeValue)                     \
    X(BMDTimeScale)                     \
    X(BMDFrameFlags)                    \
    X(BMDVideoInputFormatChangedEvents) \
    X(BMDDetectedVideoInputFormatFlags) \
    X(BMDDeckLinkAttributeID)           \
    X(BMDDeckLinkFrameMetadataID)       \
    X(BMDColorspace)                    \
    X(BMDTimecodeFormat)

// The constants the module names: result codes, then the SDK's.
#define VL_SDK_USED_CONSTANTS(X)                                \
    X(S_OK)                                                     \
    X(E_POINTER)                                                \
    X(E_NOINTERFACE)                                            \
    X(E_INVALIDARG)                                             \
    X(bmdModeHD1080p2997)                                       \
    X(bmdFormat10BitRGB)                                        \
    X(bmdFormat12BitRGB)                                        \
    X(bmdFrameFlagDefault)                                      \
    X(bmdFrameContainsHDRMetadata)                              \
    X(bmdFrameHasNoInputSource)                                 \
    X(bmdVideoOutputFlagDefault)                                \
    X(bmdVideoInputEnableFormatDetection)                       \
    X(bmdDetectedVideoInputRGB444)                              \
    X(bmdDetectedVideoInput8BitDepth)                           \
    X(bmdDetectedVideoInput12BitDepth)                          \
    X(bmdVideoConnectionUnspecified)                            \
    X(bmdNoVideoOutputConversion)                               \
    X(bmdSupportedVideoModeDefault)                             \
    X(bmdDynamicRangeHDRStaticPQ)                               \
    X(bmdDynamicRangeHDRStaticHLG)                              \
    X(bmdDeckLinkConfig444SDIVideoOutput)                       \
    X(bmdDeckLinkConfigVideoInputConnection)                    \
    X(BMDDeckLinkVideoInputConnections)                         \
    X(BMDDeckLinkVideoOutputConnections)                        \
    X(bmdDeckLinkHDMIInputEDIDDynamicRange)                     \
    X(bmdDeckLinkFrameMetadataColorspace)                       \
    X(bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc)    \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX)          \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY)          \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX)        \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY)        \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX)         \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY)         \
    X(bmdDeckLinkFrameMetadataHDRWhitePointX)                   \
    X(bmdDeckLinkFrameMetadataHDRWhitePointY)                   \
    X(bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance)  \
    X(bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance)  \
    X(bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel)      \
    X(bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel) \
    X(bmdColorspaceRec601)                                      \
    X(bmdColorspaceRec709)                                      \
    X(bmdColorspaceRec2020)                                     \
    X(bmdTimecodeRP188Any)                                      \
    X(bmdTimecodeIsDropFrame)

// The entry point: a new device iterator, or null without a driver.
#define VL_SDK_USED_FUNCTIONS(X) X(CreateDeckLinkIteratorInstance)

// Each name is declared by the header (the operations are checked where
// they are called).
#define VL_X(name) static_assert(std::is_class_v<name>, "the card SDK's header declares the interface " #name);
VL_SDK_USED_INTERFACES(VL_X)
#undef VL_X
#define VL_X(name) static_assert(sizeof(name) > 0, "the card SDK's header declares " #name);
VL_SDK_USED_TYPES(VL_X)
VL_SDK_USED_CONSTANTS(VL_X)
#undef VL_X
static_assert(std::is_function_v<decltype(CreateDeckLinkIteratorInstance)>,
              "the card SDK's header declares CreateDeckLinkIteratorInstance");

namespace DeckLink {

// --- interface IDs ---------------------------------------------------------------

// An interface ID is 16 bytes, held by value, compared byte for byte.
static_assert(sizeof(REFIID) == 16 && std::is_trivially_copyable_v<REFIID>,
              "an interface ID of the card SDK is 16 bytes held by value");

inline bool same_iid(const REFIID &a, const REFIID &b) { return std::memcmp(&a, &b, sizeof(REFIID)) == 0; }

// The ID of Interface: sdk_iid<IDeckLinkOutput>().
template <class Interface>
struct SdkInterfaceId;
#define VL_X(name)                                   \
    template <>                                      \
    struct SdkInterfaceId<::name> {                  \
        static REFIID value() { return IID_##name; } \
    };
VL_SDK_INTERFACE_IDS(VL_X)
#undef VL_X

// IUnknown's is COM's {00000000-0000-0000-C000-000000000046}; its bytes read
// the same in every layout of an ID, since its first three fields are 0.
template <>
struct SdkInterfaceId<::IUnknown> {
    static REFIID value() {
        static constexpr unsigned char bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
        REFIID id;
        std::memcpy(&id, bytes, sizeof id);
        return id;
    }
};

template <class Interface>
REFIID sdk_iid() {
    return SdkInterfaceId<Interface>::value();
}

// --- strings the SDK hands out ---------------------------------------------------------

// Names and other strings (GetDisplayName, GetName, GetString) arrive as
// UTF-8 text that the caller owns and frees with free(): so do both our
// declarations and the vendor's SDK on Linux.
using SdkString = const char *;
static_assert(std::is_invocable_r_v<HRESULT, decltype(&IDeckLink::GetDisplayName), IDeckLink *, SdkString *>,
              "the card SDK hands out names as const char *");

// `get(&text)` is called once; the text is returned when the call answers
// S_OK, and the SDK's copy is freed in every case.
template <class Getter>
std::optional<std::string> read_sdk_string(Getter get) {
    SdkString text = nullptr;
    const HRESULT hr = get(&text);
    std::unique_ptr<char, decltype(&std::free)> owned(const_cast<char *>(text), &std::free);
    if (hr != S_OK || text == nullptr) return std::nullopt;
    return std::string(text);
}

// --- the entry point -----------------------------------------------------------------------

// A new device iterator (one reference), or null when no driver loads.
inline IDeckLinkIterator *create_sdk_device_iterator() { return CreateDeckLinkIteratorInstance(); }

}  // namespace DeckLink
