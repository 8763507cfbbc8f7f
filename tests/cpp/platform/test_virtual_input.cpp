// The virtual card's input: signals, format detection, the driver thread and
// its guarantees, card-like frames, and unreadable frame parts.

#include <cstring>
#include <thread>

#include "card_test_support.h"

using DeckLink::ComPtr;
namespace vc = virtual_card;
using namespace std::chrono_literals;

namespace {

// Detected-format flag sets of colour space plus bit depth; a format-change event's detected flags
// are compared with these as a whole, so both bits must match.
constexpr auto yuv10 = bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput10BitDepth;
constexpr auto rgb12 = bmdDetectedVideoInputRGB444 | bmdDetectedVideoInput12BitDepth;

// Only kind, mode and flags are set; pattern, metadata, timecode and stamping keep vc::Signal's
// defaults until a test sets them on the returned copy before set_signal.
vc::Signal generated(BMDDisplayMode mode, BMDDetectedVideoInputFormatFlags flags) {
    vc::Signal signal;
    signal.kind = vc::SignalKind::Generated;
    signal.mode = mode;
    signal.flags = flags;
    return signal;
}

}  // namespace

class Input : public CardTest {
protected:
    // The card is configured before the input is opened, and the recording callback is registered
    // at once, so every test starts with one device whose input runs fast and reports to
    // `callback`.
    void SetUp() override {
        CardTest::SetUp();
        vc::DeviceConfig config = vc::default_device();
        // At 500 frames a second a frame comes every 2 ms, which suits the roughly one-second
        // polls of wait_for_pictures and wait_for.
        config.input_frame_rate = 500.0;  // fast frames for tests
        vc::configure({config});
        input = open<IDeckLinkInput>();
        ASSERT_EQ(input->SetCallback(&callback), S_OK);
    }
    void TearDown() override {
        // The input goes first so that the card has let go of the callback before its count is
        // read; the fixture's own hold is the one reference left.
        input.reset();
        EXPECT_EQ(callback.references, 1) << "the card keeps no reference to the callback";
        CardTest::TearDown();
    }
    // EnableVideoInput must come before StartStreams. A failed ASSERT here leaves only this
    // helper, not the calling test.
    void start(BMDDisplayMode mode, BMDPixelFormat format, BMDVideoInputFlags flags = bmdVideoInputFlagDefault) {
        ASSERT_EQ(input->EnableVideoInput(mode, format, flags), S_OK);
        ASSERT_EQ(input->StartStreams(), S_OK);
    }
    // Frames that arrived with a picture.
    std::vector<InputEvent> pictures() {
        // taken() is read afresh on each call, so repeated calls see frames recorded since the
        // last one.
        std::vector<InputEvent> found;
        for (auto &event : callback.taken())
            if (!event.format_change && !(event.flags & bmdFrameHasNoInputSource)) found.push_back(event);
        return found;
    }
    // Polls up to 500 times at 2 ms, about a second, and returns false on timeout so callers can
    // ASSERT on it.
    bool wait_for_pictures(std::size_t count) {
        for (int i = 0; i < 500; ++i) {
            if (pictures().size() >= count) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    RecordingCallback callback;
    ComPtr<IDeckLinkInput> input;
};

TEST_F(Input, WithoutASignalFramesArriveFlaggedAsHavingNoSource) {
    // An empty Signal means no source: frames still come at the input's rate, but detection has
    // nothing to report.
    vc::set_signal(0, vc::Signal{});
    start(bmdModeHD1080p25, bmdFormat10BitYUV, bmdVideoInputEnableFormatDetection);
    ASSERT_TRUE(callback.wait_for(3));
    for (const auto &event : callback.taken()) {
        EXPECT_FALSE(event.format_change);
        EXPECT_TRUE(event.flags & bmdFrameHasNoInputSource);
    }
    EXPECT_EQ(vc::status(0).format_changes, 0u);
}

TEST_F(Input, ADifferentSignalIsReportedOnceBeforeFramesAndFlowsAfterReEnabling) {
    vc::set_signal(0, generated(bmdModeHD1080p50, rgb12));
    // What a host does on the driver's thread when told of a new format.
    callback.during_format_change = [&](IDeckLinkDisplayMode *mode, BMDDetectedVideoInputFormatFlags) {
        input->PauseStreams();
        input->EnableVideoInput(mode->GetDisplayMode(), bmdFormat12BitRGBLE, bmdVideoInputEnableFormatDetection);
        input->FlushStreams();
        input->StartStreams();
    };
    start(bmdModeHD1080p2997, bmdFormat10BitYUV, bmdVideoInputEnableFormatDetection);
    ASSERT_TRUE(wait_for_pictures(3));
    input->StopStreams();

    const auto events = callback.taken();
    // Reading events[0] is safe because wait_for_pictures(3) proved at least three pictures were
    // recorded.
    ASSERT_TRUE(events[0].format_change) << "the change comes before any frame";
    EXPECT_EQ(events[0].mode, bmdModeHD1080p50);
    EXPECT_EQ(events[0].detected, rgb12);
    // Both bits are expected: the mode changes from 1080p2997 to 1080p50 and the colour space from
    // YCbCr to RGB.
    EXPECT_EQ(events[0].events, bmdVideoInputDisplayModeChanged | bmdVideoInputColorspaceChanged);
    EXPECT_EQ(vc::status(0).format_changes, 1u);
    const InputEvent frame = pictures()[0];
    EXPECT_EQ(frame.pixel_format, bmdFormat12BitRGBLE);
    EXPECT_EQ(frame.width, 1920);
    EXPECT_EQ(frame.height, 1080);
    // 1920 pixels of 12-bit RGB take 36 bits each: 1920 × 36 / 8 = 8640 bytes, with no padding at
    // this width.
    EXPECT_EQ(frame.row_bytes, 8640);
}

// Without bmdVideoInputEnableFormatDetection, a 1080p50 signal on a 1080p25 input is never
// reported; each frame arrives flagged as having no source.
TEST_F(Input, WithoutDetectionAMismatchedSignalGivesOnlyFramesWithoutSource) {
    vc::set_signal(0, generated(bmdModeHD1080p50, yuv10));
    start(bmdModeHD1080p25, bmdFormat10BitYUV);
    ASSERT_TRUE(callback.wait_for(3));
    for (const auto &event : callback.taken()) {
        EXPECT_FALSE(event.format_change);
        EXPECT_TRUE(event.flags & bmdFrameHasNoInputSource);
    }
}

TEST_F(Input, ASignalChangeWhileStreamingIsReportedAgain) {
    vc::set_signal(0, generated(bmdModeHD1080p25, yuv10));
    start(bmdModeHD1080p25, bmdFormat10BitYUV, bmdVideoInputEnableFormatDetection);
    ASSERT_TRUE(wait_for_pictures(1));
    EXPECT_EQ(vc::status(0).format_changes, 0u) << "a matching signal needs no report";
    vc::set_signal(0, generated(bmdModeHD720p50, yuv10));
    // Polls about a second for the driver to notice the new signal. Exactly 1 then shows a single
    // change is reported once, not once per frame.
    for (int i = 0; i < 500 && vc::status(0).format_changes == 0; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(vc::status(0).format_changes, 1u);
}

// Each row gives a format, a width and the padded line size. v210 packs 48 pixels in 128 bytes:
// 1280 / 48 rounds up to 27 groups, 3456 bytes. 12-bit RGB packs 8 pixels in 36 bytes: 1921 pixels
// need 241 groups, 8676 bytes. 10-bit RGB at 720 pixels is 2880 bytes of pixels, padded to 3072.
TEST(CardRowBytes, LinesArePaddedAsTheCardPadsThem) {
    struct Row {
        BMDPixelFormat format;
        std::int32_t width, row_bytes;
    } rows[] = {{bmdFormat10BitYUV, 1920, 5120}, {bmdFormat10BitYUV, 1280, 3456}, {bmdFormat10BitYUV, 720, 1920},
                {bmdFormat8BitYUV, 1280, 2560},  {bmdFormat8BitBGRA, 1280, 5120}, {bmdFormat10BitRGB, 1280, 5120},
                {bmdFormat10BitRGB, 720, 3072},  {bmdFormat12BitRGB, 1920, 8640}, {bmdFormat12BitRGBLE, 1921, 8676}};
    // The fourcc text and width in the message name the failing row.
    for (const Row &row : rows)
        EXPECT_EQ(vc::card_row_bytes(row.format, row.width), row.row_bytes)
            << vc::fourcc_text(row.format) << " " << row.width;
}

TEST_F(Input, GeneratedFramesCarryTheirPatternAndMetadataInCardLines) {
    vc::Signal signal = generated(bmdModeHD720p5994, yuv10);
    // The pattern {1, 2, 3} is expected to repeat over every byte of the frame, padding included,
    // so byte i holds i % 3 + 1.
    signal.pattern = {1, 2, 3};
    signal.metadata.ints[bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc] = 3;
    signal.metadata.floats[bmdDeckLinkFrameMetadataHDRWhitePointX] = 0.3127;
    vc::set_signal(0, signal);
    start(bmdModeHD720p5994, bmdFormat10BitYUV);
    ASSERT_TRUE(wait_for_pictures(1));
    input->StopStreams();

    const InputEvent first = pictures()[0];
    EXPECT_EQ(first.row_bytes, 3456) << "v210 lines of 48 pixels in 128 bytes";
    ASSERT_EQ(first.bytes.size(), 3456u * 720u);
    // The checked offsets cover the frame's start, the last byte of the first padded line (3455)
    // and the frame's very last byte.
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3455}, first.bytes.size() - 1})
        EXPECT_EQ(first.bytes[i], i % 3 + 1) << i;
    // Equality, not a bit test: the frame must carry the HDR flag and nothing else, such as a
    // no-source or timecode flag.
    EXPECT_EQ(first.flags, bmdFrameContainsHDRMetadata);
    using IntItem = std::pair<BMDDeckLinkFrameMetadataID, std::int64_t>;
    using FloatItem = std::pair<BMDDeckLinkFrameMetadataID, double>;
    EXPECT_EQ(first.ints, (std::vector<IntItem>{{bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc, 3}}));
    EXPECT_EQ(first.floats, (std::vector<FloatItem>{{bmdDeckLinkFrameMetadataHDRWhitePointX, 0.3127}}));
    EXPECT_FALSE(first.has_timecode);
}

// A drop-frame count skips frames 0 and 1 (per 30 a second) at the start of
// each minute not divisible by ten.
struct TimecodeRow {
    // name becomes the test's suffix; start is the first frame's timecode and its drop-frame flag;
    // expected holds the first three frames as four bytes, compared whole with each frame's tc.
    const char *name;
    BMDDisplayMode mode;
    vc::Timecode start;
    std::uint8_t expected[3][4];
};

// Reuses the Input fixture, so each row gets a freshly configured card and registered callback.
class Timecodes : public Input, public ::testing::WithParamInterface<TimecodeRow> {};

TEST_P(Timecodes, AdvanceOneFramePerFrame) {
    const TimecodeRow &row = GetParam();
    vc::Signal signal = generated(row.mode, yuv10);
    signal.has_timecode = true;
    signal.timecode = row.start;
    vc::set_signal(0, signal);
    // Timecodes are only checked, never used to pick a mode, so the signal and input share
    // row.mode to avoid a format change.
    start(row.mode, bmdFormat10BitYUV);
    ASSERT_TRUE(wait_for_pictures(3));
    input->StopStreams();
    const auto frames = pictures();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(frames[i].has_timecode);
        EXPECT_EQ(frames[i].drop_frame, row.start.drop_frame);
        EXPECT_EQ(std::memcmp(frames[i].tc, row.expected[i], 4), 0)
            << "frame " << i << ": " << int(frames[i].tc[1]) << ":" << int(frames[i].tc[2]) << ";"
            << int(frames[i].tc[3]);
    }
}

// Worked rows. At 29.97, 01:02:59;28 goes to ;29, then minute 3 is not a multiple of ten, so
// frames 0 and 1 are skipped: 01:03:00;02. At 59.94 four frames are skipped: 00:04:00;04. At
// minute 10 nothing is skipped. At 25 frames a second, 23:59:59:24 wraps past midnight to
// 00:00:00:00.
INSTANTIATE_TEST_SUITE_P(Counts, Timecodes,
                         ::testing::Values(TimecodeRow{"DropAt2997",
                                                       bmdModeHD1080p2997,
                                                       {1, 2, 59, 28, true},
                                                       {{1, 2, 59, 28}, {1, 2, 59, 29}, {1, 3, 0, 2}}},
                                           TimecodeRow{"DropAt5994",
                                                       bmdModeHD720p5994,
                                                       {0, 3, 59, 58, true},
                                                       {{0, 3, 59, 58}, {0, 3, 59, 59}, {0, 4, 0, 4}}},
                                           TimecodeRow{"NoDropAtTenthMinute",
                                                       bmdModeHD720p5994,
                                                       {0, 9, 59, 59, true},
                                                       {{0, 9, 59, 59}, {0, 10, 0, 0}, {0, 10, 0, 1}}},
                                           TimecodeRow{"NonDropAt25",
                                                       bmdModeHD1080p25,
                                                       {23, 59, 59, 23, false},
                                                       {{23, 59, 59, 23}, {23, 59, 59, 24}, {0, 0, 0, 0}}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Input, StampedFramesHoldTheirSequenceInEveryWord) {
    vc::Signal signal = generated(bmdModeNTSC, yuv10);
    // With stamp_sequence, each 8-byte word of a frame is expected to hold that frame's number,
    // counting from 1.
    signal.stamp_sequence = true;
    vc::set_signal(0, signal);
    start(bmdModeNTSC, bmdFormat10BitYUV);
    ASSERT_TRUE(wait_for_pictures(3));
    input->StopStreams();
    const auto frames = pictures();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto &bytes = frames[i].bytes;
        // NTSC's 720 pixels need 15 v210 groups of 128 bytes, 1920 bytes a line, over 486 lines.
        // The total is a multiple of 8, so the word loop covers every byte.
        ASSERT_EQ(bytes.size(), 1920u * 486u) << "v210 lines of 720 pixels, padding included";
        for (std::size_t at = 0; at < bytes.size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, &bytes[at], 8);
            ASSERT_EQ(word, i + 1) << "frame " << i << ", byte " << at;
        }
    }
    // Equality with the pictures count means every frame the card counts as delivered reached the
    // callback with a picture.
    EXPECT_EQ(vc::status(0).frames_delivered, frames.size());
}

TEST_F(Input, ARateNearZeroDeliversAlmostNever) {
    // The fixture's input is dropped so the card can be reconfigured with a new rate and signal,
    // then reopened and the callback registered again.
    input.reset();
    vc::DeviceConfig config = vc::default_device();
    config.input_frame_rate = 1e-10;  // one frame in 317 years: past what a clock duration holds
    config.signal = generated(bmdModeHD1080p25, yuv10);
    vc::configure({config});
    input = open<IDeckLinkInput>();
    ASSERT_EQ(input->SetCallback(&callback), S_OK);
    start(bmdModeHD1080p25, bmdFormat10BitYUV);
    // The first frame is delivered at once; the next would be about 1e10 seconds away. The 50 ms
    // wait then confirms no second frame, and StopStreams must still return S_OK without waiting
    // for it.
    ASSERT_TRUE(callback.wait_for(1)) << "the first frame comes at once";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(callback.taken().size(), 1u);
    EXPECT_EQ(input->StopStreams(), S_OK);
}

TEST_F(Input, LoopbackCarriesTheShownPictureAndItsMetadataLineByLine) {
    auto output = open<IDeckLinkOutput>();
    ASSERT_EQ(output->EnableVideoOutput(bmdModeHD720p50, 0), S_OK);
    ComPtr<IDeckLinkMutableVideoFrame> frame;
    // 3424 bytes is an unpadded v210 row for 1280 pixels: 214 groups of 6 pixels in 16 bytes. The
    // card's input row is 3456, so each looped line carries 32 bytes of padding.
    ASSERT_EQ(output->CreateVideoFrame(1280, 720, 3424, bmdFormat10BitYUV, 0, frame.put()), S_OK);
    void *bytes = nullptr;
    ASSERT_EQ(frame->GetBytes(&bytes), S_OK);
    auto *shown = static_cast<std::uint8_t *>(bytes);
    // i % 251 + 1 runs from 1 to 251, never 0. Because 251 does not divide 3424, line starts
    // differ, so a line copied from the wrong place or with the wrong offset would not compare
    // equal.
    for (int i = 0; i < 3424 * 720; ++i) shown[i] = static_cast<std::uint8_t>(i % 251 + 1);
    ASSERT_EQ(output->DisplayVideoFrameSync(frame.get()), S_OK);

    start(bmdModeHD720p50, bmdFormat10BitYUV, bmdVideoInputEnableFormatDetection);
    ASSERT_TRUE(wait_for_pictures(1));
    input->StopStreams();
    const InputEvent looped = pictures()[0];
    // The input is enabled in the mode the output shows, so looping back causes no format change.
    EXPECT_EQ(vc::status(0).format_changes, 0u);
    ASSERT_EQ(looped.row_bytes, 3456);
    const std::uint8_t black[] = {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04};  // v210: Cb 512, Y 64, Cr 512, ...
    for (int y : {0, 1, 719}) {
        EXPECT_EQ(std::memcmp(&looped.bytes[y * 3456], &shown[y * 3424], 3424), 0) << "line " << y;
        // The 32 padding bytes hold four copies of the 8-byte black group; only the first is
        // checked.
        EXPECT_EQ(std::memcmp(&looped.bytes[y * 3456 + 3424], black, 8), 0) << "padding of line " << y;
    }
}

// Where the input has no picture of its own, it carries black at the levels
// of its pixel format: a generated signal without a pattern, an output that
// shows no frame yet.
TEST_F(Input, WithoutAPictureFramesAreBlackInTheirPixelFormat) {
    const struct {
        BMDPixelFormat format;
        std::vector<std::uint8_t> black;
    } rows[] = {
        {bmdFormat8BitYUV, {0x80, 0x10}},  // Cb 128, Y 16
        // Little-endian words of 10-bit samples: Cb 512 | Y 64 << 10 | Cr 512 << 20, then Y | Cb << 10 | Y << 20
        {bmdFormat10BitYUV, {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04}},
        {bmdFormat8BitBGRA, {0x00, 0x00, 0x00, 0xFF}},     // full range, opaque
        {bmdFormat10BitRGB, {0x04, 0x01, 0x00, 0x40}},     // big-endian 64 << 20 | 64 << 10 | 64
        {bmdFormat10BitRGBXLE, {0x00, 0x01, 0x04, 0x10}},  // little-endian 64 << 22 | 64 << 12 | 64 << 2
        {bmdFormat12BitRGB, {0x00}},                       // full range
        {bmdFormat12BitRGBLE, {0x00}},
    };
    // The first frame of the input enabled in `format`, on a callback of its
    // own (the recording one keeps every frame's bytes).
    const auto first_frame = [&](BMDPixelFormat format) {
        // A callback of its own keeps the returned frame from being mixed with earlier frames in
        // `callback`. It must outlive the card's use of it, hence the switch back before
        // returning.
        RecordingCallback first;
        EXPECT_EQ(input->SetCallback(&first), S_OK);
        start(bmdModeNTSC, format);
        EXPECT_TRUE(first.wait_for(1));
        input->StopStreams();
        EXPECT_EQ(input->SetCallback(&callback), S_OK);  // the card lets go of `first`
        const auto events = first.taken();
        return events.empty() ? InputEvent{} : events.front();
    };
    for (const auto &row : rows) {
        // The signal's flags are derived from the row's format, so the frame arrives in that
        // format with a picture and no format change.
        vc::set_signal(0, generated(bmdModeNTSC, vc::detected_flags_for(row.format)));
        const InputEvent frame = first_frame(row.format);
        ASSERT_EQ(frame.pixel_format, row.format);
        ASSERT_FALSE(frame.flags & bmdFrameHasNoInputSource);
        // 486 NTSC lines of row_bytes each, so padding is included in the check that follows.
        ASSERT_EQ(frame.bytes.size(), std::size_t(frame.row_bytes) * 486);
        std::size_t other = 0;
        // Compares each byte with the row's black pattern, repeated with the pattern's own period
        // of 1, 2, 4 or 8 bytes, and counts mismatches.
        for (std::size_t i = 0; i < frame.bytes.size(); ++i) other += frame.bytes[i] != row.black[i % row.black.size()];
        EXPECT_EQ(other, 0u) << vc::fourcc_text(row.format);
    }

    // An output that is enabled but has shown no frame yet: its loopback is expected to be v210
    // black at both ends of the frame.
    vc::Signal loopback;
    loopback.kind = vc::SignalKind::Loopback;  // of the device's own output
    vc::set_signal(0, loopback);
    auto output = open<IDeckLinkOutput>();
    ASSERT_EQ(output->EnableVideoOutput(bmdModeNTSC, 0), S_OK);
    const InputEvent looped = first_frame(bmdFormat10BitYUV);
    ASSERT_FALSE(looped.flags & bmdFrameHasNoInputSource);
    ASSERT_EQ(looped.bytes.size(), 1920u * 486u);
    EXPECT_EQ(std::vector<std::uint8_t>(looped.bytes.begin(), looped.bytes.begin() + 8), rows[1].black);
    EXPECT_EQ(std::vector<std::uint8_t>(looped.bytes.end() - 8, looped.bytes.end()), rows[1].black);
}

// The frames of an older picture are on their way only while
// DisplayVideoFrameSync runs: the first frame to arrive after it returns
// carries the frame shown, however slow the host's callback.
TEST_F(Input, AFrameArrivingAfterADisplayReturnsCarriesThatPicture) {
    auto output = open<IDeckLinkOutput>();
    ASSERT_EQ(output->EnableVideoOutput(bmdModeNTSC, 0), S_OK);
    // Each frame's callback takes 20 ms while frames are produced every 2 ms, so frames back up
    // behind a slow host.
    callback.during_frame = [] { std::this_thread::sleep_for(20ms); };
    start(bmdModeNTSC, bmdFormat8BitYUV);
    ASSERT_TRUE(wait_for_pictures(1));
    for (std::uint8_t shown = 1; shown <= 3; ++shown) {
        ComPtr<IDeckLinkMutableVideoFrame> frame;
        ASSERT_EQ(output->CreateVideoFrame(720, 486, 1440, bmdFormat8BitYUV, 0, frame.put()), S_OK);
        void *bytes = nullptr;
        ASSERT_EQ(frame->GetBytes(&bytes), S_OK);
        std::memset(bytes, shown, 1440 * 486);
        ASSERT_EQ(output->DisplayVideoFrameSync(frame.get()), S_OK);
        // Counted right after DisplayVideoFrameSync returns: whichever frame lands at index
        // `before` or later arrived after the display, and must carry the shown value in its first
        // and last byte.
        const std::size_t before = callback.taken().size();
        ASSERT_TRUE(callback.wait_for(before + 1));
        const InputEvent next = callback.taken()[before];
        ASSERT_EQ(next.bytes.size(), 1440u * 486u);
        EXPECT_EQ(next.bytes.front(), shown);
        EXPECT_EQ(next.bytes.back(), shown);
    }
    input->StopStreams();
}

TEST_F(Input, UnreadableBytesMetadataItemsAndTimecodeStayUnreadable) {
    vc::Signal signal = generated(bmdModeHD1080p25, yuv10);
    signal.metadata.floats[bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX] = 0.131;
    signal.metadata.floats[bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY] = 0.046;
    signal.has_timecode = true;
    vc::set_signal(0, signal);
    // Failures are injected by call name before streaming starts, so every frame meets them.
    fail("IDeckLinkVideoInputFrame::GetBytes", -1);
    fail("IDeckLinkVideoFrameMetadataExtensions::GetFloat:hdbx", -1);
    fail("IDeckLinkTimecode::GetComponents", -1);
    start(bmdModeHD1080p25, bmdFormat10BitYUV);
    ASSERT_TRUE(wait_for_pictures(2));
    input->StopStreams();
    for (const auto &frame : pictures()) {
        EXPECT_TRUE(frame.bytes.empty());
        EXPECT_FALSE(frame.has_timecode);
        using FloatItem = std::pair<BMDDeckLinkFrameMetadataID, double>;
        // Only BlueY remains: the named GetFloat failure loses BlueX alone, and the other item is
        // still read.
        EXPECT_EQ(frame.floats, (std::vector<FloatItem>{{bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY, 0.046}}));
    }
}

// After StopStreams or SetCallback(nullptr) returns, no callback runs or will run.
class Quiet : public Input, public ::testing::WithParamInterface<bool> {};

TEST_P(Quiet, NoCallbackRunsOnceTheCallReturns) {
    const bool unregister = GetParam();
    vc::set_signal(0, generated(bmdModeHD1080p25, yuv10));
    // A 15 ms callback makes it likely that a frame is still inside the callback when StopStreams
    // or SetCallback(nullptr) is called, so the call must wait for it.
    callback.during_frame = [] { std::this_thread::sleep_for(15ms); };
    start(bmdModeHD1080p25, bmdFormat10BitYUV);
    ASSERT_TRUE(callback.wait_for(1));
    ASSERT_EQ(unregister ? input->SetCallback(nullptr) : input->StopStreams(), S_OK);
    // running counts callbacks in progress; zero right after the call shows it waited for them.
    EXPECT_EQ(callback.running, 0);
    const std::size_t delivered = callback.taken().size();
    // 40 ms covers many 2 ms frame periods; the count staying the same shows none were still
    // queued.
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(callback.taken().size(), delivered);
    if (unregister) {
        EXPECT_EQ(callback.references, 1) << "the card released its reference";
        EXPECT_FALSE(vc::status(0).callback_registered);
    }
}

// The parameter picks the call under test, and the suffix names it.
INSTANTIATE_TEST_SUITE_P(StopOrUnregister, Quiet, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "SetCallbackNull" : "StopStreams"; });

TEST_F(Input, StreamsFollowTheCardsRules) {
    // StartStreams before EnableVideoInput fails with E_FAIL; once running, a second StartStreams
    // gives E_ACCESSDENIED.
    EXPECT_EQ(input->StartStreams(), E_FAIL) << "not enabled";
    vc::set_signal(0, generated(bmdModeHD1080p25, yuv10));
    start(bmdModeHD1080p25, bmdFormat10BitYUV);
    EXPECT_EQ(input->StartStreams(), E_ACCESSDENIED) << "already running";
    ASSERT_EQ(input->PauseStreams(), S_OK);
    // The count is taken only after 10 ms, so a frame already on its way at the pause is recorded
    // first and does not count against the pause.
    std::this_thread::sleep_for(10ms);
    const std::size_t paused_at = callback.taken().size();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(callback.taken().size(), paused_at) << "nothing arrives while paused";
    ASSERT_EQ(input->StartStreams(), S_OK);
    // StartStreams after PauseStreams resumes delivery; two further frames show the stream is
    // flowing again.
    EXPECT_TRUE(callback.wait_for(paused_at + 2));
    ASSERT_EQ(input->DisableVideoInput(), S_OK);
    EXPECT_FALSE(vc::status(0).streaming) << "disabling stops the streams";
    // An unknown fourcc as pixel format is refused with E_INVALIDARG.
    EXPECT_EQ(input->EnableVideoInput(bmdModeHD1080p25, bmd_fourcc("nope"), 0), E_INVALIDARG);
}

TEST_F(Input, ReleasingTheInputStopsItAndDropsTheCallback) {
    vc::set_signal(0, generated(bmdModeHD1080p25, yuv10));
    start(bmdModeHD1080p25, bmdFormat10BitYUV);
    ASSERT_TRUE(callback.wait_for(1));
    // Two references while registered: the fixture's own and the card's.
    EXPECT_EQ(callback.references, 2);
    input.reset();
    EXPECT_EQ(callback.references, 1);
    const auto status = vc::status(0);
    EXPECT_FALSE(status.streaming);
    EXPECT_FALSE(status.input_enabled);
    EXPECT_FALSE(status.callback_registered);
}

TEST_F(Input, ReplacingTheDevicesWhileStreamingUnplugsThem) {
    vc::set_signal(0, generated(bmdModeHD1080p25, yuv10));
    start(bmdModeHD1080p25, bmdFormat10BitYUV);
    ASSERT_TRUE(callback.wait_for(1));
    // vc::reset while streaming must wait for any running callback and release the card's
    // reference before returning; the old input then can no longer start.
    vc::reset();
    EXPECT_EQ(callback.running, 0);
    EXPECT_EQ(callback.references, 1);
    EXPECT_NE(input->StartStreams(), S_OK);
}
