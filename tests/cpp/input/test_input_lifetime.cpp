// Objects started, used, stopped and destroyed over and over while the card
// delivers frames and format changes as fast as it can. No notification may
// reach an object that has released its callback or is gone: the sanitizer
// runs of these tests catch a use after free or a data race, and the card's
// books catch an interface left referenced or released twice.

#include <atomic>
#include <thread>

#include "input_test_support.h"

using namespace DeckLink;
using namespace input_test;

namespace {

// Small pictures, so that the card's pace is that of its callbacks.
vc::Signal small_signal(int step) {
    switch (step % 3) {
        case 0:
            return generated(bmdModeNTSC, bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput8BitDepth);
        case 1:
            return generated(bmdModeNTSC, bmdDetectedVideoInputRGB444 | bmdDetectedVideoInput10BitDepth);
        default:
            return generated(bmdModePAL, bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput8BitDepth);
    }
}

// Changes the signal every 2 ms while it lives; stops and joins when it goes,
// also when an assertion ends the test early.
class SignalChanges {
public:
    SignalChanges()
        : thread_([this] {
              for (int step = 0; !done_; ++step) {
                  vc::set_signal(0, small_signal(step));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~SignalChanges() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

class Lifetime : public InputTest {
protected:
    Lifetime() { frame_rate = 1e6; }  // no pacing: as fast as the card can deliver
};

TEST_F(Lifetime, NoNotificationOutlivesTheObjectOrItsCallback) {
    // The signal changes all the time, so format changes (and the driver's
    // own re-enabling of the input) race with every step below.
    const SignalChanges changes;

    int captured = 0;
    for (int round = 0; round < 40; ++round) {
        auto object = std::make_unique<DeckLinkInput>();
        ASSERT_TRUE(object->initialize(0));
        ASSERT_TRUE(object->start_capture(round % 2 ? PixelFormat::YUV8 : PixelFormat::RGB10));
        DeckLinkInput::CapturedFrame frame;
        ::testing::internal::CaptureStderr();  // timeouts are possible while the signal changes
        switch (round % 4) {
            case 0:  // the expected order
                captured += object->capture_frame(frame, 2000);
                object->stop_capture();
                object->cleanup();
                break;
            case 1:  // destroyed while streaming
                captured += object->capture_frame(frame, 2000);
                break;
            case 2:  // restarted while streaming, then released while streaming
                captured += object->capture_frame(frame, 2000);
                ASSERT_TRUE(object->start_capture(PixelFormat::BGRA));
                captured += object->capture_frame(frame, 2000);
                object->cleanup();
                break;
            case 3:  // opened again while streaming, then destroyed at once
                ASSERT_TRUE(object->initialize(0));
                ASSERT_TRUE(object->start_capture());
                break;
        }
        ::testing::internal::GetCapturedStderr();
        object.reset();
        const auto status = vc::status(0);
        EXPECT_FALSE(status.callback_registered) << "round " << round;
        EXPECT_FALSE(status.streaming) << "round " << round;
        EXPECT_EQ(vc::live_objects(), 0) << "round " << round;
        // The frame outlives its object: its bytes are its own.
        if (frame.valid) {
            EXPECT_EQ(frame.data.size(), std::size_t(frame.row_bytes) * std::size_t(frame.height));
        }
    }
    EXPECT_GT(captured, 0) << "frames were delivered all along";
}

TEST_F(Lifetime, CaptureKeepsUpWithTheCardWhileFramesReplaceEachOther) {
    vc::set_signal(0, small_signal(0));
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture(PixelFormat::YUV8));
    DeckLinkInput::CapturedFrame frame;
    std::vector<std::shared_ptr<const SharedBytes::Storage>> kept;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(input->capture_frame(frame, 2000)) << i;
        ASSERT_EQ(frame.data.size(), 1440u * 486u);
        EXPECT_EQ(frame.format, PixelFormat::YUV8);
        EXPECT_EQ(frame.mode, DisplayMode::NTSC);
        kept.push_back(frame.data.storage());  // each capture hands over a buffer of its own
        if (i > 0) {
            EXPECT_NE(kept[i], kept[i - 1]);
        }
    }
    ASSERT_TRUE(input->stop_capture());
}
