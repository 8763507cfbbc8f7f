/*
 * Declares the card SDK's result codes, interface IDs, value types, constant groups and abstract
 * interfaces, so that the module and the dispatch library share one vtable layout with the driver
 * library. Each list is written once as an X-macro table and expanded where needed.
 * VL_SDK_INTERFACES is expanded twice: first into IID_<name> constants, then into a forward
 * declaration plus a DeckLinkIID<name> specialisation per row. Each constant group is expanded
 * into typed constexpr values. Interfaces declare their virtual functions in slot order, and
 * CreateDeckLinkIteratorInstance is the one function a library has to define; every device and
 * interface is reached from it.
 */
#pragma once

// Our declarations of the card SDK's COM-style interfaces, constants and
// entry point: the only way the module reaches a card.
//
// Conventions, as in the vendor's SDK:
//   - every interface derives from IUnknown; objects are reference counted
//     with AddRef/Release and other interfaces are asked for by ID with
//     QueryInterface (an answer of S_OK carries one added reference);
//   - operations answer an HRESULT, S_OK on success, and hand back their
//     results through out-parameters;
//   - strings handed out (GetDisplayName, GetName, GetString) are UTF-8,
//     allocated with malloc; the caller frees them with free().

#include <cstdint>

// ---------------------------------------------------------------------------
// Result codes, identifiers, IUnknown

typedef std::int32_t HRESULT;
// Fixed at 32 bits rather than unsigned long, whose width differs between platforms; it is what
// AddRef and Release return.
typedef std::uint32_t ULONG;

// S_OK and S_FALSE are non-negative, while every error below has its top bit set and is negative
// as a std::int32_t. A test by sign counts S_FALSE as success; a comparison with S_OK does not.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The error values exceed INT32_MAX, so they are written as unsigned literals and cast; the cast
// keeps the same bits and gives a negative value (guaranteed from C++20 on).
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// A 128-bit interface identifier, bytes in the order the textual form reads.
struct IID {
    // A plain aggregate of 16 bytes with no padding, so it can be compared byte by byte and built
    // in constant expressions by make_iid.
    std::uint8_t bytes[16];
};
// REFIID is the IID itself, not a reference, so QueryInterface takes the 16 bytes by copy and a
// temporary such as DeckLinkIID<T>::value can be passed directly.
typedef IID REFIID;

// Stops at the first differing byte; being constexpr, it lets two IDs be compared at compile time,
// for instance in a static_assert.
constexpr bool operator==(const IID &a, const IID &b) {
    for (int i = 0; i < 16; ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
    return true;
}
// Defined through operator== so the two operators can never disagree.
constexpr bool operator!=(const IID &a, const IID &b) { return !(a == b); }

// {d1-d2-d3-d4d4-d5...}: data1 (32 bits), data2, data3 (16 bits), then eight bytes.
constexpr IID make_iid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint8_t b0, std::uint8_t b1,
                       std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6,
                       std::uint8_t b7) {
    // The shifts take the most significant byte first and each static_cast keeps only the low 8
    // bits. For example, d1 = 0x12345678 gives bytes 0x12, 0x34, 0x56, 0x78, and d2 = 0x9ABC gives
    // 0x9A, 0xBC. The eight trailing bytes are copied as given, so bytes[] reads in the same order
    // as the braced text.
    return IID{{static_cast<std::uint8_t>(d1 >> 24), static_cast<std::uint8_t>(d1 >> 16),
                static_cast<std::uint8_t>(d1 >> 8), static_cast<std::uint8_t>(d1), static_cast<std::uint8_t>(d2 >> 8),
                static_cast<std::uint8_t>(d2), static_cast<std::uint8_t>(d3 >> 8), static_cast<std::uint8_t>(d3), b0,
                b1, b2, b3, b4, b5, b6, b7}};
}

// The interfaces and their IDs, written once: X(interface, d1, d2, d3, b0..b7).
// The IDs of IDeckLinkIterator, IDeckLinkOutput, IDeckLinkInput,
// IDeckLinkConfiguration, IDeckLinkProfileAttributes, IDeckLinkHDMIInputEDID,
// IDeckLinkVideoFrame, IDeckLinkVideoFrameMetadataExtensions and
// IDeckLinkInputCallback are the SDK's; the others are ours.
#define VL_SDK_INTERFACES(X)                                                                                       \
    X(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)                        \
    X(IDeckLinkIterator, 0x50FB36CD, 0x3063, 0x4B73, 0xBD, 0xBB, 0x95, 0x80, 0x87, 0xF2, 0xD8, 0xBA)               \
    X(IDeckLink, 0x6E2B3E1A, 0x0C41, 0x4F0B, 0x9A, 0x61, 0x2D, 0x7E, 0x48, 0x0B, 0x95, 0x13)                       \
    X(IDeckLinkOutput, 0xBE2D9020, 0x461E, 0x442F, 0x84, 0xB7, 0xE9, 0x49, 0xCB, 0x95, 0x3B, 0x9D)                 \
    X(IDeckLinkInput, 0xC21CDB6E, 0xF414, 0x46E4, 0xA6, 0x36, 0x80, 0xA5, 0x66, 0xE0, 0xED, 0x37)                  \
    X(IDeckLinkConfiguration, 0x912F634B, 0x2D4E, 0x40A4, 0x8A, 0xAB, 0x8D, 0x80, 0xB7, 0x3F, 0x12, 0x89)          \
    X(IDeckLinkProfileAttributes, 0x17D4BF8E, 0x4911, 0x473A, 0x80, 0xA0, 0x73, 0x1C, 0xF6, 0xFF, 0x34, 0x5B)      \
    X(IDeckLinkHDMIInputEDID, 0xABBBACBC, 0x45BC, 0x4665, 0x9D, 0x92, 0xAC, 0xE6, 0xE5, 0xA9, 0x79, 0x02)          \
    X(IDeckLinkDisplayModeIterator, 0x2C1E6B7D, 0x5F3A, 0x4E21, 0xB4, 0x0E, 0x7A, 0x19, 0xC3, 0x58, 0x66, 0xD1)    \
    X(IDeckLinkDisplayMode, 0x8B4C0F52, 0x91D7, 0x4A3E, 0x8F, 0x25, 0x1E, 0x6D, 0x3A, 0x70, 0xB9, 0x44)            \
    X(IDeckLinkVideoFrame, 0x3F716FE0, 0xF023, 0x4111, 0xBE, 0x5D, 0xEF, 0x44, 0x14, 0xC0, 0x5B, 0x17)             \
    X(IDeckLinkMutableVideoFrame, 0x5A0E9D13, 0x7C2B, 0x4D88, 0x93, 0x61, 0x0F, 0xA2, 0xB5, 0x4C, 0x1E, 0x87)      \
    X(IDeckLinkVideoInputFrame, 0xD4F7A261, 0x3B90, 0x4C6E, 0xA1, 0x58, 0x6B, 0x2E, 0x0D, 0x93, 0x7F, 0xC5)        \
    X(IDeckLinkVideoFrameMetadataExtensions, 0xE232A5B7, 0x4DB4, 0x44C9, 0x91, 0x52, 0xF4, 0x7C, 0x12, 0xE5, 0xF0, \
      0x51)                                                                                                        \
    X(IDeckLinkVideoFrameAncillary, 0x7E93B4C8, 0x2A61, 0x4F05, 0xB7, 0x3C, 0x58, 0xD0, 0x21, 0x9E, 0x6A, 0x0B)    \
    X(IDeckLinkTimecode, 0x1B6E3C95, 0xE847, 0x4B12, 0x8C, 0x9A, 0x33, 0x5F, 0x71, 0x0D, 0xA8, 0x26)               \
    X(IDeckLinkAudioInputPacket, 0x96C2D0F8, 0x4E35, 0x4A7B, 0x9E, 0x14, 0xC7, 0x60, 0x2B, 0x8F, 0x53, 0xE9)       \
    X(IDeckLinkInputCallback, 0xC6FCE4C9, 0xC4E4, 0x4047, 0x82, 0xFB, 0x5D, 0x23, 0x82, 0x32, 0xA9, 0x02)

// inline constexpr gives each IID_<name> a single definition shared by every translation unit that
// includes the header.
#define VL_X(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    inline constexpr IID IID_##name = make_iid(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7);
// One constant per table row, eighteen in all, from IID_IUnknown to IID_IDeckLinkInputCallback.
VL_SDK_INTERFACES(VL_X)
#undef VL_X

// The ID of each interface type, for typed QueryInterface helpers:
// DeckLinkIID<IDeckLinkOutput>::value.
template <class Interface>
struct DeckLinkIID;
// The second expansion forward-declares each interface, so a specialisation can name it before the
// class is defined. The variadic parameters drop the ID bytes. Because it refers to IID_##name, it
// has to come after the first expansion.
#define VL_X(name, ...)                          \
    class name;                                  \
    template <>                                  \
    struct DeckLinkIID<name> {                   \
        static constexpr IID value = IID_##name; \
    };
// Only table rows get a specialisation. The primary template is declared but never defined, so
// asking for the ID of an interface outside the table fails to compile.
VL_SDK_INTERFACES(VL_X)
#undef VL_X

// The SDK's iterator class (used for COM instance creation on Windows).
inline constexpr IID CLSID_CDeckLinkIterator =
    make_iid(0xBA6C6F44, 0x6DA5, 0x4DCE, 0x94, 0xAA, 0xEE, 0x2D, 0x13, 0x72, 0xA6, 0x76);

// Its destructor is protected and non-virtual, so it adds no vtable slot: QueryInterface, AddRef
// and Release are the first three slots of every interface. A delete through an IUnknown pointer
// does not compile.
class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects are destroyed by their last Release, never through IUnknown.
    ~IUnknown() = default;
};

// ---------------------------------------------------------------------------
// Value types and constants

typedef std::uint32_t BMDDisplayMode;
typedef std::uint32_t BMDPixelFormat;
typedef std::int64_t BMDTimeValue;
typedef std::int64_t BMDTimeScale;
// The flag, event and connection types are bit sets whose constants below are single bits combined
// with |. The format, mode, ID and colourspace types hold single four-character codes that are
// compared, not combined.
typedef std::uint32_t BMDFrameFlags;
typedef std::uint32_t BMDVideoInputFlags;
typedef std::uint32_t BMDVideoOutputFlags;
typedef std::uint32_t BMDVideoInputFormatChangedEvents;
typedef std::uint32_t BMDDetectedVideoInputFormatFlags;
typedef std::uint32_t BMDVideoConnection;
typedef std::uint32_t BMDSupportedVideoModeFlags;
typedef std::uint32_t BMDVideoOutputConversionMode;
typedef std::uint32_t BMDDeckLinkConfigurationID;
typedef std::uint32_t BMDDeckLinkAttributeID;
typedef std::uint32_t BMDDeckLinkHDMIInputEDIDID;
typedef std::uint32_t BMDDeckLinkFrameMetadataID;
typedef std::int64_t BMDDynamicRange;
typedef std::uint32_t BMDColorspace;
typedef std::uint32_t BMDTimecodeFormat;
typedef std::uint32_t BMDTimecodeFlags;
typedef std::uint32_t BMDTimecodeBCD;

// A four-character code, first character in the most significant byte.
constexpr std::uint32_t bmd_fourcc(const char (&code)[5]) {
    // The parameter is a reference to exactly five chars (four plus the terminator), so a literal
    // of any other length fails to compile. Each char goes through unsigned char first, so a byte
    // above 0x7F is not sign-extended into the higher bytes. For example, "ABCD" gives 0x41424344.
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Display modes: bmdMode<member> for every row of the catalogue.
#define VL_DISPLAY_MODE(member, code, width, height, time_scale, frame_duration, name, scan) \
    constexpr BMDDisplayMode bmdMode##member = bmd_fourcc(code);
#include "core/display_modes.def"
// Kept out of the catalogue. A catalogue row with the member name Unknown would make this line a
// redefinition and fail to compile.
constexpr BMDDisplayMode bmdModeUnknown = bmd_fourcc("iunk");

// Constant groups, each written once as X(name, value); the constants and the
// virtual card's Python names derive from them.
#define VL_SDK_PIXEL_FORMATS(X)                 \
    X(bmdFormat8BitYUV, bmd_fourcc("2vuy"))     \
    X(bmdFormat10BitYUV, bmd_fourcc("v210"))    \
    X(bmdFormat8BitBGRA, bmd_fourcc("BGRA"))    \
    X(bmdFormat10BitRGB, bmd_fourcc("r210"))    \
    X(bmdFormat10BitRGBXLE, bmd_fourcc("R10l")) \
    X(bmdFormat12BitRGB, bmd_fourcc("R12B"))    \
    X(bmdFormat12BitRGBLE, bmd_fourcc("R12L"))

// The top flag needs the unsigned literal 1u << 31, because shifting a signed 1 into the sign bit
// would overflow int. The default is zero and adds nothing to a set.
#define VL_SDK_FRAME_FLAGS(X)               \
    X(bmdFrameFlagDefault, 0u)              \
    X(bmdFrameFlagFlipVertical, 1u << 0)    \
    X(bmdFrameContainsHDRMetadata, 1u << 1) \
    X(bmdFrameHasNoInputSource, 1u << 31)

// Colour model, 3D and bit depth sit in separate bits, so one value carries several at once. For
// example, bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput10BitDepth = 0x11.
#define VL_SDK_DETECTED_FORMAT_FLAGS(X)           \
    X(bmdDetectedVideoInputYCbCr422, 1u << 0)     \
    X(bmdDetectedVideoInputRGB444, 1u << 1)       \
    X(bmdDetectedVideoInputDualStream3D, 1u << 2) \
    X(bmdDetectedVideoInput12BitDepth, 1u << 3)   \
    X(bmdDetectedVideoInput10BitDepth, 1u << 4)   \
    X(bmdDetectedVideoInput8BitDepth, 1u << 5)

// One bit per event, so a change of display mode and colourspace together arrives as 0x5.
#define VL_SDK_FORMAT_CHANGED_EVENTS(X)            \
    X(bmdVideoInputDisplayModeChanged, 1u << 0)    \
    X(bmdVideoInputFieldDominanceChanged, 1u << 1) \
    X(bmdVideoInputColorspaceChanged, 1u << 2)

// The default sets no bit, so format detection is enabled only by passing
// bmdVideoInputEnableFormatDetection.
#define VL_SDK_VIDEO_INPUT_FLAGS(X) \
    X(bmdVideoInputFlagDefault, 0u) \
    X(bmdVideoInputEnableFormatDetection, 1u << 0)

#define VL_SDK_VIDEO_OUTPUT_FLAGS(X) X(bmdVideoOutputFlagDefault, 0u)

// Each connection is its own bit, so a set of connections is their |, e.g. SDI | HDMI = 0x3.
// Unspecified is zero, the empty set.
#define VL_SDK_VIDEO_CONNECTIONS(X)          \
    X(bmdVideoConnectionUnspecified, 0u)     \
    X(bmdVideoConnectionSDI, 1u << 0)        \
    X(bmdVideoConnectionHDMI, 1u << 1)       \
    X(bmdVideoConnectionOpticalSDI, 1u << 2) \
    X(bmdVideoConnectionComponent, 1u << 3)  \
    X(bmdVideoConnectionComposite, 1u << 4)  \
    X(bmdVideoConnectionSVideo, 1u << 5)

// Single-entry groups are still written as tables, so they expand the same way as the larger ones.
#define VL_SDK_SUPPORTED_MODE_FLAGS(X) X(bmdSupportedVideoModeDefault, 0u)

#define VL_SDK_OUTPUT_CONVERSIONS(X) X(bmdNoVideoOutputConversion, bmd_fourcc("none"))

// The shifts are done in std::int64_t to match BMDDynamicRange. SDR is zero and the two HDR kinds
// are separate bits, e.g. PQ | HLG = 0x60000000.
#define VL_SDK_DYNAMIC_RANGES(X)                         \
    X(bmdDynamicRangeSDR, 0)                             \
    X(bmdDynamicRangeHDRStaticPQ, std::int64_t(1) << 29) \
    X(bmdDynamicRangeHDRStaticHLG, std::int64_t(1) << 30)

#define VL_SDK_CONFIGURATION_IDS(X)                           \
    X(bmdDeckLinkConfig444SDIVideoOutput, bmd_fourcc("444o")) \
    X(bmdDeckLinkConfigVideoInputConnection, bmd_fourcc("vicn"))

// The input-connections attribute and the input-connection configuration item use the same
// four-character code. They are constants of different types, passed to different interfaces, so
// the shared value does not clash.
#define VL_SDK_ATTRIBUTE_IDS(X)                             \
    X(BMDDeckLinkVideoInputConnections, bmd_fourcc("vicn")) \
    X(BMDDeckLinkVideoOutputConnections, bmd_fourcc("vocn"))

// Passed to IDeckLinkHDMIInputEDID's SetInt and GetInt, whose value is a std::int64_t and so holds
// a BMDDynamicRange without narrowing.
#define VL_SDK_HDMI_EDID_IDS(X) X(bmdDeckLinkHDMIInputEDIDDynamicRange, bmd_fourcc("HIDy"))

// Frame metadata items: the two integers first, then the ten numbers.
#define VL_SDK_METADATA_INT_IDS(X)                            \
    X(bmdDeckLinkFrameMetadataColorspace, bmd_fourcc("cspc")) \
    X(bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc, bmd_fourcc("eotf"))

// The integer and float metadata groups share BMDDeckLinkFrameMetadataID. Only which table an ID
// sits in tells whether it suits GetInt or GetFloat; the type lets either accessor take any of
// them.
#define VL_SDK_METADATA_FLOAT_IDS(X)                                               \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX, bmd_fourcc("hdrx"))         \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY, bmd_fourcc("hdry"))         \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX, bmd_fourcc("hdgx"))       \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY, bmd_fourcc("hdgy"))       \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX, bmd_fourcc("hdbx"))        \
    X(bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY, bmd_fourcc("hdby"))        \
    X(bmdDeckLinkFrameMetadataHDRWhitePointX, bmd_fourcc("hdwx"))                  \
    X(bmdDeckLinkFrameMetadataHDRWhitePointY, bmd_fourcc("hdwy"))                  \
    X(bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance, bmd_fourcc("hdml")) \
    X(bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance, bmd_fourcc("hmil")) \
    X(bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel, bmd_fourcc("mcll"))     \
    X(bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel, bmd_fourcc("fall"))

#define VL_SDK_COLORSPACES(X)                  \
    X(bmdColorspaceRec601, bmd_fourcc("r601")) \
    X(bmdColorspaceRec709, bmd_fourcc("r709")) \
    X(bmdColorspaceRec2020, bmd_fourcc("2020"))

// Timecode formats are single codes that select one timecode. They are not bits and are not
// combined.
#define VL_SDK_TIMECODE_FORMATS(X)                       \
    X(bmdTimecodeRP188VITC1, bmd_fourcc("rpv1"))         \
    X(bmdTimecodeRP188VITC2, bmd_fourcc("rp12"))         \
    X(bmdTimecodeRP188LTC, bmd_fourcc("rplt"))           \
    X(bmdTimecodeRP188HighFrameRate, bmd_fourcc("rphr")) \
    X(bmdTimecodeRP188Any, bmd_fourcc("rp18"))           \
    X(bmdTimecodeVITC, bmd_fourcc("vitc"))               \
    X(bmdTimecodeVITCField2, bmd_fourcc("vit2"))         \
    X(bmdTimecodeSerial, bmd_fourcc("seri"))

// Drop-frame and field mark are separate bits, so a drop-frame timecode with the field mark set
// reports 0x3.
#define VL_SDK_TIMECODE_FLAGS(X)       \
    X(bmdTimecodeFlagDefault, 0u)      \
    X(bmdTimecodeIsDropFrame, 1u << 0) \
    X(bmdTimecodeFieldMark, 1u << 1)

// Each group gets its own typed constants. The two metadata groups are expanded under one VL_X
// because both use BMDDeckLinkFrameMetadataID.
#define VL_X(name, value) constexpr BMDPixelFormat name = value;
VL_SDK_PIXEL_FORMATS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDFrameFlags name = value;
VL_SDK_FRAME_FLAGS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDDetectedVideoInputFormatFlags name = value;
VL_SDK_DETECTED_FORMAT_FLAGS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDVideoInputFormatChangedEvents name = value;
VL_SDK_FORMAT_CHANGED_EVENTS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDVideoInputFlags name = value;
VL_SDK_VIDEO_INPUT_FLAGS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDVideoOutputFlags name = value;
VL_SDK_VIDEO_OUTPUT_FLAGS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDVideoConnection name = value;
VL_SDK_VIDEO_CONNECTIONS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDSupportedVideoModeFlags name = value;
VL_SDK_SUPPORTED_MODE_FLAGS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDVideoOutputConversionMode name = value;
VL_SDK_OUTPUT_CONVERSIONS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDDynamicRange name = value;
VL_SDK_DYNAMIC_RANGES(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDDeckLinkConfigurationID name = value;
VL_SDK_CONFIGURATION_IDS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDDeckLinkAttributeID name = value;
VL_SDK_ATTRIBUTE_IDS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDDeckLinkHDMIInputEDIDID name = value;
VL_SDK_HDMI_EDID_IDS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDDeckLinkFrameMetadataID name = value;
VL_SDK_METADATA_INT_IDS(VL_X)
VL_SDK_METADATA_FLOAT_IDS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDColorspace name = value;
VL_SDK_COLORSPACES(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDTimecodeFormat name = value;
VL_SDK_TIMECODE_FORMATS(VL_X)
#undef VL_X
#define VL_X(name, value) constexpr BMDTimecodeFlags name = value;
VL_SDK_TIMECODE_FLAGS(VL_X)
#undef VL_X

// ---------------------------------------------------------------------------
// Interfaces. Each keeps its operations in the order written here (the
// order of its slots); the protected virtual destructor comes last.

class IDeckLinkOutput;
class IDeckLinkInput;
class IDeckLinkDisplayMode;
class IDeckLinkTimecode;

class IDeckLinkDisplayMode : public IUnknown {
public:
    virtual HRESULT GetName(const char **name) = 0;
    // Answers the mode as a catalogue code, the same BMDDisplayMode that EnableVideoInput and
    // EnableVideoOutput take. Width and height come back directly as long, with no HRESULT.
    virtual BMDDisplayMode GetDisplayMode() = 0;
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    virtual HRESULT GetFrameRate(BMDTimeValue *frameDuration, BMDTimeScale *timeScale) = 0;

protected:
    // Virtual and last, as the order rule requires. A method inserted between existing ones moves
    // every later slot, so the caller and the driver must be built from the same header.
    virtual ~IDeckLinkDisplayMode() {}
};

class IDeckLinkDisplayModeIterator : public IUnknown {
public:
    // S_OK with the next mode; anything else at the end.
    virtual HRESULT Next(IDeckLinkDisplayMode **mode) = 0;

protected:
    virtual ~IDeckLinkDisplayModeIterator() {}
};

class IDeckLinkTimecode : public IUnknown {
public:
    virtual BMDTimecodeBCD GetBCD() = 0;
    virtual HRESULT GetComponents(std::uint8_t *hours, std::uint8_t *minutes, std::uint8_t *seconds,
                                  std::uint8_t *frames) = 0;
    // The answer is a bit set of the timecode flags, e.g. bmdTimecodeIsDropFrame alone gives 0x1.
    virtual BMDTimecodeFlags GetFlags() = 0;

protected:
    virtual ~IDeckLinkTimecode() {}
};

class IDeckLinkVideoFrameAncillary : public IUnknown {
protected:
    // Declares no operations of its own: a holder can only query it, add references to it or
    // release it.
    virtual ~IDeckLinkVideoFrameAncillary() {}
};

class IDeckLinkAudioInputPacket : public IUnknown {
public:
    virtual long GetSampleFrameCount() = 0;
    // Hands back a pointer through buffer rather than copying into caller memory, so the caller
    // allocates nothing. GetSampleFrameCount gives the number of sample frames the packet holds.
    virtual HRESULT GetBytes(void **buffer) = 0;

protected:
    virtual ~IDeckLinkAudioInputPacket() {}
};

class IDeckLinkVideoFrame : public IUnknown {
public:
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    // Rows lie GetRowBytes apart, so row y starts at buffer + y * rowBytes. With 5120 row bytes
    // and a height of 1080, GetBytes covers 5120 * 1080 = 5529600 bytes.
    virtual long GetRowBytes() = 0;
    virtual BMDPixelFormat GetPixelFormat() = 0;
    virtual BMDFrameFlags GetFlags() = 0;
    // The frame's row bytes x height bytes.
    virtual HRESULT GetBytes(void **buffer) = 0;
    virtual HRESULT GetTimecode(BMDTimecodeFormat format, IDeckLinkTimecode **timecode) = 0;
    virtual HRESULT GetAncillaryData(IDeckLinkVideoFrameAncillary **ancillary) = 0;

protected:
    virtual ~IDeckLinkVideoFrame() {}
};

// Its slots follow every slot of IDeckLinkVideoFrame, the destructor included, so a mutable frame
// can be passed wherever a frame is expected, as in DisplayVideoFrameSync.
class IDeckLinkMutableVideoFrame : public IDeckLinkVideoFrame {
public:
    virtual HRESULT SetFlags(BMDFrameFlags flags) = 0;

protected:
    virtual ~IDeckLinkMutableVideoFrame() {}
};

class IDeckLinkVideoInputFrame : public IDeckLinkVideoFrame {
public:
    // The caller supplies the time scale by value, and the frame's time and duration are written
    // through the two pointers.
    virtual HRESULT GetStreamTime(BMDTimeValue *frameTime, BMDTimeValue *frameDuration, BMDTimeScale timeScale) = 0;

protected:
    virtual ~IDeckLinkVideoInputFrame() {}
};

class IDeckLinkVideoFrameMetadataExtensions : public IUnknown {
public:
    virtual HRESULT GetInt(BMDDeckLinkFrameMetadataID id, std::int64_t *value) = 0;
    virtual HRESULT GetFloat(BMDDeckLinkFrameMetadataID id, double *value) = 0;
    virtual HRESULT GetFlag(BMDDeckLinkFrameMetadataID id, bool *value) = 0;
    virtual HRESULT GetString(BMDDeckLinkFrameMetadataID id, const char **value) = 0;
    // On entry *bufferSize is the size of buffer; on return the size of the item.
    virtual HRESULT GetBytes(BMDDeckLinkFrameMetadataID id, void *buffer, std::uint32_t *bufferSize) = 0;

protected:
    virtual ~IDeckLinkVideoFrameMetadataExtensions() {}
};

// Implemented on the module's side and registered with IDeckLinkInput::SetCallback, so the driver
// is the caller here. Per the comments on IDeckLinkInput, calls may arrive from when streams start
// until StopStreams, PauseStreams or a replacing SetCallback returns.
class IDeckLinkInputCallback : public IUnknown {
public:
    virtual HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents events,
                                            IDeckLinkDisplayMode *newDisplayMode,
                                            BMDDetectedVideoInputFormatFlags detectedSignalFlags) = 0;
    virtual HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *videoFrame,
                                           IDeckLinkAudioInputPacket *audioPacket) = 0;

protected:
    virtual ~IDeckLinkInputCallback() {}
};

class IDeckLinkOutput : public IUnknown {
public:
    // The HRESULT says whether the question was answered; the answer itself comes back in
    // *supported, and the mode the card would use in *actualMode.
    virtual HRESULT DoesSupportVideoMode(BMDVideoConnection connection, BMDDisplayMode requestedMode,
                                         BMDPixelFormat requestedPixelFormat,
                                         BMDVideoOutputConversionMode conversionMode, BMDSupportedVideoModeFlags flags,
                                         BMDDisplayMode *actualMode, bool *supported) = 0;
    virtual HRESULT GetDisplayMode(BMDDisplayMode displayMode, IDeckLinkDisplayMode **resultDisplayMode) = 0;
    virtual HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator **iterator) = 0;
    virtual HRESULT EnableVideoOutput(BMDDisplayMode displayMode, BMDVideoOutputFlags flags) = 0;
    virtual HRESULT DisableVideoOutput() = 0;
    // Dimensions go in as std::int32_t, although frames report theirs as long. The frame comes
    // back mutable, so its flags can be set with SetFlags before it is shown.
    virtual HRESULT CreateVideoFrame(std::int32_t width, std::int32_t height, std::int32_t rowBytes,
                                     BMDPixelFormat pixelFormat, BMDFrameFlags flags,
                                     IDeckLinkMutableVideoFrame **outFrame) = 0;
    // Shows the frame and returns once it is on the output.
    virtual HRESULT DisplayVideoFrameSync(IDeckLinkVideoFrame *theFrame) = 0;

protected:
    virtual ~IDeckLinkOutput() {}
};

class IDeckLinkInput : public IUnknown {
public:
    // Registers the callback (nullptr unregisters). Once this returns, a
    // callback that was replaced is not running and will not be called.
    virtual HRESULT SetCallback(IDeckLinkInputCallback *theCallback) = 0;
    virtual HRESULT EnableVideoInput(BMDDisplayMode displayMode, BMDPixelFormat pixelFormat,
                                     BMDVideoInputFlags flags) = 0;
    virtual HRESULT DisableVideoInput() = 0;
    // StopStreams and PauseStreams promise, once they return, that no callback runs. After either,
    // the registered callback can be released or replaced without a call still running in it.
    virtual HRESULT StartStreams() = 0;
    // Once this returns, no callback is running or will run until the next start.
    virtual HRESULT StopStreams() = 0;
    // Once this returns, no callback is running or will run until the next start.
    virtual HRESULT PauseStreams() = 0;
    virtual HRESULT FlushStreams() = 0;
    virtual HRESULT GetDisplayMode(BMDDisplayMode displayMode, IDeckLinkDisplayMode **resultDisplayMode) = 0;
    virtual HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator **iterator) = 0;

protected:
    virtual ~IDeckLinkInput() {}
};

class IDeckLinkConfiguration : public IUnknown {
public:
    // Flags and integers share one ID type, so any configuration ID can be handed to either pair.
    // A connection set, being bits up to 1u << 5, fits the std::int64_t of SetInt.
    virtual HRESULT SetFlag(BMDDeckLinkConfigurationID cfgID, bool value) = 0;
    virtual HRESULT GetFlag(BMDDeckLinkConfigurationID cfgID, bool *value) = 0;
    virtual HRESULT SetInt(BMDDeckLinkConfigurationID cfgID, std::int64_t value) = 0;
    virtual HRESULT GetInt(BMDDeckLinkConfigurationID cfgID, std::int64_t *value) = 0;

protected:
    virtual ~IDeckLinkConfiguration() {}
};

class IDeckLinkProfileAttributes : public IUnknown {
public:
    // Offers only a getter: attributes are read through this interface, never set.
    virtual HRESULT GetInt(BMDDeckLinkAttributeID cfgID, std::int64_t *value) = 0;

protected:
    virtual ~IDeckLinkProfileAttributes() {}
};

class IDeckLinkHDMIInputEDID : public IUnknown {
public:
    virtual HRESULT SetInt(BMDDeckLinkHDMIInputEDIDID cfgID, std::int64_t value) = 0;
    virtual HRESULT GetInt(BMDDeckLinkHDMIInputEDIDID cfgID, std::int64_t *value) = 0;
    virtual HRESULT WriteToEDID() = 0;

protected:
    virtual ~IDeckLinkHDMIInputEDID() {}
};

class IDeckLink : public IUnknown {
public:
    // IDeckLink itself declares only the two name getters. Output, input, configuration and the
    // other interfaces come from QueryInterface with their IDs, e.g.
    // DeckLinkIID<IDeckLinkOutput>::value.
    virtual HRESULT GetModelName(const char **modelName) = 0;
    virtual HRESULT GetDisplayName(const char **displayName) = 0;

protected:
    virtual ~IDeckLink() {}
};

class IDeckLinkIterator : public IUnknown {
public:
    // S_OK with the next device; anything else at the end.
    virtual HRESULT Next(IDeckLink **deckLinkInstance) = 0;

protected:
    virtual ~IDeckLinkIterator() {}
};

// The entry point: a new device iterator (one reference), or null when no
// driver is installed.
extern "C" IDeckLinkIterator *CreateDeckLinkIteratorInstance(void);
