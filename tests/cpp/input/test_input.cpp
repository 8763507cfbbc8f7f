// DeckLinkInput against the virtual card: opening and releasing, the
// callback, format changes, frame intake, the frame hand-over and the HDMI
// input EDID.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "input_test_support.h"

using namespace DeckLink;
using namespace input_test;
using namespace std::chrono_literals;

// --- pixel formats -------------------------------------------------------------

TEST(CapturePixelFormat, RgbIsCapturedInTheCardsOwnRgbFormatsAndOthersAreRefused) {
    // YUV8, BGRA and YUV10 map to the SDK's named formats. RGB10 and RGB12 map to the
    // four-character codes r210 and R12B.
    EXPECT_EQ(capture_pixel_format(PixelFormat::YUV8), bmdFormat8BitYUV);
    EXPECT_EQ(capture_pixel_format(PixelFormat::BGRA), bmdFormat8BitBGRA);
    EXPECT_EQ(capture_pixel_format(PixelFormat::YUV10), bmdFormat10BitYUV);
    EXPECT_EQ(capture_pixel_format(PixelFormat::RGB10), bmd_fourcc("r210"));
    EXPECT_EQ(capture_pixel_format(PixelFormat::RGB12), bmd_fourcc("R12B"));
    // The card's bmdFormat10BitRGB value cast to PixelFormat is not one of the module's formats,
    // so it is refused with nullopt, as is 0.
    EXPECT_EQ(capture_pixel_format(static_cast<PixelFormat>(bmdFormat10BitRGB)), std::nullopt);
    EXPECT_EQ(capture_pixel_format(static_cast<PixelFormat>(0)), std::nullopt);
}

TEST(DetectedPixelFormat, FollowsTheColourModelAndDepthFlags) {
    const struct {
        BMDDetectedVideoInputFormatFlags flags;
        PixelFormat expected;
    } rows[] = {
        {bmdDetectedVideoInputRGB444 | bmdDetectedVideoInput10BitDepth, PixelFormat::RGB10},
        {bmdDetectedVideoInputRGB444 | bmdDetectedVideoInput12BitDepth, PixelFormat::RGB12},
        {bmdDetectedVideoInputRGB444 | bmdDetectedVideoInput8BitDepth, PixelFormat::RGB10},
        {bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput8BitDepth, PixelFormat::YUV8},
        {bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput10BitDepth, PixelFormat::YUV10},
        {bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput12BitDepth, PixelFormat::YUV10},
        {0, PixelFormat::YUV10},
    };
    // RGB at 8 bits reads as RGB10, YCbCr at 12 bits reads as YUV10, and no flags at all give
    // YUV10. Each row prints its flags in hex when it fails.
    for (const auto &row : rows) EXPECT_EQ(detected_pixel_format(row.flags), row.expected) << std::hex << row.flags;
}

// --- the callback ----------------------------------------------------------------

TEST(InputCallback, AnswersItsInterfacesAndDropsEmptyNotifications) {
    // The owner is only handed to the callback by pointer. Both notifications below carry null
    // pointers, so the callback never forwards anything to it.
    DeckLinkInput owner;  // never notified below: both notifications are empty
    // The count starts at 1 from new, and the two successful QueryInterface calls below raise it
    // to 3. That is why the three Releases return 2, 1 and 0.
    auto *callback = new DeckLinkInputCallback(&owner);
    void *out = nullptr;
    ASSERT_EQ(callback->QueryInterface(IID_IDeckLinkInputCallback, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDeckLinkInputCallback *>(callback));
    ASSERT_EQ(callback->QueryInterface(IID_IUnknown, &out), S_OK);
    // A refused interface writes nullptr into out, overwriting the pointer the previous query left
    // there.
    EXPECT_EQ(callback->QueryInterface(IID_IDeckLinkVideoFrame, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A format change with a null display mode and a frame arrival with a null frame both return
    // S_OK. The owner's detected format stays at its starting value, YUV10.
    EXPECT_EQ(callback->VideoInputFormatChanged(bmdVideoInputDisplayModeChanged, nullptr, rgb12_signal), S_OK);
    EXPECT_EQ(callback->VideoInputFrameArrived(nullptr, nullptr), S_OK);
    EXPECT_EQ(owner.get_detected_pixel_format(), PixelFormat::YUV10);
    EXPECT_EQ(callback->Release(), 2u);
    EXPECT_EQ(callback->Release(), 1u);
    EXPECT_EQ(callback->Release(), 0u);  // deleted; a leak or a second delete shows under the sanitizers
}

// --- opening and releasing --------------------------------------------------------

TEST_F(InputTest, InitializeHoldsOneOfEachInterfaceAndRegistersItsCallback) {
    // Without a connection argument, initialize holds exactly one IDeckLink, one configuration and
    // one input interface. The default device is SDI, so no EDID interface is ever created.
    ASSERT_TRUE(input->initialize(0));
    const auto counts = vc::accounting();
    for (const char *kind : {"IDeckLink", "IDeckLinkConfiguration", "IDeckLinkInput"})
        EXPECT_EQ(counts.at(kind).live, 1) << kind;
    EXPECT_EQ(counts.at("IDeckLinkHDMIInputEDID").created, 0) << "SDI: no EDID access";
    EXPECT_EQ(vc::live_objects(), 3);
    EXPECT_TRUE(vc::status(0).callback_registered);
    // No connection was given, so initialize makes no SetInt call on the configuration.
    EXPECT_TRUE(calls_of("IDeckLinkConfiguration::SetInt").empty()) << "no connection given: none set";
}

TEST_F(InputTest, CleanupStopsThenUnregistersBeforeReleasingAndReleasesEachOnce) {
    vc::set_signal(0, generated(bmdModeHD1080p2997));
    ASSERT_TRUE(input->initialize(0, InputConnection::HDMI));
    ASSERT_TRUE(input->start_capture());
    // The journal is cleared so that only cleanup's calls are listed below.
    vc::clear_journal();
    input->cleanup();
    // Cleanup stops the streams and disables the input before it unregisters the callback. After
    // that, no card object is still live.
    EXPECT_EQ(stream_calls(), (std::vector<std::string>{"StopStreams", "DisableVideoInput", "SetCallback(null)"}));
    EXPECT_EQ(vc::live_objects(), 0);
    const auto status = vc::status(0);
    EXPECT_FALSE(status.callback_registered);
    EXPECT_FALSE(status.streaming);

    vc::clear_journal();
    // A second cleanup makes no card calls. The cleanup of an object that was never initialized
    // makes none either.
    input->cleanup();
    EXPECT_TRUE(vc::journal().empty()) << "nothing left to release";
    DeckLinkInput fresh;
    fresh.cleanup();
    EXPECT_TRUE(vc::journal().empty());
}

TEST_F(InputTest, ARefusedUnregisterFallsBackToStoppedStreams) {
    vc::set_signal(0, generated(bmdModeHD1080p2997));
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture());
    DeckLinkInput::CapturedFrame frame;
    ASSERT_TRUE(input->capture_frame(frame));
    // With SetCallback made to fail, cleanup calls StopStreams again after the refused unregister.
    // The card ends up no longer streaming.
    fail("IDeckLinkInput::SetCallback", 1);
    vc::clear_journal();
    input->cleanup();
    EXPECT_EQ(stream_calls(),
              (std::vector<std::string>{"StopStreams", "DisableVideoInput", "SetCallback(null)", "StopStreams"}));
    EXPECT_FALSE(vc::status(0).streaming);
}

TEST_F(InputTest, InitializeAgainReleasesWhatItHeldOnceTheNewDeviceIsFound) {
    // Two devices are configured, so index 5 does not exist and index 1 does.
    vc::configure({vc::default_device(), vc::default_device()});
    ASSERT_TRUE(input->initialize(0));
    {
        Stderr err;
        EXPECT_FALSE(input->initialize(5));
        EXPECT_EQ(err.text(), "Could not find DeckLink device at index 5\n");
    }
    // The failed lookup leaves device 0's three interfaces held. Only a device that is found
    // replaces what is held.
    EXPECT_EQ(vc::live_objects(), 3) << "a device that is not found changes nothing";
    ASSERT_TRUE(input->initialize(1));
    EXPECT_EQ(vc::live_objects(), 3);
    std::vector<std::pair<int, std::string>> registrations;
    for (const auto &call : calls_of("IDeckLinkInput::SetCallback"))
        registrations.emplace_back(call.device, call.arguments);
    // Device 0 is unregistered only after the earlier lookup failed and the new lookup succeeded.
    // Device 1 is then registered, so exactly one device ends up holding the callback.
    EXPECT_EQ(registrations, (std::vector<std::pair<int, std::string>>{{0, "callback"}, {0, "null"}, {1, "callback"}}));
    EXPECT_FALSE(vc::status(0).callback_registered);
    EXPECT_TRUE(vc::status(1).callback_registered);
}

// Each step of initialize that fails: its line, its result, and what stays held.
struct OpenFailure {
    const char *name;
    const char *operation;
    std::optional<InputConnection> connection;
    const char *line;
    // This is the number of card objects still held after the failing step. The test then checks
    // that cleanup releases all of them.
    std::int64_t held;  // card objects held afterwards
};

class InitializeFailure : public InputTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(InitializeFailure, WritesItsLineAndKeepsWhatItObtained) {
    const OpenFailure &row = GetParam();
    // An empty operation injects no fault. The ConnectionRefused row fails because the card itself
    // refuses the Component connection.
    if (*row.operation != '\0') fail(row.operation);
    Stderr err;
    EXPECT_FALSE(input->initialize(0, row.connection));
    EXPECT_EQ(err.text(), std::string(row.line) + "\n");
    EXPECT_EQ(vc::live_objects(), row.held);
    input->cleanup();
    EXPECT_EQ(vc::live_objects(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InitializeFailure,
    ::testing::Values(
        OpenFailure{"NoIterator", "CreateDeckLinkIteratorInstance", std::nullopt, "Could not create DeckLink iterator",
                    0},
        OpenFailure{"NoConfiguration", "IDeckLink::QueryInterface:IDeckLinkConfiguration", std::nullopt,
                    "Could not get IDeckLinkConfiguration interface", 1},
        OpenFailure{"ConnectionRefused", "", InputConnection::Component, "Could not set input connection", 2},
        OpenFailure{"NoInput", "IDeckLink::QueryInterface:IDeckLinkInput", InputConnection::HDMI,
                    "Could not get IDeckLinkInput interface", 3},
        OpenFailure{"CallbackRefused", "IDeckLinkInput::SetCallback", std::nullopt, "Could not set input callback", 3}),
    [](const auto &info) { return std::string(info.param.name); });

// --- format changes ------------------------------------------------------------------

TEST_F(InputTest, AFormatChangeReEnablesTheInputForTheSignalOnTheDriversThread) {
    // The signal is 1080p50, while start_capture enables the object's starting mode with BGRA. The
    // card's detection then drives the re-enable on the driver's thread.
    vc::set_signal(0, generated(bmdModeHD1080p50));
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture(PixelFormat::BGRA));
    DeckLinkInput::CapturedFrame frame;
    ASSERT_TRUE(input->capture_frame(frame));
    // The journal lists calls as they end: the host's StartStreams may end
    // after the driver's calls that it set off.
    auto calls = stream_calls();
    // The host's StartStreams is removed from wherever it landed, because it may end before or
    // after the driver's calls.
    const auto host_start = std::find(calls.begin(), calls.end(), "StartStreams");
    ASSERT_NE(host_start, calls.end());
    calls.erase(host_start);
    // The input is first enabled at the starting mode in BGRA. On detection it is paused,
    // re-enabled at Hp50 in v210, which yuv10_signal selects, flushed and started again.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "SetCallback(callback)", "EnableVideoInput(mode=Hp29 format=BGRA flags=0x1)", "PauseStreams",
                         "EnableVideoInput(mode=Hp50 format=v210 flags=0x1)", "FlushStreams", "StartStreams"}));
    EXPECT_EQ(frame.format, PixelFormat::YUV10);
    EXPECT_EQ(frame.mode, DisplayMode::HD1080p50);
    // v210 packs 6 pixels into 16 bytes, so a 1920-pixel row takes 1920 / 6 × 16 = 5120 bytes.
    EXPECT_EQ(frame.row_bytes, 5120);
}

TEST_F(InputTest, AFrameWithASourceAloneMarksTheFormatDetectedAndKeepsTheEarlierMode) {
    // The detected flags are made to match the requested RGB10 format, so the card reports no
    // format change.
    vc::set_signal(0, generated(bmdModeHD1080p2997, vc::detected_flags_for(bmdFormat10BitRGB)));
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture(PixelFormat::RGB10));
    DeckLinkInput::CapturedFrame frame;
    ASSERT_TRUE(input->capture_frame(frame));
    EXPECT_EQ(vc::status(0).format_changes, 0u);
    EXPECT_EQ(static_cast<BMDPixelFormat>(frame.format), bmd_fourcc("r210"));
    // With no format change, the frame keeps the object's first mode rather than the signal's
    // mode.
    EXPECT_EQ(frame.mode, DisplayMode::HD1080p25);
    // Only the format-change callback updates the detected format, so it stays at its starting
    // value.
    EXPECT_EQ(input->get_detected_pixel_format(), PixelFormat::YUV10) << "only a format change sets it";
}

// --- frame intake -----------------------------------------------------------------------

// The fields of a frame as intake fills them from a signal and the faults of the card.
struct IntakeCase {
    const char *name;
    // The integer items carried by the signal, keyed by metadata id: here, colourspace and EOTF.
    std::map<BMDDeckLinkFrameMetadataID, std::int64_t> ints;
    std::map<BMDDeckLinkFrameMetadataID, double> floats;
    std::optional<vc::Timecode> timecode;
    // The card operations that are made to fail for this row.
    std::vector<std::string> failing;
    // Applies this row's differences to an expected frame that starts from the intake defaults set
    // in the test.
    std::function<void(CapturedFrame &)> expect;
};

// Every numeric HDR item with a value. The cases remove entries from this set to show what is
// missing.
const std::map<BMDDeckLinkFrameMetadataID, double> all_numbers = {
    {bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX, 0.708},
    {bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY, 0.292},
    {bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX, 0.170},
    {bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY, 0.797},
    {bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX, 0.131},
    {bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY, 0.046},
    {bmdDeckLinkFrameMetadataHDRWhitePointX, 0.3127},
    {bmdDeckLinkFrameMetadataHDRWhitePointY, 0.3290},
    {bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance, 4000.0},
    {bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance, 0.005},
    {bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel, 1500.0},
    {bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel, 400.0},
};

// Returns a copy of all_numbers without the given ids. Ids that are not present are ignored.
std::map<BMDDeckLinkFrameMetadataID, double> numbers_without(std::initializer_list<BMDDeckLinkFrameMetadataID> ids) {
    auto numbers = all_numbers;
    for (auto id : ids) numbers.erase(id);
    return numbers;
}

// Sets the first count primaries in the order red x, red y, green x, green y, blue x, blue y.
// has_display_primaries is true only when all six are set.
void with_primaries(CapturedFrame &f, int count) {
    double *fields[] = {&f.display_primaries_red_x,   &f.display_primaries_red_y,  &f.display_primaries_green_x,
                        &f.display_primaries_green_y, &f.display_primaries_blue_x, &f.display_primaries_blue_y};
    const double values[] = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
    for (int i = 0; i < count; ++i) *fields[i] = values[i];
    f.has_display_primaries = count == 6;
}
void with_white_point(CapturedFrame &f) {
    f.white_point_x = 0.3127;
    f.white_point_y = 0.3290;
    f.has_white_point = true;
}
// Sets the three luminance items together with their flags: the mastering pair shares one flag,
// and MaxCLL and MaxFALL each have their own.
void with_luminances(CapturedFrame &f) {
    f.max_display_mastering_luminance = 4000.0;
    f.min_display_mastering_luminance = 0.005;
    f.has_mastering_luminance = true;
    f.max_content_light_level = 1500.0;
    f.has_max_cll = true;
    f.max_frame_average_light_level = 400.0;
    f.has_max_fall = true;
}

const IntakeCase intake_cases[] = {
    {"NothingCarried", {}, {}, std::nullopt, {}, [](CapturedFrame &) {}},
    {"EverythingCarried",
     {{bmdDeckLinkFrameMetadataColorspace, bmdColorspaceRec2020},
      {bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc, 2}},
     all_numbers,
     vc::Timecode{1, 2, 3, 4, true},
     {},
     [](CapturedFrame &f) {
         // Colourspace Rec2020 and EOTF item 2 give Gamut::Rec2020 and Eotf::PQ. Every numeric
         // group and the drop-frame timecode are also filled.
         f.has_metadata = true;
         f.colorspace = Gamut::Rec2020;
         f.eotf = Eotf::PQ;
         with_primaries(f, 6);
         with_white_point(f);
         with_luminances(f);
         f.has_timecode = true;
         f.timecode_hours = 1;
         f.timecode_minutes = 2;
         f.timecode_seconds = 3;
         f.timecode_frames = 4;
         f.timecode_is_drop_frame = true;
     }},
    {"UnknownColourSpaceAndEotf",
     {{bmdDeckLinkFrameMetadataColorspace, bmd_fourcc("xyz ")},
      {bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc, 7}},
     {},
     std::nullopt,
     {},
     [](CapturedFrame &f) { f.has_metadata = true; }},
    {"Rec601AndHlg",
     {{bmdDeckLinkFrameMetadataColorspace, bmdColorspaceRec601},
      {bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc, 3}},
     {},
     std::nullopt,
     {},
     [](CapturedFrame &f) {
         // Rec601 is carried through, and EOTF item 3 reads as HLG.
         f.has_metadata = true;
         f.colorspace = Gamut::Rec601;
         f.eotf = Eotf::HLG;
     }},
    {"LuminancesAloneAreNotColourMetadata",
     {},
     numbers_without(
         {bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX, bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY,
          bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX, bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY,
          bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX, bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY,
          bmdDeckLinkFrameMetadataHDRWhitePointX, bmdDeckLinkFrameMetadataHDRWhitePointY}),
     std::nullopt,
     {},
     [](CapturedFrame &f) { with_luminances(f); }},
    {"BluePrimariesMissing",
     {},
     numbers_without(
         {bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX, bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY}),
     std::nullopt,
     {},
     [](CapturedFrame &f) {
         // Both blue items are missing, so only four primaries are stored and
         // has_display_primaries stays false. The white point and the luminances, which are other
         // groups, are unaffected.
         with_primaries(f, 4);
         with_white_point(f);
         with_luminances(f);
     }},
    {"UnreadableGreenXStopsThePrimaries",
     {},
     all_numbers,
     std::nullopt,
     {"IDeckLinkVideoFrameMetadataExtensions::GetFloat:hdgx"},
     [](CapturedFrame &f) {
         // Reading green x fails, so the primaries stop after the red pair. Green y and both blue
         // items are never read, while the later groups are still filled.
         with_primaries(f, 2);
         with_white_point(f);
         with_luminances(f);
     }},
    {"MinimumLuminanceMissing",
     {},
     numbers_without({bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance}),
     std::nullopt,
     {},
     [](CapturedFrame &f) {
         with_primaries(f, 6);
         with_white_point(f);
         with_luminances(f);
         // With the minimum missing, the maximum is still stored, but the minimum stays 0.0 and
         // the mastering flag stays false.
         f.min_display_mastering_luminance = 0.0;
         f.has_mastering_luminance = false;
     }},
    {"NoMetadataInterface",
     {{bmdDeckLinkFrameMetadataColorspace, bmdColorspaceRec2020}},
     all_numbers,
     std::nullopt,
     {"IDeckLinkVideoInputFrame::QueryInterface:IDeckLinkVideoFrameMetadataExtensions"},
     [](CapturedFrame &) {}},
    {"NonDropTimecode",
     {},
     {},
     vc::Timecode{23, 58, 10, 24, false},
     {},
     [](CapturedFrame &f) {
         f.has_timecode = true;
         f.timecode_hours = 23;
         f.timecode_minutes = 58;
         f.timecode_seconds = 10;
         f.timecode_frames = 24;
     }},
    {"UnreadableTimecode",
     {},
     {},
     vc::Timecode{1, 2, 3, 4, true},
     {"IDeckLinkTimecode::GetComponents"},
     [](CapturedFrame &) {}},
    {"NoTimecode",
     {},
     {},
     vc::Timecode{1, 2, 3, 4, true},
     {"IDeckLinkVideoInputFrame::GetTimecode"},
     [](CapturedFrame &) {}},
};

class Intake : public InputTest, public ::testing::WithParamInterface<IntakeCase> {};

TEST_P(Intake, FillsEachFieldFromItsSourceOrLeavesItsStartingValue) {
    const IntakeCase &row = GetParam();
    // A signal the input starts with: no format change, so the frame keeps
    // the object's first mode.
    vc::Signal signal = generated(bmdModeHD1080p2997);
    // The row's items and timecode are installed on a signal in the starting mode, so intake runs
    // without a format change.
    signal.metadata.ints = row.ints;
    signal.metadata.floats = row.floats;
    signal.has_timecode = row.timecode.has_value();
    if (row.timecode) signal.timecode = *row.timecode;
    vc::set_signal(0, signal);
    // Each operation listed for the row is made to fail before the device is opened.
    for (const auto &operation : row.failing) fail(operation, -1);
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture());
    CapturedFrame frame;
    ASSERT_TRUE(input->capture_frame(frame));

    CapturedFrame expected;
    // These are the intake defaults for a 1080-line v210 frame with no metadata. Colourspace
    // Rec709 here differs from a default-constructed frame's Rec601.
    expected.width = 1920;
    expected.height = 1080;
    expected.row_bytes = 5120;
    expected.format = PixelFormat::YUV10;
    expected.mode = DisplayMode::HD1080p25;
    expected.colorspace = Gamut::Rec709;
    expected.valid = true;
    row.expect(expected);
    // The timecode advances with every frame (within the minute here): the
    // captured one is at or after the first.
    if (expected.has_timecode) {
        // Seconds × 100 + frames orders two timecodes within the minute: 3 s 4 f gives 304, and a
        // capture at 3 s 10 f gives 310 ≥ 304. The captured values are then copied so that the
        // field comparison below passes.
        EXPECT_GE(frame.timecode_seconds * 100 + frame.timecode_frames,
                  expected.timecode_seconds * 100 + expected.timecode_frames);
        expected.timecode_seconds = frame.timecode_seconds;
        expected.timecode_frames = frame.timecode_frames;
    }
// The X-macro compares every CapturedFrame field by name and prints the name of any field that
// differs.
#define VL_X(type, name, init) EXPECT_EQ(frame.name, expected.name) << #name;
    VL_CAPTURED_FRAME_FIELDS(VL_X)
#undef VL_X
    EXPECT_EQ(frame.data.size(), 5120u * 1080u);
}

INSTANTIATE_TEST_SUITE_P(Items, Intake, ::testing::ValuesIn(intake_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Green x and the maximum mastering luminance are made to fail on every read. The test then counts
// which items were read at all.
TEST_F(InputTest, AGroupIsNotReadPastItsFirstUnreadableItem) {
    vc::Signal signal = generated(bmdModeHD1080p2997);
    signal.metadata.floats = all_numbers;
    vc::set_signal(0, signal);
    fail("IDeckLinkVideoFrameMetadataExtensions::GetFloat:hdgx", -1);
    fail("IDeckLinkVideoFrameMetadataExtensions::GetFloat:hdml", -1);
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture());
    CapturedFrame frame;
    ASSERT_TRUE(input->capture_frame(frame));
    input->stop_capture();
    std::map<std::string, int> reads;
    // Reads are counted by their four-character code argument.
    for (const auto &call : calls_of("IDeckLinkVideoFrameMetadataExtensions::GetFloat")) ++reads[call.arguments];
    // hdgy, hdbx and hdby follow hdgx in the primaries group, and hmil follows hdml in the
    // mastering group, so none of them is read. The failing items themselves and the other groups
    // are still read.
    for (const char *unread : {"hdgy", "hdbx", "hdby", "hmil"}) EXPECT_EQ(reads[unread], 0) << unread;
    for (const char *read : {"hdrx", "hdgx", "hdwy", "hdml", "mcll", "fall"}) EXPECT_GT(reads[read], 0) << read;
}

TEST_F(InputTest, BytesAreCopiedOnceAndTheBufferIsHandedOverNotShared) {
    vc::Signal signal = generated(bmdModeHD1080p2997);
    // The pattern repeats every three bytes, so byte i holds i % 3 + 1. The last byte is checked
    // as well.
    signal.pattern = {1, 2, 3};
    vc::set_signal(0, signal);
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture());
    CapturedFrame frame;
    ASSERT_TRUE(input->capture_frame(frame));
    ASSERT_EQ(frame.data.size(), 5120u * 1080u);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, frame.data.size() - 1})
        EXPECT_EQ(frame.data.data()[i], i % 3 + 1) << i;
    // A use count of 1 means the caller's record alone holds the buffer.
    EXPECT_EQ(frame.data.storage().use_count(), 1) << "the newest-frame slot keeps no share";

    // A later capture frees the buffer the record held, unless someone else
    // (a Python view) keeps it.
    std::weak_ptr<const SharedBytes::Storage> first = frame.data.storage();
    // kept takes a second share, as an outside holder would.
    auto kept = frame.data.storage();
    // The next capture replaces frame.data. The first buffer survives only through kept and still
    // holds its bytes.
    ASSERT_TRUE(input->capture_frame(frame));
    EXPECT_FALSE(first.expired());
    EXPECT_NE(frame.data.storage(), kept);
    EXPECT_EQ((*kept)[2], 3);
    kept.reset();
    // Dropping the last outside share frees the first buffer.
    EXPECT_TRUE(first.expired());
}

// --- the frame hand-over ------------------------------------------------------------------

TEST_F(InputTest, OnlyAFrameArrivingAfterTheCallIsTaken) {
    vc::set_signal(0, generated(bmdModeHD1080p2997));
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture());
    CapturedFrame frame;
    ASSERT_TRUE(input->capture_frame(frame));
    // Another handle stops the card's streams: frames were stored before,
    // none arrives now, and this object still counts itself as capturing.
    ASSERT_EQ(open<IDeckLinkInput>()->StopStreams(), S_OK);
    CapturedFrame untouched;
    Stderr err;
    // Within the 50 ms timeout no new frame arrives. Frames stored before the call are not
    // returned, and the record is left untouched: not valid and still Rec601.
    EXPECT_FALSE(input->capture_frame(untouched, 50));
    EXPECT_EQ(err.text(), "Timeout waiting for frame\n");
    EXPECT_FALSE(untouched.valid);
    EXPECT_EQ(untouched.colorspace, Gamut::Rec601);
}

TEST_F(InputTest, TimeoutsOfZeroOrBelowFailAtOnce) {
    // An empty signal is never detected, so the wait is for the format and its timeout line says
    // so.
    vc::set_signal(0, vc::Signal{});  // no source: never detected
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture());
    CapturedFrame frame;
    {
        Stderr err;
        // Timeouts of 0 and -5 both fail without waiting.
        EXPECT_FALSE(input->capture_frame(frame, 0));
        EXPECT_FALSE(input->capture_frame(frame, -5));
        EXPECT_EQ(err.text(), "Timeout waiting for format detection\nTimeout waiting for format detection\n");
    }
    vc::set_signal(0, generated(bmdModeHD1080p2997));
    ASSERT_TRUE(input->capture_frame(frame));  // detected now
    Stderr err;
    // Once the format is detected, the same zero and negative timeouts fail with the frame-wait
    // line instead.
    EXPECT_FALSE(input->capture_frame(frame, 0));
    EXPECT_FALSE(input->capture_frame(frame, -1));
    EXPECT_EQ(err.text(), "Timeout waiting for frame\nTimeout waiting for frame\n");
}

// next_frame's check runs while it waits, for the format or for a frame, at
// least every wait_check_interval; what it throws ends the wait at once with
// the frame as it was, and a check that throws nothing lets the wait go on.
TEST_F(InputTest, NextFrameRunsItsCheckWhileItWaitsAndEndsWithWhatItThrows) {
    // A type of the test's own, so that only the check's throw is caught below.
    struct Stop {};
    const struct {
        const char *name;
        bool detected;      // waiting for a frame rather than for the format
        int throw_at_call;  // 0: the check never throws
    } rows[] = {
        {"format wait, thrown", false, 3},
        {"frame wait, thrown", true, 3},
        {"frame wait, nothing thrown", true, 0},
    };
    for (const auto &row : rows) {
        // Each row resets the card and the input, because a previous row stopped the streams and
        // drained its frames.
        vc::reset();
        vc::DeviceConfig config = vc::default_device();
        config.input_frame_rate = frame_rate;
        vc::configure({config});
        input = std::make_unique<DeckLinkInput>();
        vc::set_signal(0, row.detected ? generated(bmdModeHD1080p2997) : vc::Signal{});
        ASSERT_TRUE(input->initialize(0));
        ASSERT_TRUE(input->start_capture());
        CapturedFrame frame;
        if (row.detected) {
            ASSERT_TRUE(input->next_frame(frame)) << row.name;
            ASSERT_EQ(open<IDeckLinkInput>()->StopStreams(), S_OK);  // no frame arrives from now on
            Stderr drained;
            // Stored frames are drained with a zero timeout, so the timed call below must wait for
            // a new frame. The drain's timeout line is discarded.
            while (input->next_frame(frame, 0)) {}
            drained.text();
        }
        const std::int64_t sequence = frame.sequence;
        int calls = 0;
        // Counts each call of the check and throws Stop on the row's chosen call.
        const auto check = [&] {
            if (++calls == row.throw_at_call) throw Stop{};
        };
        const auto start = std::chrono::steady_clock::now();
        Stderr err;
        bool thrown = false;
        try {
            EXPECT_FALSE(input->next_frame(frame, 400, check)) << row.name;
        } catch (const Stop &) {
            thrown = true;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string lines = err.text();
        EXPECT_EQ(thrown, row.throw_at_call != 0) << row.name;
        EXPECT_EQ(frame.sequence, sequence) << row.name << ": the frame as it was";
        if (thrown) {
            EXPECT_EQ(lines, "") << row.name;
            // Finishing well under the 400 ms timeout shows that the throw ended the wait at once,
            // with no timeout line written.
            EXPECT_LT(took, 300ms) << row.name << ": ended at once";
        } else {
            EXPECT_EQ(lines, "Timeout waiting for frame\n") << row.name;
            // When nothing is thrown, the check ran about once per interval over the 400 ms wait.
            // One call is allowed to be lost at the ends.
            EXPECT_GE(calls, 400 / DeckLinkInput::wait_check_interval.count() - 1) << row.name;
        }
        input.reset();
    }
}

TEST_F(InputTest, AnUnreadableFrameIsReportedAndLeavesTheCallersFrame) {
    vc::set_signal(0, generated(bmdModeHD1080p2997));
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture());
    CapturedFrame frame;
    ASSERT_TRUE(input->capture_frame(frame));
    // Holds the buffer of the last good frame, to show that a failed capture does not replace it.
    const auto held = frame.data.storage();
    // Between stopped and restarted streams no frame is on its way, so every
    // frame from now on is unreadable.
    auto streams = open<IDeckLinkInput>();
    ASSERT_EQ(streams->StopStreams(), S_OK);
    // GetBytes fails for every frame delivered after the restart, so each arrival is unreadable.
    fail("IDeckLinkVideoInputFrame::GetBytes", -1);
    ASSERT_EQ(streams->StartStreams(), S_OK);
    Stderr err;
    EXPECT_FALSE(input->capture_frame(frame));
    EXPECT_EQ(err.text(), "Invalid frame received\n");
    // The failure leaves the caller's data and its valid flag as they were.
    EXPECT_EQ(frame.data.storage(), held);
    EXPECT_TRUE(frame.valid);
}

// --- the account of the frames ----------------------------------------------------------

class Account : public InputTest {
protected:
    // A requested rate of one million frames a second.
    Account() { frame_rate = 1e6; }  // as fast as the card can deliver
};

// Another thread reads the account while frames arrive, are taken by both
// methods, pass through queues of changing depth and are dropped: every
// snapshot adds up, and no count goes back.
TEST_F(Account, EverySnapshotAddsUpWhileFramesArriveAndAreTaken) {
    vc::Signal signal = generated(bmdModeNTSC);
    // Each frame is stamped with its delivery number, which the loop compares with the frame's
    // sequence number.
    signal.stamp_sequence = true;  // every word of a frame: the card's delivery number
    vc::set_signal(0, signal);
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture());

    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    std::thread watcher([&] {
        CaptureStats last;
        while (!done) {
            const CaptureStats now = input->get_capture_stats();
            // Every snapshot must balance: frames arrived equals returned plus dropped plus
            // queued. Arrived, returned and dropped may only grow.
            EXPECT_EQ(now.frames_arrived, now.frames_returned + now.frames_dropped + now.frames_queued);
            EXPECT_LE(now.frames_queued, FrameQueue::max_depth);
            EXPECT_GE(now.frames_arrived, last.frames_arrived);
            EXPECT_GE(now.frames_returned, last.frames_returned);
            EXPECT_GE(now.frames_dropped, last.frames_dropped);
            last = now;
            ++snapshots;
        }
    });

    CapturedFrame frame;
    std::int64_t previous = 0, offset = -1;
    const int depths[] = {1, 4, FrameQueue::max_depth, 2};
    const int taken = 200;
    for (int i = 0; i < taken; ++i) {
        // The depth changes at i = 0, 50, 100 and 150, to 1, 4, max_depth and 2 in turn.
        if (i % 50 == 0) input->set_queue_depth(depths[i / 50]);
        // Two of every three takes use next_frame and the third uses capture_frame, so both paths
        // feed the account.
        ASSERT_TRUE(i % 3 ? input->next_frame(frame, 2000) : input->capture_frame(frame, 2000)) << i;
        ASSERT_GT(frame.sequence, previous) << i;
        previous = frame.sequence;
        std::uint64_t stamp = 0;
        std::memcpy(&stamp, frame.data.data(), sizeof stamp);
        // The first frame fixes the offset between stamp and sequence. For example, stamp 7 with
        // sequence 5 gives offset 2, so stamp 40 must come with sequence 38.
        if (offset < 0) offset = static_cast<std::int64_t>(stamp) - frame.sequence;
        EXPECT_EQ(static_cast<std::int64_t>(stamp) - frame.sequence, offset) << "numbered as the card delivered";
    }
    done = true;
    watcher.join();
    EXPECT_GT(snapshots, 0);

    ASSERT_TRUE(input->stop_capture());
    const CaptureStats end = input->get_capture_stats();
    EXPECT_EQ(end.frames_queued, 0) << "stopping drops what is held";
    EXPECT_EQ(end.frames_returned, taken);
    EXPECT_EQ(end.frames_arrived, end.frames_returned + end.frames_dropped);
    // Frames with a source plus no-signal frames must equal the card's delivered count.
    EXPECT_EQ(end.frames_arrived + end.no_signal_frames, static_cast<std::int64_t>(vc::status(0).frames_delivered))
        << "every frame the card delivered is counted";
    // Exactly one format change is counted across the whole run.
    EXPECT_EQ(end.format_changes, 1);
}

// --- HDMI input EDID ---------------------------------------------------------------------------

TEST_F(InputTest, TheEdidIsWrittenOnHdmiAtInitializeAndOnEveryMaskChange) {
    // Set before initialize, the mask is only stored, and no card call is made.
    EXPECT_TRUE(input->set_hdmi_input_dynamic_ranges(bmdDynamicRangeHDRStaticPQ));
    EXPECT_TRUE(vc::journal().empty()) << "before initialize: only stored";
    ASSERT_TRUE(input->initialize(0, InputConnection::HDMI));
    EXPECT_EQ(vc::status(0).edid_dynamic_range, bmdDynamicRangeHDRStaticPQ);
    EXPECT_TRUE(input->set_hdmi_input_dynamic_ranges(0));
    EXPECT_TRUE(input->set_hdmi_input_dynamic_ranges(0));
    EXPECT_EQ(vc::status(0).edid_dynamic_range, 0);
    // Three writes are made: one at initialize and one for each set call, even when the mask does
    // not change.
    EXPECT_EQ(vc::status(0).edid_writes, 3u);
    // The EDID interface is obtained once and kept for the later writes.
    EXPECT_EQ(vc::accounting().at("IDeckLinkHDMIInputEDID").created, 1) << "obtained once and kept";
}

TEST_F(InputTest, AFailedEdidWriteReleasesTheInterfaceAndTheNextWriteAsksAgain) {
    ASSERT_TRUE(input->initialize(0, InputConnection::HDMI));
    const std::string line = "Could not write HDMI input EDID for HDR \xE2\x80\x94 source may not send HDR metadata\n";
    {
        Stderr err;
        // The card refuses a mask with bit 40 set. The next write is then made to fail at
        // WriteToEDID, and each failure writes the line once.
        EXPECT_FALSE(input->set_hdmi_input_dynamic_ranges(std::int64_t(1) << 40));  // refused by the card
        fail("IDeckLinkHDMIInputEDID::WriteToEDID");
        EXPECT_FALSE(input->set_hdmi_input_dynamic_ranges(bmdDynamicRangeHDRStaticHLG));
        EXPECT_EQ(err.text(), line + line);
    }
    // After a failed write the EDID interface is no longer held.
    EXPECT_EQ(vc::accounting().at("IDeckLinkHDMIInputEDID").live, 0);
    EXPECT_TRUE(input->set_hdmi_input_dynamic_ranges(bmdDynamicRangeHDRStaticHLG));
    // Three interfaces were created: one at initialize and one for each write after a failure
    // released the previous one.
    EXPECT_EQ(vc::accounting().at("IDeckLinkHDMIInputEDID").created, 3);
    EXPECT_EQ(vc::status(0).edid_dynamic_range, bmdDynamicRangeHDRStaticHLG);

    // A failure during initialize is reported and initialize goes on.
    fail("IDeckLinkHDMIInputEDID::SetInt");
    Stderr err;
    EXPECT_TRUE(input->initialize(0));
    EXPECT_EQ(err.text(), line);
}

TEST_F(InputTest, TheEdidIsLeftAloneOffHdmiAndWithoutTheInterface) {
    vc::DeviceConfig without = vc::default_device();
    // The second device is already on HDMI but offers no EDID interface.
    without.has_hdmi_edid = false;
    without.input_connection = bmdVideoConnectionHDMI;
    vc::configure({vc::default_device(), without});
    Stderr err;
    ASSERT_TRUE(input->initialize(0));
    // Device 0 is SDI, so the mask call succeeds without writing anything.
    EXPECT_TRUE(input->set_hdmi_input_dynamic_ranges(0));  // SDI
    ASSERT_TRUE(input->initialize(1));                     // HDMI already, no EDID interface
    EXPECT_TRUE(input->set_hdmi_input_dynamic_ranges(0));
    // Even with the configuration's GetInt failing, the call still succeeds and writes no line.
    fail("IDeckLinkConfiguration::GetInt");
    EXPECT_TRUE(input->set_hdmi_input_dynamic_ranges(0));
    EXPECT_EQ(err.text(), "");
    // Neither device received an EDID write.
    EXPECT_EQ(vc::status(0).edid_writes + vc::status(1).edid_writes, 0u);
}
