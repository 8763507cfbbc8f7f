#pragma once

// A DeckLinkInput on the virtual card, with what its tests share: signals,
// captured error lines and the card's journal.

#include <memory>
#include <string>
#include <vector>

#include "card_test_support.h"
#include "input/input.h"

namespace input_test {

namespace vc = virtual_card;

constexpr BMDDetectedVideoInputFormatFlags yuv10_signal =
    bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput10BitDepth;
constexpr BMDDetectedVideoInputFormatFlags rgb12_signal = bmdDetectedVideoInputRGB444 | bmdDetectedVideoInput12BitDepth;

inline vc::Signal generated(BMDDisplayMode mode, BMDDetectedVideoInputFormatFlags flags = yuv10_signal) {
    vc::Signal signal;
    signal.kind = vc::SignalKind::Generated;
    signal.mode = mode;
    signal.flags = flags;
    return signal;
}

struct Stderr {
    Stderr() { ::testing::internal::CaptureStderr(); }
    std::string text() { return ::testing::internal::GetCapturedStderr(); }
};

// One default device delivering `frame_rate` frames a second.
class InputTest : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        vc::DeviceConfig config = vc::default_device();
        config.input_frame_rate = frame_rate;
        vc::configure({config});
        input = std::make_unique<DeckLink::DeckLinkInput>();
    }
    void TearDown() override {
        input.reset();  // releases its interfaces before the card is checked
        CardTest::TearDown();
    }

    // The journaled calls of the input interface that change its streams, as
    // "Operation(arguments)".
    static std::vector<std::string> stream_calls() {
        std::vector<std::string> calls;
        for (const auto &call : vc::journal()) {
            const std::string prefix = "IDeckLinkInput::";
            if (call.operation.rfind(prefix, 0) != 0) continue;
            const std::string method = call.operation.substr(prefix.size());
            if (method.find("DisplayMode") != std::string::npos) continue;
            calls.push_back(method + (call.arguments.empty() ? "" : "(" + call.arguments + ")"));
        }
        return calls;
    }

    double frame_rate = 200.0;
    std::unique_ptr<DeckLink::DeckLinkInput> input;
};

}  // namespace input_test
