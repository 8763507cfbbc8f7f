// Device discovery, capabilities and display modes, against the virtual card.

#include <string>
#include <vector>

#include "card_test_support.h"
#include "device/device.h"
#include "device/error_line.h"

using namespace DeckLink;
namespace vc = virtual_card;

namespace {

// Builds a card from the virtual card's default device with the given name and connection masks;
// both directions default to SDI, and a mask of 0 leaves that direction without connections.
vc::DeviceConfig device(const std::string &name, std::int64_t inputs = bmdVideoConnectionSDI,
                        std::int64_t outputs = bmdVideoConnectionSDI) {
    vc::DeviceConfig config = vc::default_device();
    config.name = name;
    config.input_connections = inputs;
    config.output_connections = outputs;
    return config;
}

// Starts capturing stderr when constructed; text() ends the capture and returns what was written
// since, so an instance must exist before the calls whose output it checks.
struct Stderr {
    Stderr() { ::testing::internal::CaptureStderr(); }
    std::string text() { return ::testing::internal::GetCapturedStderr(); }
};

}  // namespace

class Discovery : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        vc::configure({device("Alpha"), device("Beta")});
    }
};

// A number, when given, is written right after the text with its sign, and each call ends its line
// with exactly one newline.
TEST(ErrorLine, OneLineWithANewlineAndOptionalNumber) {
    Stderr err;
    write_error_line("Could not create frame");
    write_error_line("Could not find DeckLink device at index ", -1);
    EXPECT_EQ(err.text(), "Could not create frame\nCould not find DeckLink device at index -1\n");
}

TEST_F(Discovery, ListsNamesInIteratorOrderLeavingOutUnreadableOnes) {
    EXPECT_EQ(list_device_names(), (std::vector<std::string>{"Alpha", "Beta"}));
    // The name fault is placed on device 0, so Alpha is dropped from the list while Beta, still
    // readable, is kept.
    fail("IDeckLink::GetDisplayName", 1, 0);
    EXPECT_EQ(list_device_names(), (std::vector<std::string>{"Beta"}));
}

// Neither a failing iterator nor an empty device list makes these calls write to stderr; both
// yield an empty list and a capabilities record with an empty name and no directions.
TEST_F(Discovery, NoDriverOrNoDevicesGiveNothingAndWriteNothing) {
    Stderr err;
    fail("CreateDeckLinkIteratorInstance", 2);
    EXPECT_TRUE(list_device_names().empty());
    const DeviceCapabilities none = get_device_capabilities(0);
    EXPECT_EQ(none.name, "");
    EXPECT_FALSE(none.supports_input);
    EXPECT_FALSE(none.supports_output);
    vc::configure({});
    EXPECT_TRUE(list_device_names().empty());
    EXPECT_EQ(get_device_capabilities(0).name, "");
    EXPECT_EQ(err.text(), "");
}

// One case of device selection: name becomes the test's name, index is passed to select_device,
// no_driver makes the iterator fail, and line is the exact stderr text expected, empty on success.
struct SelectRow {
    const char *name;
    int index;
    bool no_driver;
    const char *selected;  // null: fails
    const char *line;
};

class Select : public Discovery, public ::testing::WithParamInterface<SelectRow> {};

TEST_P(Select, SelectsByIndexOrWritesOneLine) {
    const SelectRow &row = GetParam();
    if (row.no_driver) fail("CreateDeckLinkIteratorInstance");
    Stderr err;
    ComPtr<IDeckLink> selected = select_device(row.index);
    EXPECT_EQ(err.text(), row.line);
    if (row.selected == nullptr) {
        EXPECT_FALSE(selected);
    } else {
        ASSERT_TRUE(selected);
        EXPECT_EQ(read_sdk_string([&](const char **t) { return selected->GetDisplayName(t); }), row.selected);
        EXPECT_EQ(vc::accounting()["IDeckLink"].live, 1) << "only the selected device is held";
        EXPECT_EQ(vc::accounting()["IDeckLinkIterator"].live, 0);
    }
}

// Indices 0 and 1 pick Alpha and Beta silently; 2, one past the end, and -1 both fail and print
// the index asked for; a failing iterator prints its own line instead.
INSTANTIATE_TEST_SUITE_P(
    Index, Select,
    ::testing::Values(SelectRow{"First", 0, false, "Alpha", ""}, SelectRow{"Second", 1, false, "Beta", ""},
                      SelectRow{"PastTheEnd", 2, false, nullptr, "Could not find DeckLink device at index 2\n"},
                      SelectRow{"Negative", -1, false, nullptr, "Could not find DeckLink device at index -1\n"},
                      SelectRow{"NoDriver", 0, true, nullptr, "Could not create DeckLink iterator\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// One device configured alone; fault, when not null, names the call made to fail, and expected is
// the whole record get_device_capabilities must return.
struct CapabilityRow {
    const char *name;
    vc::DeviceConfig config;
    int index;
    const char *fault;  // made to fail always, on device 0
    DeviceCapabilities expected;
};

class Capabilities : public CardTest, public ::testing::WithParamInterface<CapabilityRow> {};

TEST_P(Capabilities, ReportsNameAndDirectionsWithoutWritingAnything) {
    const CapabilityRow &row = GetParam();
    vc::configure({row.config});
    if (row.fault != nullptr) fail(row.fault, -1, 0);
    Stderr err;
    const DeviceCapabilities got = get_device_capabilities(row.index);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(got.name, row.expected.name);
    EXPECT_EQ(got.supports_input, row.expected.supports_input);
    EXPECT_EQ(got.supports_output, row.expected.supports_output);
}

// Each direction follows its connection mask; an index off either end gives the empty record; an
// unreadable name clears only the name; a failing attributes query keeps the name but clears both
// directions, and a failing vicn read clears input only.
INSTANTIATE_TEST_SUITE_P(
    Devices, Capabilities,
    ::testing::Values(
        CapabilityRow{"Both", device("Duo"), 0, nullptr, {"Duo", true, true}},
        CapabilityRow{"OutputsOnly", device("Out", 0, bmdVideoConnectionHDMI), 0, nullptr, {"Out", false, true}},
        CapabilityRow{"InputsOnly", device("In", bmdVideoConnectionOpticalSDI, 0), 0, nullptr, {"In", true, false}},
        CapabilityRow{"PastTheEnd", device("Duo"), 1, nullptr, {"", false, false}},
        CapabilityRow{"Negative", device("Duo"), -1, nullptr, {"", false, false}},
        CapabilityRow{"UnreadableName", device("Duo"), 0, "IDeckLink::GetDisplayName", {"", true, true}},
        CapabilityRow{"NoAttributes",
                      device("Duo"),
                      0,
                      "IDeckLink::QueryInterface:IDeckLinkProfileAttributes",
                      {"Duo", false, false}},
        CapabilityRow{
            "UnreadableInputs", device("Duo"), 0, "IDeckLinkProfileAttributes::GetInt:vicn", {"Duo", false, true}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- display modes ---------------------------------------------------------------

namespace {

// A display mode with any rate, for rates the catalogue does not write that way.
class FixedMode final : public IDeckLinkDisplayMode {
public:
    // No reference count is kept: AddRef and Release return fixed numbers and never delete, so a
    // FixedMode can live on the stack; QueryInterface refuses every interface, and GetName fails
    // with E_FAIL when built unreadable.
    FixedMode(BMDTimeValue duration, BMDTimeScale scale, bool readable = true)
        : duration_(duration), scale_(scale), readable_(readable) {}
    HRESULT QueryInterface(REFIID, void **out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetName(const char **name) override {
        if (!readable_) return E_FAIL;
        *name = strdup("Fixed");
        return S_OK;
    }
    // Gives a code no DisplayMode member names, so the test can see describe_display_mode pass it
    // through unchanged.
    BMDDisplayMode GetDisplayMode() override { return bmd_fourcc("fixd"); }
    long GetWidth() override { return 1920; }
    long GetHeight() override { return 1080; }
    HRESULT GetFrameRate(BMDTimeValue *duration, BMDTimeScale *scale) override {
        *duration = duration_;
        *scale = scale_;
        return S_OK;
    }

private:
    BMDTimeValue duration_;
    BMDTimeScale scale_;
    bool readable_;
};

}  // namespace

// The expected rate is scale over duration in double, compared exactly: 60000 / 1001 is about
// 59.94 and 25 / 1 is 25.0; a failing GetName leaves the name empty.
TEST(DescribeDisplayMode, RateIsTimeScaleOverFrameDuration) {
    FixedMode p5994(1001, 60000), p25(1, 25), unnamed(1000, 50000, false);
    const DisplayModeInfo a = describe_display_mode(&p5994);
    EXPECT_EQ(a.framerate, 60000.0 / 1001.0);
    EXPECT_NEAR(a.framerate, 59.94, 0.001);
    EXPECT_EQ(a.name, "Fixed");
    EXPECT_EQ(static_cast<std::uint32_t>(a.display_mode), bmd_fourcc("fixd")) << "a value no member names";
    EXPECT_EQ(a.width, 1920);
    EXPECT_EQ(a.height, 1080);
    EXPECT_EQ(describe_display_mode(&p25).framerate, 25.0);
    EXPECT_EQ(describe_display_mode(&unnamed).name, "");
}

class DisplayModes : public CardTest {
protected:
    // One device offering four modes in a fixed order; output holds its output interface for each
    // test and is dropped in TearDown before the base teardown runs.
    void SetUp() override {
        CardTest::SetUp();
        vc::DeviceConfig config = vc::default_device();
        config.modes = {bmdModeHD1080p25, bmdModeHD1080p5994, bmdModeMode4K2160p2997, bmdModeHD720p50};
        vc::configure({config});
        ComPtr<IDeckLink> device = find_device(0);
        ASSERT_TRUE(device);
        output = query_interface<IDeckLinkOutput>(device.get());
        ASSERT_TRUE(output);
    }
    void TearDown() override {
        output.reset();
        CardTest::TearDown();
    }
    // Returns a fresh iterator each call, starting at the first mode; EXPECT_EQ is used because
    // ASSERT cannot be used in a function that returns a value.
    ComPtr<IDeckLinkDisplayModeIterator> modes() {
        ComPtr<IDeckLinkDisplayModeIterator> iterator;
        EXPECT_EQ(output->GetDisplayModeIterator(iterator.put()), S_OK);
        return iterator;
    }
    ComPtr<IDeckLinkOutput> output;
};

TEST_F(DisplayModes, ListDescribesEveryModeInTheIteratorsOrder) {
    const auto infos = list_display_modes(modes().get());
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[0].display_mode, DisplayMode::HD1080p25);
    EXPECT_EQ(infos[0].framerate, 25.0);
    EXPECT_EQ(infos[1].name, "1080p59.94");
    EXPECT_EQ(infos[1].framerate, 60000.0 / 1001.0);
    EXPECT_EQ(infos[2].display_mode, DisplayMode::Mode4K2160p2997);
    EXPECT_EQ(infos[2].width, 3840);
    EXPECT_EQ(infos[2].height, 2160);
    EXPECT_EQ(infos[3].name, "720p50");
    EXPECT_EQ(vc::accounting()["IDeckLinkDisplayMode"].created, 4);
}

TEST_F(DisplayModes, IteratingLookupTakesTheWantedModeAndReleasesThoseBefore) {
    auto iterator = modes();
    ComPtr<IDeckLinkDisplayMode> found = find_display_mode(iterator.get(), DisplayMode::Mode4K2160p2997);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetDisplayMode(), bmdModeMode4K2160p2997);
    EXPECT_EQ(vc::accounting()["IDeckLinkDisplayMode"].live, 1);
    // The lookup stops at the third mode, so only 3 objects are made, and releases the two it
    // passed; a mode not offered gives an empty pointer after releasing every mode it walked.
    EXPECT_EQ(vc::accounting()["IDeckLinkDisplayMode"].created, 3);
    EXPECT_FALSE(find_display_mode(modes().get(), DisplayMode::HD1080p50));
    EXPECT_EQ(vc::accounting()["IDeckLinkDisplayMode"].live, 1);
}

// get_display_mode asks IDeckLinkOutput::GetDisplayMode directly; a mode not offered and a failing
// call both give an empty pointer.
TEST_F(DisplayModes, DirectLookupAsksTheInterface) {
    ComPtr<IDeckLinkDisplayMode> found = get_display_mode(output.get(), DisplayMode::HD720p50);
    ASSERT_TRUE(found);
    EXPECT_EQ(describe_display_mode(found.get()).width, 1280);
    EXPECT_FALSE(get_display_mode(output.get(), DisplayMode::HD1080p50));
    fail("IDeckLinkOutput::GetDisplayMode");
    EXPECT_FALSE(get_display_mode(output.get(), DisplayMode::HD720p50));
}

TEST_F(DisplayModes, UnreadableNameLeavesItEmpty) {
    // With the name failing for every mode, all four are still listed with their other fields
    // filled.
    fail("IDeckLinkDisplayMode::GetName", -1);
    const auto infos = list_display_modes(modes().get());
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[0].name, "");
    EXPECT_EQ(infos[0].width, 1920);
}

// Moves pass the one reference along without adding any and a self-move keeps it, so the count
// stays at 1; a second reset() on an empty pointer releases nothing more.
TEST_F(DisplayModes, ComPtrReleasesExactlyOnce) {
    ComPtr<IDeckLinkDisplayMode> a = get_display_mode(output.get(), DisplayMode::HD720p50);
    ComPtr<IDeckLinkDisplayMode> b(std::move(a));
    EXPECT_FALSE(a);
    a = std::move(b);
    a = std::move(a);  // self-move keeps the reference
    EXPECT_EQ(vc::accounting()["IDeckLinkDisplayMode"].references, 1);
    ASSERT_EQ(output->GetDisplayMode(bmdModeHD1080p25, a.put()), S_OK);  // put() released the old one
    EXPECT_EQ(vc::accounting()["IDeckLinkDisplayMode"].live, 1);
    a.reset();
    a.reset();
    EXPECT_EQ(vc::accounting()["IDeckLinkDisplayMode"].live, 0);
}
