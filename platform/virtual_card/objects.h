#pragma once

// Factories of the SDK objects the card hands out. Each returns a new object
// holding one reference.

#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue.h"
#include "decklink_api.h"
#include "virtual_card/control.h"

namespace virtual_card {

class DeviceState;

struct FrameContents {
    std::int32_t width = 0, height = 0, row_bytes = 0;
    BMDPixelFormat pixel_format = 0;
    BMDFrameFlags flags = 0;
    // row_bytes x height; shared, so that the driver thread can fill an input
    // frame's bytes again once the frame is gone.
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
};

struct InputFrameContents : FrameContents {
    FrameMetadata metadata;
    bool has_timecode = false;
    Timecode timecode;
};

IDeckLinkIterator *new_device_iterator(std::vector<std::shared_ptr<DeviceState>> devices);
IDeckLinkDisplayMode *new_display_mode(const ModeDescription &mode, int device);
IDeckLinkVideoInputFrame *new_input_frame(InputFrameContents contents, int device);

}  // namespace virtual_card
