// The virtual card as a host sees it through the SDK declarations: devices,
// display modes, configuration, output, faults, journal and accounting.

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "card_test_support.h"

using DeckLink::ComPtr;
using DeckLink::query_interface;
using DeckLink::read_sdk_string;
namespace vc = virtual_card;

namespace {

// Starts from vc::default_device() so that every other field keeps its default, and changes only
// the display name. Tests use it to tell devices apart in the iterator order and in refusal
// messages.
vc::DeviceConfig device_named(const std::string &name) {
    vc::DeviceConfig config = vc::default_device();
    config.name = name;
    return config;
}

// Falls back to "<unreadable>" when read_sdk_string yields no value. A comparison against an
// expected name then fails with a readable message instead of touching an empty optional.
std::string display_name(IDeckLink *device) {
    return read_sdk_string([&](const char **text) { return device->GetDisplayName(text); }).value_or("<unreadable>");
}

}  // namespace

using VirtualCard = CardTest;

// Runs with the fixture's default setup and no call to vc::configure, so it pins what that setup
// offers. There is exactly one device, which accepts SDI and HDMI as both input and output
// connections. Its output lists every mode in the catalogue.
TEST_F(VirtualCard, DefaultSetUpIsOneDeviceWithSdiAndHdmiBothWaysAndEveryMode) {
    ComPtr<IDeckLinkIterator> devices(CreateDeckLinkIteratorInstance());
    ASSERT_TRUE(devices);
    ComPtr<IDeckLink> device;
    ASSERT_EQ(devices->Next(device.put()), S_OK);
    EXPECT_EQ(display_name(device.get()), "Virtual DeckLink");
    auto attributes = query_interface<IDeckLinkProfileAttributes>(device.get());
    ASSERT_TRUE(attributes);
    std::int64_t inputs = 0, outputs = 0;
    ASSERT_EQ(attributes->GetInt(BMDDeckLinkVideoInputConnections, &inputs), S_OK);
    ASSERT_EQ(attributes->GetInt(BMDDeckLinkVideoOutputConnections, &outputs), S_OK);
    // The connection attributes are bit masks, so a device that takes both kinds reports the OR of
    // the two bits.
    EXPECT_EQ(inputs, bmdVideoConnectionSDI | bmdVideoConnectionHDMI);
    EXPECT_EQ(outputs, bmdVideoConnectionSDI | bmdVideoConnectionHDMI);

    auto output = query_interface<IDeckLinkOutput>(device.get());
    ASSERT_TRUE(output);
    ComPtr<IDeckLinkDisplayModeIterator> modes;
    ASSERT_EQ(output->GetDisplayModeIterator(modes.put()), S_OK);
    int count = 0;
    ComPtr<IDeckLinkDisplayMode> mode;
    while (modes->Next(mode.put()) == S_OK) ++count;
    EXPECT_EQ(count, 110);
    // A second Next must fail because there is only one device, and it must also leave the out
    // pointer empty rather than stale.
    EXPECT_NE(devices->Next(device.put()), S_OK);
    EXPECT_FALSE(device);
}

// member code, size, frame duration / time scale, name
using ModeRow = std::tuple<BMDDisplayMode, long, long, BMDTimeValue, BMDTimeScale, std::string>;
// Each parameter row is one catalogue mode. The width and height are compared exactly, while the
// rate is compared as a ratio.
class Catalogue : public CardTest, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(Catalogue, ModeHasTheStandardsSizeRateAndName) {
    // The binding names follow the ModeRow tuple order: code, width, height, duration, scale,
    // name.
    const auto &[code, width, height, duration, scale, name] = GetParam();
    // The input side is used to look up modes, so the catalogue is checked through IDeckLinkInput
    // as well as the output iterator of the first test.
    auto input = open<IDeckLinkInput>();
    ComPtr<IDeckLinkDisplayMode> mode;
    ASSERT_EQ(input->GetDisplayMode(code, mode.put()), S_OK);
    EXPECT_EQ(mode->GetDisplayMode(), code);
    EXPECT_EQ(mode->GetWidth(), width);
    EXPECT_EQ(mode->GetHeight(), height);
    BMDTimeValue d = 0;
    BMDTimeScale s = 0;
    ASSERT_EQ(mode->GetFrameRate(&d, &s), S_OK);
    // Cross-multiplying accepts the same rate written in a different time scale. For 1080p25 the
    // row says 1/25; a card answering 1000/25000 passes because 1000 * 25 equals 1 * 25000.
    EXPECT_EQ(d * scale, duration * s) << "rate " << s << "/" << d;
    EXPECT_EQ(read_sdk_string([&](const char **t) { return mode->GetName(t); }), name);
}

// The rows mix NTSC-style rates (1001 over a multiple of 1000), PAL, progressive, interlaced and
// 4K/8K modes. Their rate cross-check therefore covers both the fractional and the integral kind.
INSTANTIATE_TEST_SUITE_P(Modes, Catalogue,
                         ::testing::Values(ModeRow{bmdModeNTSC, 720, 486, 1001, 30000, "NTSC"},
                                           ModeRow{bmdModePAL, 720, 576, 1000, 25000, "PAL"},
                                           ModeRow{bmdModeHD1080p2997, 1920, 1080, 1001, 30000, "1080p29.97"},
                                           ModeRow{bmdModeHD1080p25, 1920, 1080, 1, 25, "1080p25"},
                                           ModeRow{bmdModeHD1080i5994, 1920, 1080, 1001, 30000, "1080i59.94"},
                                           ModeRow{bmdModeHD720p5994, 1280, 720, 1001, 60000, "720p59.94"},
                                           ModeRow{bmdModeMode4K2160p5994, 3840, 2160, 1001, 60000, "2160p59.94"},
                                           ModeRow{bmdModeMode8kDCI2398, 8192, 4320, 1001, 24000, "8K DCI 23.98p"}));

// Configures two devices, each missing one direction. Interfaces for the missing side must be
// refused at QueryInterface, and the mode list must follow the configuration order exactly.
TEST_F(VirtualCard, ConfiguredDevicesOfferWhatTheirConfigurationSays) {
    vc::DeviceConfig outputs_only = device_named("Out");
    // Zero input connections is what removes IDeckLinkInput from this device. Clearing
    // has_hdmi_edid separately removes the EDID interface.
    outputs_only.input_connections = 0;
    outputs_only.has_hdmi_edid = false;
    outputs_only.modes = {bmdModeHD1080p25, bmdModeHD720p50};
    vc::DeviceConfig optical_in = device_named("In");
    optical_in.input_connections = bmdVideoConnectionOpticalSDI;
    optical_in.output_connections = 0;
    // vc::configure replaces the whole device list, so the default device from the fixture is gone
    // and only these two remain, in this order.
    vc::configure({outputs_only, optical_in});

    ComPtr<IDeckLinkIterator> devices(CreateDeckLinkIteratorInstance());
    ComPtr<IDeckLink> first, second, third;
    ASSERT_EQ(devices->Next(first.put()), S_OK);
    ASSERT_EQ(devices->Next(second.put()), S_OK);
    EXPECT_NE(devices->Next(third.put()), S_OK);
    EXPECT_EQ(display_name(first.get()), "Out");
    EXPECT_EQ(display_name(second.get()), "In");

    HRESULT answer = S_OK;
    // The optional out-parameter of query_interface exposes the raw HRESULT, so the test can tell
    // E_NOINTERFACE apart from other failures.
    EXPECT_FALSE(query_interface<IDeckLinkInput>(first.get(), &answer));
    EXPECT_EQ(answer, E_NOINTERFACE);
    EXPECT_FALSE(query_interface<IDeckLinkHDMIInputEDID>(first.get()));
    EXPECT_FALSE(query_interface<IDeckLinkOutput>(second.get()));
    EXPECT_TRUE(query_interface<IDeckLinkInput>(second.get()));

    auto output = query_interface<IDeckLinkOutput>(first.get());
    ComPtr<IDeckLinkDisplayModeIterator> modes;
    ASSERT_EQ(output->GetDisplayModeIterator(modes.put()), S_OK);
    ComPtr<IDeckLinkDisplayMode> mode;
    std::vector<BMDDisplayMode> offered;
    while (modes->Next(mode.put()) == S_OK) offered.push_back(mode->GetDisplayMode());
    EXPECT_EQ(offered, (std::vector<BMDDisplayMode>{bmdModeHD1080p25, bmdModeHD720p50}));
    // 1080p50 is in the catalogue but not in this device's modes, so it is refused with
    // E_INVALIDARG and the out pointer is left empty.
    EXPECT_EQ(output->GetDisplayMode(bmdModeHD1080p50, mode.put()), E_INVALIDARG);
    EXPECT_FALSE(mode);
}

// Builds a device whose modes default to the device-wide pixel_formats. The 4K mode is then
// narrowed by mode_pixel_formats to 10-bit YUV only. Each table row checks mode, format and
// connection together.
TEST_F(VirtualCard, DoesSupportVideoModeFollowsTheFormatsOfEachMode) {
    vc::DeviceConfig config = vc::default_device();
    config.modes = {bmdModeHD1080p25, bmdModeMode4K2160p50};
    config.pixel_formats = {bmdFormat10BitYUV, bmdFormat12BitRGBLE};
    // The per-mode entry overrides rather than adds to the device-wide formats. That is why 4K
    // with 12-bit RGB is expected to be unsupported below, although the device lists that format.
    config.mode_pixel_formats[bmdModeMode4K2160p50] = {bmdFormat10BitYUV};
    vc::configure({config});
    auto output = open<IDeckLinkOutput>();
    struct Row {
        BMDDisplayMode mode;
        BMDPixelFormat format;
        BMDVideoConnection connection;
        bool supported;
    } rows[] = {
        {bmdModeHD1080p25, bmdFormat12BitRGBLE, bmdVideoConnectionUnspecified, true},
        {bmdModeHD1080p25, bmdFormat8BitBGRA, bmdVideoConnectionUnspecified, false},
        {bmdModeMode4K2160p50, bmdFormat10BitYUV, bmdVideoConnectionSDI, true},
        {bmdModeMode4K2160p50, bmdFormat12BitRGBLE, bmdVideoConnectionUnspecified, false},
        {bmdModeHD720p50, bmdFormat10BitYUV, bmdVideoConnectionUnspecified, false},
        {bmdModeHD1080p25, bmdFormat10BitYUV, bmdVideoConnectionComponent, false},
    };
    for (const Row &row : rows) {
        // Starts with the opposite of the expected answer, so a call that returns S_OK without
        // writing the flag fails the check.
        bool supported = !row.supported;
        BMDDisplayMode actual = 0;
        ASSERT_EQ(output->DoesSupportVideoMode(row.connection, row.mode, row.format, bmdNoVideoOutputConversion,
                                               bmdSupportedVideoModeDefault, &actual, &supported),
                  S_OK);
        EXPECT_EQ(supported, row.supported) << vc::fourcc_text(row.mode) << " " << vc::fourcc_text(row.format);
        // Supported combinations report the asked mode back as the actual mode, and unsupported
        // ones report bmdModeUnknown. 720p50 is unsupported because the device does not offer it.
        // Component is unsupported because the default device lists only SDI and HDMI.
        EXPECT_EQ(actual, row.supported ? row.mode : bmdModeUnknown);
    }
}

// Pairs a device that keeps every setting with one that refuses the 4:4:4 flag and restricts
// settable input connections to SDI. Set calls on the second must fail while its get calls still
// answer.
TEST_F(VirtualCard, ConfigurationKeepsWhatTheDeviceAccepts) {
    vc::DeviceConfig keeps = vc::default_device();
    vc::DeviceConfig refuses = device_named("Without 4:4:4");
    refuses.keeps_444_flag = false;
    refuses.settable_input_connections = bmdVideoConnectionSDI;
    vc::configure({keeps, refuses});

    auto kept = open<IDeckLinkConfiguration>(0);
    EXPECT_EQ(kept->SetFlag(bmdDeckLinkConfig444SDIVideoOutput, true), S_OK);
    bool flag = false;
    ASSERT_EQ(kept->GetFlag(bmdDeckLinkConfig444SDIVideoOutput, &flag), S_OK);
    EXPECT_TRUE(flag);
    // vc::status reads the card-side state, so this checks that the flag reached the device and
    // not only the configuration object.
    EXPECT_TRUE(vc::status(0).rgb444_output);
    EXPECT_EQ(kept->SetInt(bmdDeckLinkConfigVideoInputConnection, bmdVideoConnectionHDMI), S_OK);
    std::int64_t connection = 0;
    // Opens a fresh configuration object to read the connection back. This shows the setting lives
    // on device 0, not on the handle that set it.
    ASSERT_EQ(open<IDeckLinkConfiguration>(0)->GetInt(bmdDeckLinkConfigVideoInputConnection, &connection), S_OK);
    EXPECT_EQ(connection, bmdVideoConnectionHDMI) << "the value stays set on the device";
    // Only a single connection can be selected; a mask with two bits is refused even though the
    // device supports each of them.
    EXPECT_EQ(kept->SetInt(bmdDeckLinkConfigVideoInputConnection, bmdVideoConnectionSDI | bmdVideoConnectionHDMI),
              E_INVALIDARG);

    auto refusing = open<IDeckLinkConfiguration>(1);
    // Refusal is checked only as not S_OK. The following GetFlag still succeeds and shows the flag
    // stayed false.
    EXPECT_NE(refusing->SetFlag(bmdDeckLinkConfig444SDIVideoOutput, true), S_OK);
    ASSERT_EQ(refusing->GetFlag(bmdDeckLinkConfig444SDIVideoOutput, &flag), S_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(refusing->SetInt(bmdDeckLinkConfigVideoInputConnection, bmdVideoConnectionHDMI), E_INVALIDARG);
    // Component is refused here as well. It is neither in settable_input_connections nor among the
    // device's input connections.
    EXPECT_EQ(refusing->SetInt(bmdDeckLinkConfigVideoInputConnection, bmdVideoConnectionComponent), E_INVALIDARG);
}

// Checks the EDID interface of the default device. The status shows -1 before any write, and each
// WriteToEDID is counted separately.
TEST_F(VirtualCard, HdmiEdidAcceptsOnlyItsDynamicRangesAndRecordsEachWrite) {
    auto edid = open<IDeckLinkHDMIInputEDID>();
    ASSERT_TRUE(edid);
    EXPECT_EQ(vc::status(0).edid_dynamic_range, -1);
    ASSERT_EQ(edid->SetInt(bmdDeckLinkHDMIInputEDIDDynamicRange, bmdDynamicRangeHDRStaticPQ), S_OK);
    ASSERT_EQ(edid->WriteToEDID(), S_OK);
    ASSERT_EQ(edid->WriteToEDID(), S_OK);
    // Two writes of the same value count twice, so edid_writes tracks calls, not changes.
    EXPECT_EQ(vc::status(0).edid_dynamic_range, bmdDynamicRangeHDRStaticPQ);
    EXPECT_EQ(vc::status(0).edid_writes, 2u);
    // A bit outside the dynamic ranges the card accepts is refused with E_INVALIDARG. The earlier
    // PQ value remains the one written.
    EXPECT_EQ(edid->SetInt(bmdDeckLinkHDMIInputEDIDDynamicRange, std::int64_t(1) << 3), E_INVALIDARG);
    ASSERT_EQ(edid->SetInt(bmdDeckLinkHDMIInputEDIDDynamicRange, bmdDynamicRangeSDR), S_OK);
    ASSERT_EQ(edid->WriteToEDID(), S_OK);
    // SDR is the zero value of the dynamic range, so after this write the status holds 0 rather
    // than the initial -1.
    EXPECT_EQ(vc::status(0).edid_dynamic_range, 0);
}

// --- faults -------------------------------------------------------------------

struct FaultRow {
    // Gives the gtest suffix of each instantiation through the name generator at the end of
    // INSTANTIATE_TEST_SUITE_P.
    const char *name;
    // The operation string names the faulted call. An optional ":Interface" qualifier narrows a
    // QueryInterface fault to one asked interface.
    const char *operation;
    // device -1 matches any device. after is the number of matching calls let through first. times
    // is how many calls then fail, with -1 meaning without end; each row's expectations rely on
    // these meanings.
    int device, after, times;
    std::vector<bool> succeeds;  // outcome of consecutive QueryInterface calls for IDeckLinkOutput
};

class Faults : public CardTest, public ::testing::WithParamInterface<FaultRow> {};

// Injects one fault and then asks the only device for IDeckLinkOutput once per entry in succeeds.
// Both the returned pointer and the HRESULT must agree with the row.
TEST_P(Faults, FailAsManyTimesAsAsked) {
    const FaultRow &row = GetParam();
    vc::inject_fault({row.operation, row.device, row.after, row.times, E_FAIL});
    ComPtr<IDeckLinkIterator> devices(CreateDeckLinkIteratorInstance());
    ComPtr<IDeckLink> device;
    ASSERT_EQ(devices->Next(device.put()), S_OK);
    for (std::size_t i = 0; i < GetParam().succeeds.size(); ++i) {
        HRESULT answer = S_OK;
        auto output = query_interface<IDeckLinkOutput>(device.get(), &answer);
        EXPECT_EQ(static_cast<bool>(output), GetParam().succeeds[i]) << "call " << i;
        EXPECT_EQ(answer == S_OK, GetParam().succeeds[i]) << "call " << i;
    }
}

// Traces: "AfterOne" has after 1 and times 1, so call 0 passes, call 1 fails and call 2 passes.
// "OtherDevice" names device 1, which does not exist in the default setup, so nothing fails. An
// unqualified QueryInterface fault hits every asked interface.
INSTANTIATE_TEST_SUITE_P(
    QueryInterface, Faults,
    ::testing::Values(FaultRow{"Once", "IDeckLink::QueryInterface:IDeckLinkOutput", -1, 0, 1, {false, true, true}},
                      FaultRow{"Twice", "IDeckLink::QueryInterface:IDeckLinkOutput", -1, 0, 2, {false, false, true}},
                      FaultRow{"Always", "IDeckLink::QueryInterface", -1, 0, -1, {false, false, false, false}},
                      FaultRow{"AfterOne", "IDeckLink::QueryInterface:IDeckLinkOutput", -1, 1, 1, {true, false, true}},
                      FaultRow{"OtherInterface", "IDeckLink::QueryInterface:IDeckLinkInput", -1, 0, -1, {true, true}},
                      FaultRow{"OtherDevice", "IDeckLink::QueryInterface", 1, 0, -1, {true, true}},
                      FaultRow{"ThisDevice", "IDeckLink::QueryInterface", 0, 0, 1, {false, true}}),
    [](const auto &info) { return std::string(info.param.name); });

// A fault on the factory function makes it return null, as the SDK does without a driver. The
// one-shot fault is spent, so the next call creates an iterator again.
TEST_F(VirtualCard, FaultOnCreatingTheIteratorLooksLikeNoDriver) {
    fail("CreateDeckLinkIteratorInstance");
    EXPECT_EQ(CreateDeckLinkIteratorInstance(), nullptr);
    ComPtr<IDeckLinkIterator> again(CreateDeckLinkIteratorInstance());
    EXPECT_TRUE(again);
}

// The fault returns the HRESULT it was given (E_OUTOFMEMORY here), not a fixed E_FAIL. The out
// pointer must still be left empty. The second call succeeds because times was 1.
TEST_F(VirtualCard, FaultCarriesTheAskedResultAndLeavesOutParametersEmpty) {
    vc::inject_fault({"IDeckLinkOutput::GetDisplayMode", -1, 0, 1, E_OUTOFMEMORY});
    auto output = open<IDeckLinkOutput>();
    ComPtr<IDeckLinkDisplayMode> mode;
    EXPECT_EQ(output->GetDisplayMode(bmdModeHD1080p25, mode.put()), E_OUTOFMEMORY);
    EXPECT_FALSE(mode);
    EXPECT_EQ(output->GetDisplayMode(bmdModeHD1080p25, mode.put()), S_OK);
}

// Queues 1000 one-shot faults, then a two-shot one, then an endless one, all on Next, plus one on
// another operation. Faults on the same operation are expected to be spent in the order they were
// added.
TEST_F(VirtualCard, SpentFaultsLeaveTheFaultList) {
    for (int i = 0; i < 1000; ++i) fail("IDeckLinkIterator::Next");
    vc::inject_fault({"IDeckLinkIterator::Next", -1, 0, 2, E_FAIL});
    vc::inject_fault({"IDeckLinkIterator::Next", -1, 0, -1, E_FAIL});
    vc::inject_fault({"IDeckLink::GetDisplayName", -1, 3, 1, E_FAIL});
    ComPtr<IDeckLinkIterator> devices(CreateDeckLinkIteratorInstance());
    ComPtr<IDeckLink> device;
    // The 1001 calls use up the 1000 one-shot faults and one failure of the two-shot fault. The
    // endless fault behind it is never reached, and the single device is never returned.
    for (int i = 0; i < 1001; ++i) EXPECT_EQ(devices->Next(device.put()), E_FAIL);
    const auto left = vc::faults();
    ASSERT_EQ(left.size(), 3u) << "the 1000 one-shot faults are spent";
    EXPECT_EQ(left[0].times, 1) << "the fault of two failures has one left";
    EXPECT_EQ(left[1].times, -1);
    // The GetDisplayName fault still shows after 3, because no GetDisplayName call was made to
    // count down its pass-through.
    EXPECT_EQ(left[2].after, 3) << "not yet matched";
    // This call spends the last failure of the two-shot fault, so it leaves the list and the
    // endless fault is next in line.
    EXPECT_EQ(devices->Next(device.put()), E_FAIL);
    EXPECT_EQ(vc::faults().size(), 2u);
}

// Faults that could never fire are refused, with what is wrong.
TEST_F(VirtualCard, FaultsTheCardCannotHaveAreRefused) {
    struct Row {
        vc::Fault fault;
        const char *message;
    } rows[] = {
        {{"IDeckLinkOutput::EnableVideoOuput"}, "did you mean 'IDeckLinkOutput::EnableVideoOutput'?"},
        {{"IDeckLinkOutput::Enable"}, "the virtual card has no operation 'IDeckLinkOutput::Enable' (operations()"},
        {{"IDeckLink::QueryInterface:IDeckLinkOutptu"}, "'IDeckLinkOutptu' is not an interface"},
        {{"IDeckLink::QueryInterface:"}, "'' is not an interface"},
        {{"IDeckLinkVideoFrameMetadataExtensions::GetFloat:hdbX"}, "'hdbX' is not an item"},
        {{"IDeckLinkConfiguration::SetInt:vocn"}, "one of: 444o, vicn"},
        {{"IDeckLinkOutput::EnableVideoOutput:Hp25"}, "takes no qualifier"},
        {{"CreateDeckLinkIteratorInstance:x"}, "takes no qualifier"},
        {{"IDeckLink::GetDisplayName", -2}, "fault device -2"},
        {{"IDeckLink::GetDisplayName", -1, -1}, "fault after -1"},
        {{"IDeckLink::GetDisplayName", -1, 0, 0}, "fault times 0"},
    };
    for (const Row &row : rows) {
        try {
            vc::inject_fault(row.fault);
            // Reached only when inject_fault accepted the fault, which marks the row as failed
            // without stopping the loop.
            ADD_FAILURE() << row.fault.operation << " was accepted";
        } catch (const std::invalid_argument &refusal) {
            EXPECT_NE(std::string(refusal.what()).find(row.message), std::string::npos) << refusal.what();
        }
    }
    // Refused faults must not be stored, so the list is empty after all the rows.
    EXPECT_TRUE(vc::faults().empty());
}

// Every name from vc::operations() must be accepted as a fault, as must qualified forms for
// interfaces and metadata items. This keeps the fault vocabulary in step with what the card
// journals.
TEST_F(VirtualCard, EveryOperationAndQualifierTheCardJournalsCanBeFailed) {
    for (const std::string &operation : vc::operations()) EXPECT_NO_THROW(fail(operation)) << operation;
    for (const char *qualified : {"IDeckLink::QueryInterface:IDeckLinkOutput", "IDeckLinkConfiguration::GetFlag:444o",
                                  "IDeckLinkProfileAttributes::GetInt:vocn", "IDeckLinkHDMIInputEDID::SetInt:HIDy",
                                  "IDeckLinkVideoFrameMetadataExtensions::GetInt:cspc"})
        EXPECT_NO_THROW(fail(qualified)) << qualified;
    // operations() supports count, and each of these names is expected exactly once.
    EXPECT_EQ(vc::operations().count("IDeckLinkOutput::DisplayVideoFrameSync"), 1u);
    EXPECT_EQ(vc::operations().count("IDeckLinkTimecode::QueryInterface"), 1u);
}

// --- journal and accounting ------------------------------------------------------

TEST_F(VirtualCard, JournalRecordsCallsWithArgumentsDeviceAndResult) {
    // Two devices are configured so that the journal's device field can be seen to be 1 and not a
    // default 0.
    vc::configure({device_named("A"), device_named("B")});
    auto output = open<IDeckLinkOutput>(1);
    // Clears the journal after open<>, so the iterator and QueryInterface calls made while opening
    // do not appear and the three calls below are the whole journal.
    vc::clear_journal();
    ASSERT_EQ(output->EnableVideoOutput(bmdModeHD1080p25, bmdVideoOutputFlagDefault), S_OK);
    // Enabling again while output is already enabled is refused with E_ACCESSDENIED. The journal
    // still records the failed call with its result.
    EXPECT_EQ(output->EnableVideoOutput(bmdModeHD1080p50, bmdVideoOutputFlagDefault), E_ACCESSDENIED);
    ASSERT_EQ(output->DisableVideoOutput(), S_OK);
    const auto calls = vc::journal();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].operation, "IDeckLinkOutput::EnableVideoOutput");
    // Arguments are journaled as text, with the mode written as its four-character code and the
    // flags in hex.
    EXPECT_EQ(calls[0].arguments, "mode=Hp25 flags=0x0");
    EXPECT_EQ(calls[0].device, 1);
    EXPECT_EQ(calls[0].result, S_OK);
    EXPECT_EQ(calls[1].result, E_ACCESSDENIED);
    EXPECT_EQ(calls[2].operation, "IDeckLinkOutput::DisableVideoOutput");
    EXPECT_LT(calls[0].sequence, calls[1].sequence);
}

// The journal has a capacity below the roughly 25000 calls made here, so the early GetInt entry
// drops out. operations_called() keeps every distinct operation, with qualifiers, until
// clear_journal or reset.
TEST_F(VirtualCard, OperationsCalledOutliveTheJournalsCapacityUntilCleared) {
    auto attributes = open<IDeckLinkProfileAttributes>();
    std::int64_t value = 0;
    ASSERT_EQ(attributes->GetInt(BMDDeckLinkVideoOutputConnections, &value), S_OK);
    auto output = open<IDeckLinkOutput>();
    ComPtr<IDeckLinkDisplayMode> mode;
    // Only the number of calls matters here, so the results are not checked.
    for (int i = 0; i < 25000; ++i) output->GetDisplayMode(bmdModeHD1080p25, mode.put());
    EXPECT_EQ(calls_of("IDeckLinkProfileAttributes::GetInt").size(), 0u) << "gone from the journal";
    const std::set<std::string> expected = {"CreateDeckLinkIteratorInstance",
                                            "IDeckLinkIterator::Next",
                                            "IDeckLink::QueryInterface:IDeckLinkProfileAttributes",
                                            "IDeckLink::QueryInterface:IDeckLinkOutput",
                                            "IDeckLinkProfileAttributes::GetInt:vocn",
                                            "IDeckLinkOutput::GetDisplayMode"};
    EXPECT_EQ(vc::operations_called(), expected);
    // Each recorded name is accepted by fail(), so operations_called() only yields names the fault
    // list accepts. This also leaves a one-shot fault on each of them.
    for (const std::string &called : vc::operations_called()) EXPECT_NO_THROW(fail(called)) << called;
    vc::clear_journal();
    EXPECT_TRUE(vc::operations_called().empty());
    // The E_FAIL comes from the GetInt fault queued by the loop above. It shows that clear_journal
    // empties the record of calls but leaves pending faults in place.
    ASSERT_EQ(attributes->GetInt(BMDDeckLinkVideoOutputConnections, &value), E_FAIL) << "the fault asked above";
    // Only the one call made since clearing is listed, with its qualifier.
    EXPECT_EQ(vc::operations_called(), std::set<std::string>{"IDeckLinkProfileAttributes::GetInt:vocn"});
    mode.reset();
    output.reset();
    attributes.reset();
    // vc::reset also empties operations_called(), as clear_journal does.
    vc::reset();
    EXPECT_TRUE(vc::operations_called().empty());
}

// vc::accounting() keys counts by interface kind. live counts objects not yet freed, references
// counts outstanding references, and created counts every object ever made.
TEST_F(VirtualCard, AccountingCountsLiveObjectsAndReferencesPerKind) {
    auto output = open<IDeckLinkOutput>();
    ComPtr<IDeckLinkDisplayMode> mode;
    ASSERT_EQ(output->GetDisplayMode(bmdModeHD1080p25, mode.put()), S_OK);
    mode->AddRef();
    auto counts = vc::accounting();
    EXPECT_EQ(counts["IDeckLinkDisplayMode"].live, 1);
    // One reference comes from GetDisplayMode and one from the explicit AddRef, so the card counts
    // per reference and not per object.
    EXPECT_EQ(counts["IDeckLinkDisplayMode"].references, 2);
    EXPECT_EQ(counts["IDeckLinkOutput"].live, 1);
    // open<> released the IDeckLink it queried, so the device object is gone while the output
    // obtained from it is still live.
    EXPECT_EQ(counts["IDeckLink"].live, 0) << "the device was released after the query";
    EXPECT_EQ(counts["IDeckLink"].created, 1);
    // Balances the extra AddRef before dropping the ComPtr. Otherwise the mode would still be live
    // and live_objects would not reach 0.
    mode->Release();
    mode.reset();
    output.reset();
    EXPECT_EQ(vc::live_objects(), 0);
}

// Takes a raw pointer so the test can call Release once more than it owns. The card must count the
// extra call and report it, both in its list and on stderr.
TEST_F(VirtualCard, AReleaseTooManyIsCaughtAndReported) {
    IDeckLinkDisplayMode *mode = nullptr;
    ASSERT_EQ(open<IDeckLinkOutput>()->GetDisplayMode(bmdModeHD1080p25, &mode), S_OK);
    // The owned reference was the only one, so this Release reaches 0.
    EXPECT_EQ(mode->Release(), 0u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mode->Release(), 0u);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(vc::accounting()["IDeckLinkDisplayMode"].over_releases, 1);
    ASSERT_EQ(vc::over_release_reports().size(), 1u);
    EXPECT_NE(vc::over_release_reports()[0].find("IDeckLinkDisplayMode"), std::string::npos);
    // The report is printed to stderr exactly as stored, followed by a single newline.
    EXPECT_EQ(printed, vc::over_release_reports()[0] + "\n");
    vc::reset();  // the fixture would count it again
}

// --- refusals of the control API ------------------------------------------------

TEST_F(VirtualCard, ConfigurationsTheCardCannotHaveAreRefusedAndChangeNothing) {
    using Edit = std::function<void(vc::DeviceConfig &)>;
    // NaN is captured by value into one row's lambda, because the edits are stored in
    // std::function objects called later in the loop.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        Edit edit;
        const char *message;
    } rows[] = {
        {[](auto &c) { c.modes.push_back(bmd_fourcc("nope")); },
         "device 1: mode 'nope' is not in the card's catalogue"},
        {[](auto &c) { c.pixel_formats = {bmd_fourcc("yuv2")}; }, "pixel format 'yuv2' is not one the card knows"},
        {[](auto &c) { c.mode_pixel_formats[bmd_fourcc("nope")] = {bmdFormat10BitYUV}; },
         "mode_pixel_formats names mode 'nope'"},
        {[](auto &c) {
             // Keeps only 1080p25 in modes while giving formats for 720p50, which the device no
             // longer offers. The card must refuse this rather than ignore the entry.
             c.modes = {bmdModeHD1080p25};
             c.mode_pixel_formats[bmdModeHD720p50] = {};
         },
         "which modes does not offer"},
        {[](auto &c) { c.mode_pixel_formats[bmdModeHD720p50] = {0}; }, "pixel format '0x0'"},
        {[nan](auto &c) { c.input_frame_rate = nan; }, "input_frame_rate nan is not a rate"},
        {[](auto &c) { c.input_frame_rate = -25; }, "input_frame_rate -25 is not a rate"},
        {[](auto &c) { c.input_frame_rate = std::numeric_limits<double>::infinity(); }, "input_frame_rate inf"},
        {[](auto &c) {
             // A generated signal must name a catalogue mode, so mode 0 is refused.
             c.signal.kind = vc::SignalKind::Generated;
             c.signal.mode = 0;
         },
         "a generated signal's mode '0x0'"},
        {[](auto &c) { c.signal.stamp_sequence = true; }, "only a generated signal stamps"},
        {[](auto &c) {
             // A sequence-stamped generated signal must not also carry a pattern.
             c.signal.kind = vc::SignalKind::Generated;
             c.signal.stamp_sequence = true;
             c.signal.pattern = {1};
         },
         "carries no pattern"},
        {[](auto &c) {
             // Timecode fields are range-checked, and minutes must lie in 0..59.
             c.signal.has_timecode = true;
             c.signal.timecode.minutes = 60;
         },
         "timecode minutes 60 is not in 0..59"},
        {[](auto &c) {
             // Frames are checked against the mode's rate: 1080p25 has 25 frames a second, so the
             // frame number must be at most 24.
             c.signal.kind = vc::SignalKind::Generated;
             c.signal.mode = bmdModeHD1080p25;
             c.signal.has_timecode = true;
             c.signal.timecode.frames = 25;
         },
         "timecode frames 25 is not below the 25 frames a second of 1080p25"},
        {[](auto &c) { c.signal.metadata.ints[bmdDeckLinkFrameMetadataHDRWhitePointX] = 1; },
         "'hdwx' is not an integer item"},
        {[](auto &c) { c.signal.metadata.floats[bmd_fourcc("hdbX")] = 0.1; }, "'hdbX' is not a number item"},
    };
    // Each bad configuration is paired with a valid one, named "A", that comes first. This makes
    // the messages name device 1 and shows that one bad device refuses the whole list.
    for (const Row &row : rows) {
        vc::DeviceConfig bad = vc::default_device();
        row.edit(bad);
        try {
            vc::configure({device_named("A"), bad});
            ADD_FAILURE() << row.message << ": accepted";
        } catch (const std::invalid_argument &refusal) {
            EXPECT_NE(std::string(refusal.what()).find(row.message), std::string::npos) << refusal.what();
        }
        // Only one device remains after each refusal. So configure changes nothing on refusal, and
        // the fixture's single default device is kept rather than the valid "A".
        EXPECT_EQ(vc::device_count(), 1) << row.message;
        // Generated signals are also given to set_signal on device 0, which must refuse the same
        // faults as configure does.
        if (bad.signal.kind == vc::SignalKind::Generated) {
            EXPECT_THROW(vc::set_signal(0, bad.signal), std::invalid_argument) << row.message;
        }
    }
    vc::Signal loop_from_nowhere;
    loop_from_nowhere.kind = vc::SignalKind::Loopback;
    loop_from_nowhere.source_device = -2;
    // A loopback from a device index that cannot exist is refused with std::out_of_range rather
    // than invalid_argument.
    EXPECT_THROW(vc::set_signal(0, loop_from_nowhere), std::out_of_range);
}

// Checks the free helper functions of the control API without any device, so it uses plain TEST
// and not the card fixture. Each row must throw std::invalid_argument whose message contains the
// given text.
TEST(ControlApi, ValuesTheCardCannotHaveAreRefused) {
    struct Row {
        std::function<void()> call;
        const char *message;
    } rows[] = {
        {[] { vc::card_row_bytes(bmdFormat8BitBGRA, 1 << 30); },
         "BGRA line of 1073741824 pixels takes 4294967296 bytes"},
        {[] { vc::card_row_bytes(bmdFormat10BitYUV, std::numeric_limits<std::int32_t>::max()); },
         "more than row bytes"},
        {[] { vc::card_row_bytes(bmdFormat8BitBGRA, -1); }, "width cannot be negative"},
        {[] { vc::card_row_bytes(bmd_fourcc("nope"), 16); }, "pixel format 'nope'"},
        {[] { vc::make_timecode(300, -1, 256, 1000, false); }, "timecode hours 300 is not in 0..23"},
        {[] { vc::make_timecode(0, -1, 0, 0, false); }, "timecode minutes -1"},
        {[] { vc::make_timecode(0, 0, 60, 0, false); }, "timecode seconds 60"},
        {[] { vc::make_timecode(0, 0, 0, 120, false); }, "timecode frames 120 is not in 0..119"},
        {[] { vc::fourcc_code("pal"); }, "'pal' has 3 characters"},
        {[] { vc::fourcc_code("\xC3\xA9t\xC3\xA9s"); }, "printable ASCII"},  // four characters, six bytes
        {[] {
             // The literal is split in two because a hex escape runs on through every following
             // hex digit. Without the split, "\xA912" would be read as one escape.
             vc::fourcc_code(
                 "\xC3\xA9"
                 "12");
         },
         "has 3 characters"},  // three characters, four bytes
        {[] { vc::fourcc_code("ab\tc"); }, "printable ASCII"},
        {[] { vc::result_code(std::int64_t(1) << 32); }, "result code 4294967296 is not a 32-bit number"},
        {[] { vc::result_code(-(std::int64_t(1) << 31) - 1); }, "is not a 32-bit number"},
    };
    for (const Row &row : rows) {
        try {
            row.call();
            ADD_FAILURE() << row.message << ": accepted";
        } catch (const std::invalid_argument &refusal) {
            EXPECT_NE(std::string(refusal.what()).find(row.message), std::string::npos) << refusal.what();
        }
    }
    // The widest BGRA line that is still accepted: 4 bytes times (2^29 - 1) pixels is 2147483644,
    // just below the 32-bit signed limit. 2^30 pixels would need 4294967296 bytes and is refused
    // above.
    EXPECT_EQ(vc::card_row_bytes(bmdFormat8BitBGRA, (1 << 29) - 1), 2147483644);
    EXPECT_EQ(vc::card_row_bytes(bmdFormat8BitBGRA, 0), 0);
    EXPECT_EQ(vc::fourcc_code("pal "), bmdModePAL);
    // result_code accepts a value written as unsigned 32-bit, such as 0x80004005, and also a
    // negative HRESULT. Together with the refused rows, the accepted range is -2^31 up to 2^32 -
    // 1.
    EXPECT_EQ(vc::result_code(0x80004005), E_FAIL);
    EXPECT_EQ(vc::result_code(E_INVALIDARG), E_INVALIDARG);
    const vc::Timecode last = vc::make_timecode(23, 59, 59, 119, true);
    EXPECT_EQ(last.frames, 119);
    EXPECT_TRUE(last.drop_frame);
}

// --- output -------------------------------------------------------------------

namespace {

// A host frame that carries HDR metadata around a card frame, answering the
// items it was given (as the module's own HDR frame does).
class HdrFrame final : public IDeckLinkVideoFrame, public IDeckLinkVideoFrameMetadataExtensions {
public:
    // Takes a reference on the card frame and keeps it for the wrapper's lifetime. The destructor
    // gives it back.
    HdrFrame(IDeckLinkMutableVideoFrame *inner, vc::FrameMetadata items) : inner_(inner), items_(std::move(items)) {
        inner_->AddRef();
    }
    ~HdrFrame() { inner_->Release(); }
    // IUnknown is answered with the IDeckLinkVideoFrame base so that every query for identity
    // yields the same pointer. Unknown interfaces clear the out pointer and return E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (iid == IID_IDeckLinkVideoFrameMetadataExtensions) {
            *out = static_cast<IDeckLinkVideoFrameMetadataExtensions *>(this);
        } else if (iid == IID_IUnknown || iid == IID_IDeckLinkVideoFrame) {
            *out = static_cast<IDeckLinkVideoFrame *>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // AddRef and Release only count and never delete, since the test keeps the frame on its stack.
    // The count lets the test check that the card gave back every reference it took.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    long GetWidth() override { return inner_->GetWidth(); }
    long GetHeight() override { return inner_->GetHeight(); }
    long GetRowBytes() override { return inner_->GetRowBytes(); }
    BMDPixelFormat GetPixelFormat() override { return inner_->GetPixelFormat(); }
    // Adds the HDR flag to the inner frame's flags. The card asks for metadata only from frames
    // carrying that flag.
    BMDFrameFlags GetFlags() override { return inner_->GetFlags() | bmdFrameContainsHDRMetadata; }
    HRESULT GetBytes(void **buffer) override { return inner_->GetBytes(buffer); }
    HRESULT GetTimecode(BMDTimecodeFormat f, IDeckLinkTimecode **t) override { return inner_->GetTimecode(f, t); }
    HRESULT GetAncillaryData(IDeckLinkVideoFrameAncillary **a) override { return inner_->GetAncillaryData(a); }
    // Answers only the integer items it was built with and refuses any other ID with E_INVALIDARG,
    // so the card can record exactly which items the host supplied.
    HRESULT GetInt(BMDDeckLinkFrameMetadataID id, std::int64_t *value) override {
        auto found = items_.ints.find(id);
        if (found == items_.ints.end()) return E_INVALIDARG;
        *value = found->second;
        return S_OK;
    }
    HRESULT GetFloat(BMDDeckLinkFrameMetadataID id, double *value) override {
        auto found = items_.floats.find(id);
        if (found == items_.floats.end()) return E_INVALIDARG;
        *value = found->second;
        return S_OK;
    }
    HRESULT GetFlag(BMDDeckLinkFrameMetadataID, bool *) override { return E_INVALIDARG; }
    HRESULT GetString(BMDDeckLinkFrameMetadataID, const char **) override { return E_INVALIDARG; }
    // Metadata bytes are never offered, and size is set to 0 before refusing.
    HRESULT GetBytes(BMDDeckLinkFrameMetadataID, void *, std::uint32_t *size) override {
        *size = 0;
        return E_INVALIDARG;
    }
    int references = 1;

private:
    IDeckLinkMutableVideoFrame *inner_;
    vc::FrameMetadata items_;
};

}  // namespace

// Every test starts with output open on the default device and enabled in 720p50. Frames that
// should be shown are therefore 1280 by 720.
class Output : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        output = open<IDeckLinkOutput>();
        ASSERT_EQ(output->EnableVideoOutput(bmdModeHD720p50, bmdVideoOutputFlagDefault), S_OK);
    }
    void TearDown() override {
        // Releases the fixture's output before the base TearDown runs, so the base fixture's
        // checks run without this handle still held.
        output.reset();
        CardTest::TearDown();
    }
    // Uses EXPECT rather than ASSERT, because an ASSERT cannot return a value. On failure it
    // returns an empty pointer, which callers check where it matters.
    ComPtr<IDeckLinkMutableVideoFrame> frame(std::int32_t width, std::int32_t height, std::int32_t row_bytes,
                                             BMDPixelFormat format = bmdFormat10BitYUV) {
        ComPtr<IDeckLinkMutableVideoFrame> created;
        EXPECT_EQ(output->CreateVideoFrame(width, height, row_bytes, format, bmdFrameFlagDefault, created.put()), S_OK);
        return created;
    }
    ComPtr<IDeckLinkOutput> output;
};

TEST_F(Output, CreatesFramesAsAskedAndRefusesImpossibleOnes) {
    // 3424 is the smallest row size accepted for 1280-pixel v210: the table below expects 3423 to
    // be refused.
    auto created = frame(1280, 720, 3424);  // the tightest v210 line
    ASSERT_TRUE(created);
    EXPECT_EQ(created->GetWidth(), 1280);
    EXPECT_EQ(created->GetHeight(), 720);
    EXPECT_EQ(created->GetRowBytes(), 3424);
    EXPECT_EQ(created->GetPixelFormat(), bmdFormat10BitYUV);
    void *bytes = nullptr;
    ASSERT_EQ(created->GetBytes(&bytes), S_OK);
    // Writes the full row_bytes times height area, so a buffer smaller than the asked geometry
    // would show up here.
    std::memset(bytes, 0x5A, 3424 * 720);  // all of it is writable

    struct Bad {
        std::int32_t width, height, row_bytes;
        BMDPixelFormat format;
    } bad[] = {{1280, 720, 3423, bmdFormat10BitYUV},
               {0, 720, 3424, bmdFormat10BitYUV},
               {1280, -1, 3424, bmdFormat10BitYUV},
               {1281, 720, 5120, bmdFormat8BitBGRA},
               {1280, 720, 5760, bmd_fourcc("nope")}};
    for (const Bad &b : bad) {
        ComPtr<IDeckLinkMutableVideoFrame> refused;
        EXPECT_EQ(output->CreateVideoFrame(b.width, b.height, b.row_bytes, b.format, 0, refused.put()), E_INVALIDARG)
            << b.width << "x" << b.height << " " << b.row_bytes;
        EXPECT_FALSE(refused);
    }
}

TEST_F(Output, ShowsAFrameOfTheEnabledModeAndRecordsItsBytes) {
    auto shown = frame(1280, 720, 3424);
    void *bytes = nullptr;
    ASSERT_EQ(shown->GetBytes(&bytes), S_OK);
    // A byte pattern that changes with position makes a shifted or truncated copy fail the memcmp
    // below.
    for (int i = 0; i < 3424 * 720; ++i) static_cast<std::uint8_t *>(bytes)[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(output->DisplayVideoFrameSync(shown.get()), S_OK);
    ASSERT_EQ(output->DisplayVideoFrameSync(shown.get()), S_OK);

    const auto frames = vc::shown_frames(0);
    ASSERT_EQ(frames.size(), 2u);
    // Two frames were shown and the second has sequence 2, so shown frames are numbered from 1.
    EXPECT_EQ(frames[1].sequence, 2u);
    EXPECT_EQ(frames[1].mode, bmdModeHD720p50);
    EXPECT_EQ(frames[1].row_bytes, 3424);
    EXPECT_EQ(frames[1].pixel_format, bmdFormat10BitYUV);
    ASSERT_EQ(frames[1].bytes.size(), 3424u * 720u);
    EXPECT_EQ(std::memcmp(frames[1].bytes.data(), bytes, frames[1].bytes.size()), 0);
    EXPECT_FALSE(frames[1].metadata_interface) << "a frame without the HDR flag is not asked";
}

TEST_F(Output, RefusesFramesThatDoNotFitTheEnabledMode) {
    auto wrong_size = frame(1920, 1080, 5120);
    EXPECT_EQ(output->DisplayVideoFrameSync(wrong_size.get()), E_INVALIDARG);
    // A null frame is refused with E_POINTER before any other check.
    EXPECT_EQ(output->DisplayVideoFrameSync(nullptr), E_POINTER);
    // The injected fault makes the card's read of the frame bytes fail, so display returns E_FAIL.
    // CreateVideoFrame does not spend this fault, since creating the frame does not call GetBytes.
    fail("IDeckLinkMutableVideoFrame::GetBytes");
    auto unreadable = frame(1280, 720, 3424);
    EXPECT_EQ(output->DisplayVideoFrameSync(unreadable.get()), E_FAIL);
    ASSERT_EQ(output->DisableVideoOutput(), S_OK);
    auto fits = frame(1280, 720, 3424);
    EXPECT_EQ(output->DisplayVideoFrameSync(fits.get()), E_ACCESSDENIED) << "output is disabled";
    // None of the refused attempts counts as a shown frame.
    EXPECT_EQ(vc::status(0).frames_shown, 0u);
}

TEST_F(Output, AsksAnHdrFrameForEveryItemAndRecordsTheAnswers) {
    auto inner = frame(1280, 720, 3424);
    vc::FrameMetadata items;
    items.ints[bmdDeckLinkFrameMetadataColorspace] = bmdColorspaceRec2020;
    items.ints[bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc] = 2;
    items.floats[bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX] = 0.708;
    items.floats[bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel] = 50.0;
    // The wrapper lives on the stack and starts at one reference. Anything the card adds during
    // display must be released before the call returns.
    HdrFrame hdr(inner.get(), items);
    // Clears the journal so that what is left after display comes from the metadata queries.
    vc::clear_journal();
    ASSERT_EQ(output->DisplayVideoFrameSync(&hdr), S_OK);
    EXPECT_EQ(hdr.references, 1) << "the card gave back every reference it took";

    const auto shown = vc::shown_frames(0).back();
    EXPECT_EQ(shown.flags, bmdFrameContainsHDRMetadata);
    EXPECT_TRUE(shown.metadata_interface);
    // The recorded items equal exactly those given, so the card asked for every item and stored
    // each answer as it was.
    EXPECT_EQ(shown.metadata.ints, items.ints);
    EXPECT_EQ(shown.metadata.floats, items.floats);
}

// Output is disabled when the handle that enabled it is released, not when any other handle on the
// same device goes.
TEST_F(Output, ReleasingTheOutputThatEnabledItDisablesIt) {
    EXPECT_TRUE(vc::status(0).output_enabled);
    auto other = open<IDeckLinkOutput>();
    other.reset();
    EXPECT_TRUE(vc::status(0).output_enabled) << "another handle's release changes nothing";
    output.reset();
    EXPECT_FALSE(vc::status(0).output_enabled);
}

// With pace_output, each synchronous display waits for its frame slot. At 1080p50 a slot is 20 ms,
// so four frames span at least three slots, 60 ms, with 2 ms of slack.
TEST_F(Output, PacingHoldsEachFrameForItsSlot) {
    // Releases the fixture's handle before reconfiguring, so the card is not replaced while that
    // output is still held and enabled.
    output.reset();
    vc::DeviceConfig config = vc::default_device();
    config.pace_output = true;
    vc::configure({config});
    output = open<IDeckLinkOutput>();
    ASSERT_EQ(output->EnableVideoOutput(bmdModeHD1080p50, 0), S_OK);
    auto shown = frame(1920, 1080, 5120);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(output->DisplayVideoFrameSync(shown.get()), S_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * 20 - 2));
}
