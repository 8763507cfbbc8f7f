// DeckLinkOutput against the virtual card: lifecycle and states, what it asks
// of the card (journal), what it holds (accounting), frames as the card shows
// them, and the error lines.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "card_test_support.h"
#include "output/output.h"

using namespace DeckLink;
namespace vc = virtual_card;

namespace {

// The constructor starts capturing and text() returns what was written since then and ends the
// capture, so each Stderr must be read once before another capture begins.
struct Stderr {
    Stderr() { ::testing::internal::CaptureStderr(); }
    std::string text() { return ::testing::internal::GetCapturedStderr(); }
};

VideoSettings settings(DisplayMode mode, PixelFormat format, std::int32_t width, std::int32_t height) {
    VideoSettings s;
    s.mode = mode;
    s.format = format;
    s.width = width;
    s.height = height;
    return s;
}

// NTSC is the card's smallest picture: 720 × 486.
VideoSettings ntsc(PixelFormat format = PixelFormat::YUV8) { return settings(DisplayMode::NTSC, format, 720, 486); }
// PAL is 720 × 576, with a different mode from NTSC so that switching between them changes the
// mode.
VideoSettings pal(PixelFormat format = PixelFormat::YUV8) { return settings(DisplayMode::PALp, format, 720, 576); }

// Byte i is i × 7 + seed modulo 256, so different seeds give pictures that can be told apart, and
// a shifted copy fails to compare equal.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

// The size of the frame buffer (below 16 MiB), found by what set_frame_data() accepts.
std::size_t buffer_size(DeckLinkOutput &output) {
    // The 16 MiB probe is built once as zeros and shared by every call, because only its length
    // matters.
    static const std::vector<std::uint8_t> probe(std::size_t(1) << 24);
    Stderr err;
    std::size_t size = 0;
    // Binary search from 8 MiB down to 1: each accepted size + step is kept. For a 1440 × 486
    // buffer of 699840 bytes, 524288 is accepted, 786432 refused and 655360 accepted, and so on
    // until size is exactly 699840.
    for (std::size_t step = probe.size() / 2; step > 0; step /= 2)
        if (output.set_frame_data(probe.data(), size + step)) size += step;
    // Discards the "Frame data too large" lines written by the refused probes.
    err.text();
    return size;
}

}  // namespace

class Playback : public CardTest {
protected:
    // Destroys the output first, so any card objects it still holds are released before
    // CardTest::TearDown runs.
    void TearDown() override {
        output.reset();
        CardTest::TearDown();
    }
    std::int64_t live(const char *kind) { return vc::accounting()[kind].live; }
    std::size_t count(const std::string &operation) { return calls_of(operation).size(); }

    // Each test starts with a fresh output that has not been initialized.
    std::unique_ptr<DeckLinkOutput> output = std::make_unique<DeckLinkOutput>();
};

// --- states ------------------------------------------------------------------------

TEST_F(Playback, AFreshObjectAnswersEveryMethodWithoutAskingTheCard) {
    // Five lines are expected: setup_output, display_frame and get_supported_display_modes each
    // report that the output is not initialized, get_video_settings warns, and the one-byte
    // set_frame_data finds no room. is_pixel_format_supported, stop_output and cleanup write
    // nothing.
    Stderr err;
    EXPECT_FALSE(output->setup_output(ntsc()));
    EXPECT_FALSE(output->display_frame());
    EXPECT_TRUE(output->get_supported_display_modes().empty());
    const VideoSettings defaults = output->get_video_settings(DisplayMode::HD1080p2997);
    EXPECT_FALSE(output->is_pixel_format_supported(DisplayMode::HD1080p25, PixelFormat::YUV10));
    EXPECT_TRUE(output->stop_output());
    output->cleanup();
    const std::uint8_t byte = 1;
    EXPECT_FALSE(output->set_frame_data(&byte, 1));
    // A zero-length copy fits even an empty buffer, so it succeeds.
    EXPECT_TRUE(output->set_frame_data(nullptr, 0));
    EXPECT_EQ(err.text(),
              "DeckLink output not initialized\n"
              "DeckLink output not initialized\n"
              "DeckLink output not initialized\n"
              "Warning: DeckLink output not initialized, using default settings\n"
              "Frame data too large\n");
    EXPECT_TRUE(vc::journal().empty());

    // The defaults keep the requested mode but fill in BGRA, 1920 × 1080 at 25, Rec709 and SDR.
    EXPECT_EQ(defaults.mode, DisplayMode::HD1080p2997);
    EXPECT_EQ(defaults.format, PixelFormat::BGRA);
    EXPECT_EQ(defaults.width, 1920);
    EXPECT_EQ(defaults.height, 1080);
    EXPECT_EQ(defaults.framerate, 25.0);
    EXPECT_EQ(defaults.colorimetry, Gamut::Rec709);
    EXPECT_EQ(defaults.eotf, Eotf::SDR);

    // Before setup, get_current_output_info reports its own defaults, HD1080p25 and 10-bit YUV,
    // which differ from those of get_video_settings.
    const OutputInfo info = output->get_current_output_info();
    EXPECT_EQ(info.display_mode, DisplayMode::HD1080p25);
    EXPECT_EQ(info.pixel_format, PixelFormat::YUV10);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1080);
    EXPECT_EQ(info.framerate, 25.0);
    EXPECT_FALSE(info.rgb444_mode_enabled);
    EXPECT_EQ(info.display_mode_name, "Unknown mode");
    EXPECT_EQ(info.pixel_format_name, "10-bit YUV (v210)");
}

TEST_F(Playback, InitializeHoldsDeviceOutputAndConfigurationUntilCleanup) {
    // Initialize keeps the device, its output and its configuration, but no iterator.
    ASSERT_TRUE(output->initialize(0));
    EXPECT_EQ(live("IDeckLink"), 1);
    EXPECT_EQ(live("IDeckLinkOutput"), 1);
    EXPECT_EQ(live("IDeckLinkConfiguration"), 1);
    EXPECT_EQ(live("IDeckLinkIterator"), 0);
    ASSERT_TRUE(output->setup_output(ntsc()));
    EXPECT_TRUE(vc::status(0).output_enabled);

    output->cleanup();
    output->cleanup();  // releases nothing twice
    EXPECT_EQ(vc::live_objects(), 0);
    EXPECT_TRUE(vc::over_release_reports().empty());
    // Only the first cleanup disables the enabled output; the second asks the card for nothing.
    EXPECT_EQ(count("IDeckLinkOutput::DisableVideoOutput"), 1u);
    EXPECT_FALSE(vc::status(0).output_enabled);

    Stderr err;
    // After cleanup the object behaves as if it had never been initialized.
    EXPECT_FALSE(output->display_frame());
    EXPECT_EQ(err.text(), "DeckLink output not initialized\n");
    ASSERT_TRUE(output->initialize(0)) << "a released object opens again";
    EXPECT_TRUE(output->setup_output(ntsc()));
}

TEST_F(Playback, DestructionReleasesEverythingFromEveryState) {
    // Enabled
    ASSERT_TRUE(output->initialize());
    ASSERT_TRUE(output->setup_output(ntsc()));
    output.reset();
    EXPECT_EQ(vc::live_objects(), 0);
    EXPECT_FALSE(vc::status(0).output_enabled);
    EXPECT_EQ(count("IDeckLinkOutput::DisableVideoOutput"), 1u);
    // Partly opened
    output = std::make_unique<DeckLinkOutput>();
    // Initialize is made to stop at the configuration query, which leaves the device and its
    // output held; destruction must still release both.
    fail("IDeckLink::QueryInterface:IDeckLinkConfiguration");
    Stderr err;
    EXPECT_FALSE(output->initialize());
    err.text();
    output.reset();
    EXPECT_EQ(vc::live_objects(), 0);
}

// One row for each way initialize can fail: the card call made to fail, the device index asked
// for, the expected stderr line, and how many objects of each kind stay live.
struct InitializeFailure {
    const char *name;
    const char *fault;  // null: none
    int index;
    const char *line;
    int devices_held, outputs_held, configurations_held;
};

class InitializeFails : public Playback, public ::testing::WithParamInterface<InitializeFailure> {};

TEST_P(InitializeFails, WritesItsLineAndKeepsWhatItGot) {
    const InitializeFailure &row = GetParam();
    // Two devices, so index 1 exists and 5 and -1 do not.
    vc::configure({vc::default_device(), vc::default_device()});
    if (row.fault != nullptr) fail(row.fault);
    Stderr err;
    EXPECT_FALSE(output->initialize(row.index));
    EXPECT_EQ(err.text(), std::string(row.line) + "\n");
    EXPECT_EQ(live("IDeckLink"), row.devices_held);
    EXPECT_EQ(live("IDeckLinkOutput"), row.outputs_held);
    EXPECT_EQ(live("IDeckLinkConfiguration"), row.configurations_held);
    EXPECT_EQ(live("IDeckLinkIterator"), 0);
}

// The held counts grow with the step reached: nothing before a device is found, then the device,
// then its output as well.
INSTANTIATE_TEST_SUITE_P(
    Steps, InitializeFails,
    ::testing::Values(InitializeFailure{"NoDriver", "CreateDeckLinkIteratorInstance", 0,
                                        "Could not create DeckLink iterator", 0, 0, 0},
                      InitializeFailure{"PastTheEnd", nullptr, 5, "Could not find DeckLink device at index 5", 0, 0, 0},
                      InitializeFailure{"Negative", nullptr, -1, "Could not find DeckLink device at index -1", 0, 0, 0},
                      InitializeFailure{"NoOutput", "IDeckLink::QueryInterface:IDeckLinkOutput", 1,
                                        "Could not get IDeckLinkOutput interface", 1, 0, 0},
                      InitializeFailure{"NoConfiguration", "IDeckLink::QueryInterface:IDeckLinkConfiguration", 1,
                                        "Could not get IDeckLinkConfiguration interface", 1, 1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// With only the configuration missing, setup and display still work, and the 444 flag is neither
// set nor reported.
TEST_F(Playback, PartlyOpenedWithItsOutputPlaysWithoutTouchingThe444Flag) {
    fail("IDeckLink::QueryInterface:IDeckLinkConfiguration");
    Stderr err;
    EXPECT_FALSE(output->initialize());
    EXPECT_EQ(err.text(), "Could not get IDeckLinkConfiguration interface\n");
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::RGB12)));
    EXPECT_TRUE(output->display_frame());
    EXPECT_EQ(count("IDeckLinkConfiguration::SetFlag"), 0u);
    EXPECT_FALSE(output->get_current_output_info().rgb444_mode_enabled);
}

TEST_F(Playback, InitializeAgainReleasesWhatItHeldOnceTheNewDeviceIsFound) {
    vc::configure({vc::default_device(), vc::default_device()});
    ASSERT_TRUE(output->initialize(0));
    ASSERT_TRUE(output->setup_output(ntsc()));

    Stderr err;
    EXPECT_FALSE(output->initialize(2));  // no such device: the object stays as it was
    EXPECT_EQ(err.text(), "Could not find DeckLink device at index 2\n");
    // The failed lookup left the old output enabled and usable.
    EXPECT_TRUE(vc::status(0).output_enabled);
    EXPECT_TRUE(output->display_frame());

    // Device 0 is stopped and released only once device 1 is found, so exactly one object of each
    // kind is live afterwards.
    ASSERT_TRUE(output->initialize(1));
    EXPECT_FALSE(vc::status(0).output_enabled) << "the old output was stopped";
    EXPECT_EQ(live("IDeckLink"), 1);
    EXPECT_EQ(live("IDeckLinkOutput"), 1);
    EXPECT_EQ(live("IDeckLinkConfiguration"), 1);
    ASSERT_TRUE(output->setup_output(ntsc()));
    EXPECT_TRUE(vc::status(1).output_enabled);
}

// --- setup_output ----------------------------------------------------------------------

TEST_F(Playback, OnlyAChangeOfModeDisablesAndEnablesAgain) {
    ASSERT_TRUE(output->initialize());
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::YUV8)));
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::RGB12)));  // the format only
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::BGRA)));
    // Changing only the format within NTSC reuses the output that is already enabled.
    EXPECT_EQ(count("IDeckLinkOutput::EnableVideoOutput"), 1u);
    EXPECT_EQ(count("IDeckLinkOutput::DisableVideoOutput"), 0u);

    vc::clear_journal();
    // Changing to PAL disables first and then enables with the new mode; only those two calls are
    // taken from the journal, to check their order.
    ASSERT_TRUE(output->setup_output(pal()));
    const auto calls = vc::journal();
    std::vector<std::string> order;
    for (const auto &call : calls)
        if (call.operation == "IDeckLinkOutput::DisableVideoOutput" ||
            call.operation == "IDeckLinkOutput::EnableVideoOutput")
            order.push_back(call.operation + "(" + call.arguments + ")");
    EXPECT_EQ(order, (std::vector<std::string>{"IDeckLinkOutput::DisableVideoOutput()",
                                               "IDeckLinkOutput::EnableVideoOutput(mode=palp flags=0x0)"}));
    EXPECT_EQ(vc::status(0).output_mode, bmdModePALp);

    ASSERT_TRUE(output->stop_output());
    ASSERT_TRUE(output->setup_output(pal(PixelFormat::YUV10)));  // stopped: enabled again, same mode
    // Counted since the journal was cleared: the disable and enable of the PAL change,
    // stop_output's disable, and this enable.
    EXPECT_EQ(count("IDeckLinkOutput::EnableVideoOutput"), 2u);
    EXPECT_EQ(count("IDeckLinkOutput::DisableVideoOutput"), 2u);
}

TEST_F(Playback, The444FlagIsSetForTheRgbFormatsOnly) {
    ASSERT_TRUE(output->initialize());
    // The rows alternate between RGB and non-RGB formats, and each setup_output call writes the
    // 444o flag exactly once.
    const struct {
        PixelFormat format;
        bool rgb444;
    } rows[] = {{PixelFormat::RGB12, true}, {PixelFormat::YUV10, false}, {PixelFormat::RGB10, true},
                {PixelFormat::BGRA, false}, {PixelFormat::RGB10, true},  {PixelFormat::YUV8, false}};
    for (const auto &row : rows) {
        vc::clear_journal();
        ASSERT_TRUE(output->setup_output(ntsc(row.format)));
        const auto set = calls_of("IDeckLinkConfiguration::SetFlag");
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].arguments, std::string("444o=") + (row.rgb444 ? "true" : "false"));
        EXPECT_EQ(vc::status(0).rgb444_output, row.rgb444);
        EXPECT_EQ(output->get_current_output_info().rgb444_mode_enabled, row.rgb444);
    }
}

// Row bytes round up to whole groups. YUV10 takes 16 bytes per 6 pixels (1921 gives 321 groups,
// 5136 bytes), and RGB12 takes 36 bytes per 8 pixels (1921 gives 241 groups, 8676 bytes). BGRA and
// RGB10 take 4 bytes per pixel and YUV8 takes 2.
TEST_F(Playback, TheFrameBufferTakesTheSizeOfTheSettings) {
    ASSERT_TRUE(output->initialize());
    const struct {
        PixelFormat format;
        std::int32_t width;
        std::size_t bytes;
    } rows[] = {{PixelFormat::YUV10, 1920, 5529600},     {PixelFormat::RGB12, 1920, 9331200},
                {PixelFormat::BGRA, 1920, 8294400},      {PixelFormat::RGB10, 1920, 8294400},
                {PixelFormat::YUV8, 1920, 4147200},      {PixelFormat::YUV10, 1921, 5136 * 1080},
                {PixelFormat::RGB12, 1921, 8676 * 1080}, {PixelFormat::YUV10, 1280, 3424 * 1080}};
    for (const auto &row : rows) {
        // Every row uses the mode HD1080p25, so only the format and width change the buffer.
        ASSERT_TRUE(output->setup_output(settings(DisplayMode::HD1080p25, row.format, row.width, 1080)));
        EXPECT_EQ(buffer_size(*output), row.bytes) << static_cast<std::int32_t>(row.format) << " " << row.width;
    }
}

TEST_F(Playback, AResizedBufferKeepsItsBytesAndAddsZeros) {
    ASSERT_TRUE(output->initialize());
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::YUV8)));  // 1440 × 486
    const auto picture = pattern(1440 * 486, 3);
    ASSERT_TRUE(output->set_frame_data(picture.data(), picture.size()));
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::BGRA)));  // 2880 × 486: the same mode
    ASSERT_TRUE(output->display_frame());
    const auto shown = vc::shown_frames(0).back().bytes;
    ASSERT_EQ(shown.size(), 2880u * 486);
    // Growing the buffer keeps the old bytes at its start and fills the rest with zeros.
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), shown.begin()));
    EXPECT_TRUE(std::all_of(shown.begin() + picture.size(), shown.end(), [](std::uint8_t b) { return b == 0; }));
}

struct SetupRefusal {
    const char *name;
    // When fault is null, the settings alone cause the refusal.
    const char *fault;  // made to fail once; null: none
    VideoSettings settings;
    const char *line;
};

class SetupRefused : public Playback, public ::testing::WithParamInterface<SetupRefusal> {};

TEST_P(SetupRefused, ChangesNothing) {
    const SetupRefusal &row = GetParam();
    vc::DeviceConfig config = vc::default_device();
    // The device offers only NTSC and PAL, so HD1080p25 cannot be found.
    config.modes = {bmdModeNTSC, bmdModePALp};
    vc::configure({config});
    ASSERT_TRUE(output->initialize());
    // RGB10 on NTSC sets the 444 flag and a 2880 × 486 buffer, which the checks below expect to be
    // unchanged.
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::RGB10)));
    const OutputInfo before = output->get_current_output_info();
    if (row.fault != nullptr) fail(row.fault);
    // The fault is armed and the journal cleared after the good setup, so only calls made by the
    // refused setup are counted.
    vc::clear_journal();
    {
        Stderr err;
        EXPECT_FALSE(output->setup_output(row.settings));
        EXPECT_EQ(err.text(), std::string(row.line) + "\n");
    }
    // No refusal may touch the 444 flag or the enable state of the output.
    for (const char *operation : {"IDeckLinkConfiguration::SetFlag", "IDeckLinkOutput::EnableVideoOutput",
                                  "IDeckLinkOutput::DisableVideoOutput"})
        EXPECT_EQ(count(operation), 0u) << operation;
    const OutputInfo after = output->get_current_output_info();
    EXPECT_EQ(after.display_mode, before.display_mode);
    EXPECT_EQ(after.pixel_format, before.pixel_format);
    EXPECT_EQ(after.width, before.width);
    EXPECT_TRUE(vc::status(0).output_enabled);
    EXPECT_TRUE(vc::status(0).rgb444_output);
    EXPECT_EQ(buffer_size(*output), 2880u * 486);
    // Any mode objects obtained during the lookup are released even when the setup is refused.
    EXPECT_EQ(live("IDeckLinkDisplayMode"), 0);
    EXPECT_EQ(live("IDeckLinkDisplayModeIterator"), 0);
}

// For LineOver32Bits, the RGB12 row alone is 268435456 groups × 36 bytes, about 9.7 billion bytes;
// for FrameOver32Bits, 65536 rows of 294912 bytes overflow only when multiplied together.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetupRefused,
    ::testing::Values(SetupRefusal{"NoModeIterator", "IDeckLinkOutput::GetDisplayModeIterator", pal(),
                                   "Could not get display mode iterator"},
                      SetupRefusal{"ModeNotOffered", nullptr,
                                   settings(DisplayMode::HD1080p25, PixelFormat::YUV8, 1920, 1080),
                                   "Could not find display mode"},
                      SetupRefusal{"ZeroWidth", nullptr, settings(DisplayMode::PALp, PixelFormat::YUV8, 0, 576),
                                   "Invalid frame size"},
                      SetupRefusal{"NegativeHeight", nullptr, settings(DisplayMode::PALp, PixelFormat::YUV8, 720, -576),
                                   "Invalid frame size"},
                      SetupRefusal{"FrameOver32Bits", nullptr,
                                   settings(DisplayMode::PALp, PixelFormat::RGB12, 65536, 65536), "Invalid frame size"},
                      SetupRefusal{"LineOver32Bits", nullptr,
                                   settings(DisplayMode::PALp, PixelFormat::RGB12, 2147483647, 1),
                                   "Invalid frame size"}),
    [](const auto &info) { return std::string(info.param.name); });

// A failed enable leaves the output disabled and records the PAL BGRA settings, but keeps the NTSC
// YUV8 buffer of 1440 × 486 bytes; the next identical setup enables the output and resizes the
// buffer to 2880 × 576.
TEST_F(Playback, AFailedEnableKeepsTheNewSettingsAndTheOldBuffer) {
    ASSERT_TRUE(output->initialize());
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::YUV8)));
    fail("IDeckLinkOutput::EnableVideoOutput");
    Stderr err;
    EXPECT_FALSE(output->setup_output(pal(PixelFormat::BGRA)));
    EXPECT_EQ(err.text(), "Could not enable video output\n");
    EXPECT_FALSE(vc::status(0).output_enabled) << "the change of mode disabled it";
    EXPECT_EQ(output->get_current_output_info().display_mode, DisplayMode::PALp);
    EXPECT_EQ(output->get_current_output_info().pixel_format, PixelFormat::BGRA);
    EXPECT_EQ(buffer_size(*output), 1440u * 486);
    ASSERT_TRUE(output->setup_output(pal(PixelFormat::BGRA)));  // enabled again on the next call
    EXPECT_EQ(buffer_size(*output), 2880u * 576);
}

// After a failed enable the buffer and the new frame differ in size; the copy
// stays within both (the sanitizers watch it), and the card refuses the frame.
TEST_F(Playback, DisplayAfterAFailedEnableStaysWithinBothBuffers) {
    ASSERT_TRUE(output->initialize());
    const std::pair<VideoSettings, VideoSettings> changes[] = {
        {settings(DisplayMode::HD1080p25, PixelFormat::RGB12, 1920, 1080), ntsc(PixelFormat::YUV8)},  // larger
        {ntsc(PixelFormat::YUV8), settings(DisplayMode::HD1080p25, PixelFormat::RGB12, 1920, 1080)},  // smaller
    };
    // The frame is created with the size of the new settings and its creation succeeds; the card
    // then refuses it at display time.
    for (const auto &[before, after] : changes) {
        ASSERT_TRUE(output->setup_output(before));
        fail("IDeckLinkOutput::EnableVideoOutput");
        Stderr err;
        EXPECT_FALSE(output->setup_output(after));
        EXPECT_FALSE(output->display_frame());
        EXPECT_EQ(err.text(), "Could not enable video output\nCould not display video frame\n");
        const auto created = calls_of("IDeckLinkOutput::CreateVideoFrame");
        ASSERT_FALSE(created.empty());
        EXPECT_EQ(created.back().result, S_OK);
    }
}

// --- frames ----------------------------------------------------------------------------

TEST_F(Playback, TheCardShowsTheBytesOfTheFrameBuffer) {
    ASSERT_TRUE(output->initialize());
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::YUV10)));  // 1920 row bytes
    const auto picture = pattern(1920 * 486, 5);
    ASSERT_TRUE(output->set_frame_data(picture.data(), picture.size()));
    ASSERT_TRUE(output->display_frame());
    ASSERT_TRUE(output->display_frame());  // the same picture in a new frame

    const auto shown = vc::shown_frames(0);
    ASSERT_EQ(shown.size(), 2u);
    for (const auto &frame : shown) {
        EXPECT_EQ(frame.width, 720);
        EXPECT_EQ(frame.height, 486);
        EXPECT_EQ(frame.row_bytes, 1920);
        EXPECT_EQ(frame.pixel_format, bmdFormat10BitYUV);
        EXPECT_EQ(frame.flags, bmdFrameFlagDefault);
        // Without HDR metadata the shown frame offers no metadata face.
        EXPECT_FALSE(frame.metadata_interface);
        EXPECT_EQ(frame.bytes, picture);
    }
    EXPECT_EQ(calls_of("IDeckLinkOutput::CreateVideoFrame").back().arguments,
              "width=720 height=486 row_bytes=1920 format=v210 flags=0x0");
    // Each display creates a new card frame and releases it after showing it.
    EXPECT_EQ(vc::accounting()["IDeckLinkMutableVideoFrame"].created, 2);
    EXPECT_EQ(live("IDeckLinkMutableVideoFrame"), 0);

    // A shorter picture replaces only the start of the buffer.
    const std::vector<std::uint8_t> start(100, 0xEE);
    ASSERT_TRUE(output->set_frame_data(start.data(), start.size()));
    ASSERT_TRUE(output->display_frame());
    const auto last = vc::shown_frames(0).back().bytes;
    EXPECT_TRUE(std::equal(start.begin(), start.end(), last.begin()));
    // Bytes past the first 100 still hold the earlier picture.
    EXPECT_TRUE(std::equal(picture.begin() + 100, picture.end(), last.begin() + 100));
}

TEST_F(Playback, FrameDataLargerThanTheBufferIsRefused) {
    ASSERT_TRUE(output->initialize());
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::YUV8)));
    const auto picture = pattern(1440 * 486, 1);
    ASSERT_TRUE(output->set_frame_data(picture.data(), picture.size()));
    const auto larger = pattern(1440 * 486 + 1, 9);
    Stderr err;
    // Data one byte over the buffer is refused as a whole, not truncated.
    EXPECT_FALSE(output->set_frame_data(larger.data(), larger.size()));
    EXPECT_EQ(err.text(), "Frame data too large\n");
    ASSERT_TRUE(output->display_frame());
    EXPECT_EQ(vc::shown_frames(0).back().bytes, picture) << "the buffer is unchanged";
}

TEST_F(Playback, WithHdrMetadataTheCardReadsItFromTheShownFrame) {
    ASSERT_TRUE(output->initialize());
    ASSERT_TRUE(output->setup_output(ntsc(PixelFormat::RGB10)));
    const auto picture = pattern(2880 * 486, 2);
    ASSERT_TRUE(output->set_frame_data(picture.data(), picture.size()));
    output->set_hdr_metadata(Gamut::Rec2020, Eotf::PQ);
    ASSERT_TRUE(output->display_frame());
    output->set_hdr_metadata(Gamut::Rec601, Eotf::PQ);  // taken afresh by every display
    ASSERT_TRUE(output->display_frame());
    output->clear_hdr_metadata();
    ASSERT_TRUE(output->display_frame());

    const auto shown = vc::shown_frames(0);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].flags, bmdFrameContainsHDRMetadata);
    EXPECT_TRUE(shown[0].metadata_interface);
    EXPECT_EQ(shown[0].bytes, picture);
    // PQ is reported as 2, Rec2020 as its colorspace, and all twelve float items come with them.
    EXPECT_EQ(shown[0].metadata.ints.at(bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc), 2);
    EXPECT_EQ(shown[0].metadata.ints.at(bmdDeckLinkFrameMetadataColorspace), bmdColorspaceRec2020);
    EXPECT_EQ(shown[0].metadata.floats.at(bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX), 0.708);
    EXPECT_EQ(shown[0].metadata.floats.size(), 12u);
    EXPECT_EQ(shown[1].metadata.ints.at(bmdDeckLinkFrameMetadataColorspace), bmdColorspaceRec601);
    // With Rec601, red x becomes 0.64 instead of 0.708, so the twelve numbers follow the gamut
    // passed in.
    EXPECT_EQ(shown[1].metadata.floats.at(bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX), 0.64);
    EXPECT_EQ(shown[2].flags, bmdFrameFlagDefault);
    EXPECT_FALSE(shown[2].metadata_interface);
    // After clear_hdr_metadata, frames go out plain again.
    EXPECT_TRUE(shown[2].metadata.empty());
    EXPECT_EQ(live("IDeckLinkMutableVideoFrame"), 0) << "each wrapper released its frame";
    EXPECT_EQ(vc::accounting()["IDeckLinkMutableVideoFrame"].over_releases, 0);
}

TEST_F(Playback, DisplayFailuresWriteTheirLinesAndLeaveNoFrameBehind) {
    ASSERT_TRUE(output->initialize());
    ASSERT_TRUE(output->setup_output(ntsc()));
    // HDR metadata is set, so both failures happen on the path that wraps the frame.
    output->set_hdr_metadata(Gamut::Rec709, Eotf::HLG);
    const struct {
        const char *fault;
        const char *line;
    } rows[] = {{"IDeckLinkOutput::CreateVideoFrame", "Could not create frame\n"},
                {"IDeckLinkOutput::DisplayVideoFrameSync", "Could not display video frame\n"}};
    for (const auto &row : rows) {
        fail(row.fault);
        Stderr err;
        EXPECT_FALSE(output->display_frame());
        EXPECT_EQ(err.text(), row.line);
        // Neither failure leaves a card frame alive.
        EXPECT_EQ(live("IDeckLinkMutableVideoFrame"), 0) << row.fault;
    }
    EXPECT_TRUE(output->display_frame()) << "nothing stays locked or broken";
}

TEST_F(Playback, AFrameWhoseBytesCannotBeHadIsShownWithoutACopy) {
    ASSERT_TRUE(output->initialize());
    ASSERT_TRUE(output->setup_output(ntsc()));
    const auto picture = pattern(1440 * 486, 4);
    ASSERT_TRUE(output->set_frame_data(picture.data(), picture.size()));
    fail("IDeckLinkMutableVideoFrame::GetBytes");  // the module's request; the card's own succeeds
    Stderr err;
    // A failed GetBytes is silent; the frame is still shown with the card's own bytes, all zero
    // here, instead of the picture.
    EXPECT_TRUE(output->display_frame());
    EXPECT_EQ(err.text(), "");
    const auto shown = vc::shown_frames(0).back().bytes;
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](std::uint8_t b) { return b == 0; }));
}

// --- queries -------------------------------------------------------------------------------

TEST_F(Playback, VideoSettingsOfAModeComeFromTheDevice) {
    vc::DeviceConfig config = vc::default_device();
    config.modes = {bmdModeMode4K2160p2997, bmdModeHD720p50};
    vc::configure({config});
    ASSERT_TRUE(output->initialize());
    // Width, height and frame rate come from the card's mode, while format, colorimetry and eotf
    // are fixed defaults.
    const VideoSettings uhd = output->get_video_settings(DisplayMode::Mode4K2160p2997);
    EXPECT_EQ(uhd.mode, DisplayMode::Mode4K2160p2997);
    EXPECT_EQ(uhd.format, PixelFormat::BGRA);
    EXPECT_EQ(uhd.width, 3840);
    EXPECT_EQ(uhd.height, 2160);
    EXPECT_EQ(uhd.framerate, 30000.0 / 1001.0);
    EXPECT_EQ(uhd.colorimetry, Gamut::Rec709);
    EXPECT_EQ(uhd.eotf, Eotf::SDR);
    EXPECT_EQ(calls_of("IDeckLinkOutput::GetDisplayMode").size(), 1u) << "looked up directly";

    Stderr err;
    // A mode the device lacks falls back to 1920 × 1080 at 25, with a warning that names the mode
    // by its integer value.
    const VideoSettings missing = output->get_video_settings(DisplayMode::HD1080p25);
    fail("IDeckLinkOutput::GetDisplayMode");
    output->get_video_settings(DisplayMode::HD720p50);
    EXPECT_EQ(err.text(),
              "Warning: Could not get display mode information for mode 1215312437, using defaults\n"
              "Warning: Could not get display mode information for mode 1752184112, using defaults\n");
    EXPECT_EQ(missing.mode, DisplayMode::HD1080p25);
    EXPECT_EQ(missing.width, 1920);
    EXPECT_EQ(missing.height, 1080);
    EXPECT_EQ(missing.framerate, 25.0);
    EXPECT_EQ(live("IDeckLinkDisplayMode"), 0);
}

// HD720p50 answers from its own list, so YUV10 is refused there even though the device-wide list
// has it; HD1080p50 is not offered at all.
TEST_F(Playback, PixelFormatSupportIsTheDevicesAnswer) {
    vc::DeviceConfig config = vc::default_device();
    config.modes = {bmdModeHD1080p25, bmdModeHD720p50};
    config.pixel_formats = {bmdFormat10BitYUV, bmdFormat8BitBGRA};
    config.mode_pixel_formats = {{bmdModeHD720p50, {bmdFormat8BitYUV}}};
    vc::configure({config});
    ASSERT_TRUE(output->initialize());
    Stderr err;
    EXPECT_TRUE(output->is_pixel_format_supported(DisplayMode::HD1080p25, PixelFormat::YUV10));
    EXPECT_FALSE(output->is_pixel_format_supported(DisplayMode::HD1080p25, PixelFormat::RGB12));
    EXPECT_TRUE(output->is_pixel_format_supported(DisplayMode::HD720p50, PixelFormat::YUV8));
    EXPECT_FALSE(output->is_pixel_format_supported(DisplayMode::HD720p50, PixelFormat::YUV10));
    EXPECT_FALSE(output->is_pixel_format_supported(DisplayMode::HD1080p50, PixelFormat::YUV10));
    fail("IDeckLinkOutput::DoesSupportVideoMode");
    EXPECT_FALSE(output->is_pixel_format_supported(DisplayMode::HD1080p25, PixelFormat::YUV10));
    // A failing support query reads as false and writes no line.
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(calls_of("IDeckLinkOutput::DoesSupportVideoMode").front().arguments,
              "connection=0x0 mode=Hp25 format=v210 conversion=none flags=0x0");
}

TEST_F(Playback, CurrentOutputInfoDescribesTheSettingsWithTheDevicesNames) {
    ASSERT_TRUE(output->initialize());
    VideoSettings s = ntsc(PixelFormat::RGB12);
    s.framerate = 12.5;  // as the caller passed it
    ASSERT_TRUE(output->setup_output(s));
    OutputInfo info = output->get_current_output_info();
    EXPECT_EQ(info.display_mode, DisplayMode::NTSC);
    EXPECT_EQ(info.pixel_format, PixelFormat::RGB12);
    EXPECT_EQ(info.width, 720);
    EXPECT_EQ(info.height, 486);
    EXPECT_EQ(info.framerate, 12.5);
    EXPECT_TRUE(info.rgb444_mode_enabled);
    EXPECT_EQ(info.display_mode_name, "NTSC");
    EXPECT_EQ(info.pixel_format_name, "12-bit RGB LE (R12L)");

    Stderr err;
    // Failures of GetName and GetFlag fall back silently to the unknown-mode name and to false.
    fail("IDeckLinkDisplayMode::GetName");
    fail("IDeckLinkConfiguration::GetFlag");
    info = output->get_current_output_info();
    EXPECT_EQ(info.display_mode_name, "Unknown mode");
    EXPECT_FALSE(info.rgb444_mode_enabled);
    fail("IDeckLinkOutput::GetDisplayModeIterator");
    EXPECT_EQ(output->get_current_output_info().display_mode_name, "Unknown mode");
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(live("IDeckLinkDisplayMode"), 0);
    EXPECT_EQ(live("IDeckLinkDisplayModeIterator"), 0);
}

// The list keeps the device's order, with names, frame rates and sizes taken from its modes.
TEST_F(Playback, SupportedDisplayModesAreExactlyTheDevicesInItsOrder) {
    vc::DeviceConfig config = vc::default_device();
    config.modes = {bmdModeHD720p50, bmdModeNTSC, bmdModeMode4K2160p25};
    vc::configure({config});
    ASSERT_TRUE(output->initialize());
    const auto modes = output->get_supported_display_modes();
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].display_mode, DisplayMode::HD720p50);
    EXPECT_EQ(modes[0].name, "720p50");
    EXPECT_EQ(modes[1].display_mode, DisplayMode::NTSC);
    EXPECT_EQ(modes[1].framerate, 30000.0 / 1001.0);
    EXPECT_EQ(modes[2].width, 3840);
    EXPECT_EQ(live("IDeckLinkDisplayMode"), 0);

    // Without a mode iterator the list is empty and one line is written.
    fail("IDeckLinkOutput::GetDisplayModeIterator");
    Stderr err;
    EXPECT_TRUE(output->get_supported_display_modes().empty());
    EXPECT_EQ(err.text(), "Could not get display mode iterator\n");
}

// get_device_list walks the card's devices itself, so its answer is the same before initialize,
// after it, and after cleanup.
TEST_F(Playback, DeviceListIsTheSameInEveryState) {
    vc::DeviceConfig a = vc::default_device(), b = vc::default_device();
    a.name = "A";
    b.name = "B";
    vc::configure({a, b});
    const std::vector<std::string> names{"A", "B"};
    EXPECT_EQ(output->get_device_list(), names);
    ASSERT_TRUE(output->initialize(1));
    EXPECT_EQ(output->get_device_list(), names);
    output->cleanup();
    EXPECT_EQ(output->get_device_list(), names);
}
