// Device objects in a child made by fork() while the parent captures: the
// parent's objects refuse every method with their error line and are let go
// of without a word to the card (whose driver thread, and maybe locks it
// held, the child only has copies of); the child opens devices of its own
// on its own copy of the card; the parent goes on as before.

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "card_test_support.h"
#include "input/input.h"
#include "output/output.h"

// The child starts the card's driver thread for its own capture; the
// ThreadSanitizer run would otherwise end it there. (Visible, for the
// sanitizer's runtime library to find it.)
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_options() { return "die_after_fork=0"; }

using namespace DeckLink;
namespace vc = virtual_card;

namespace {

vc::Signal generated_1080p50() {
    vc::Signal signal;
    signal.kind = vc::SignalKind::Generated;
    signal.mode = bmdModeHD1080p50;
    signal.flags = bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput10BitDepth;
    return signal;
}

}  // namespace

class ForkedChild : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "fast");  // fork() alone: the child has the parent's objects
        vc::DeviceConfig config = vc::default_device();
        config.input_frame_rate = 2000.0;  // the fork lands among the driver's callbacks
        config.signal = generated_1080p50();
        vc::configure({config});
    }
    void TearDown() override {
        input.reset();
        output.reset();
        CardTest::TearDown();
    }

    std::unique_ptr<DeckLinkInput> input = std::make_unique<DeckLinkInput>();
    std::unique_ptr<DeckLinkOutput> output = std::make_unique<DeckLinkOutput>();
};

// The child's part: 0 when every check holds, the number of the first that
// failed otherwise.
int in_child(std::unique_ptr<DeckLinkInput> &input, std::unique_ptr<DeckLinkOutput> &output) {
    alarm(30);  // a wait that never ends fails the test instead of hanging it
    vc::clear_journal();
    DeckLinkInput::CapturedFrame frame;
    if (input->capture_frame(frame, 1000) || input->start_capture() || input->stop_capture()) return 1;
    if (input->initialize(0) || !input->get_device_list().empty()) return 2;
    if (output->display_frame() || output->set_frame_data(nullptr, 0) || output->stop_output()) return 3;
    input->cleanup();
    input.reset();
    output.reset();
    if (!vc::journal().empty()) return 4;  // nothing was asked of the card
    DeckLinkInput own;
    if (!own.initialize(0) || !own.start_capture() || !own.capture_frame(frame, 5000) || !frame.valid) return 5;
    own.cleanup();
    return 0;
}

TEST_F(ForkedChild, HasNoUseOfTheParentsDevicesAndOpensItsOwn) {
    ASSERT_TRUE(input->initialize(0));
    ASSERT_TRUE(input->start_capture());
    ASSERT_TRUE(output->initialize(0));
    DeckLinkInput::CapturedFrame frame;
    for (int fork = 0; fork < 12; ++fork) {  // each fork lands at another moment of the driver thread
        ASSERT_TRUE(input->capture_frame(frame, 5000));
        EXPECT_EXIT(std::_Exit(in_child(input, output)), ::testing::ExitedWithCode(0),
                    "^(DeckLink input belongs to the parent process\n){5}"
                    "(DeckLink output belongs to the parent process\n){3}$");
    }
    EXPECT_TRUE(input->capture_frame(frame, 5000));
    EXPECT_TRUE(input->stop_capture());
}
