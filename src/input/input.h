#pragma once

// Capture from one card: DeckLinkInput opens a device on an input
// connection, starts the input with the card's format detection and hands
// the newest frame, or every frame in order, to its caller;
// DeckLinkInputCallback receives the driver's notifications on the driver's
// own thread and passes them to its owner.
//
// Threads: every public method runs on the caller's thread. The driver's
// thread runs handle_format_changed and handle_frame_arrived only; it shares
// the frames held with their account and the ready flag (frame_mutex_), the
// detected settings and the current mode and pixel format (format_mutex_),
// and the atomic format_detected_ flag. The two mutexes are never held
// together.
//
// In a child made by fork() after it was opened, the object is the parent's
// (device/opening_process.h): every method writes the error line and fails,
// and cleanup() and destruction let go of the interfaces without releasing
// them. Its mutexes may be copies of locks the driver's thread held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/com_ptr.h"
#include "device/opening_process.h"
#include "device/sdk_object.h"
#include "device/sdk.h"
#include "core/records.h"
#include "input/frame_buffers.h"
#include "input/frame_queue.h"

namespace DeckLink {

class DeckLinkInput;

// The input callback registered with the card. It refers to its owner by a
// plain pointer: the owner unregisters it (and the card then calls it no
// more) before the owner releases it or goes away.
class DeckLinkInputCallback final : public SdkObject<IDeckLinkInputCallback> {
public:
    explicit DeckLinkInputCallback(DeckLinkInput *owner) : owner_(owner) {}

    HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents events, IDeckLinkDisplayMode *newDisplayMode,
                                    BMDDetectedVideoInputFormatFlags detectedSignalFlags) override;
    HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *videoFrame,
                                   IDeckLinkAudioInputPacket *audioPacket) override;

private:
    ~DeckLinkInputCallback() override = default;  // by the last Release only

    DeckLinkInput *const owner_;
};

// The pixel format the input is enabled with for a requested format: the
// RGB formats are captured as 'r210' and 'R12B'. Empty for any other value.
std::optional<BMDPixelFormat> capture_pixel_format(PixelFormat format);

// The pixel format chosen for a detected signal: 4:4:4 RGB as RGB12 (12-bit)
// or RGB10, anything else as YUV8 (8-bit) or YUV10.
PixelFormat detected_pixel_format(BMDDetectedVideoInputFormatFlags flags);

class DeckLinkInput {
public:
    using CapturedFrame = DeckLink::CapturedFrame;

    // Every dynamic range but SDR needs its bit: PQ and HLG.
    static constexpr std::int64_t default_dynamic_range_mask = bmdDynamicRangeHDRStaticPQ | bmdDynamicRangeHDRStaticHLG;
    static constexpr int default_timeout_ms = 5000;

    DeckLinkInput();
    ~DeckLinkInput();
    DeckLinkInput(const DeckLinkInput &) = delete;
    DeckLinkInput &operator=(const DeckLinkInput &) = delete;

    // Lifecycle. An object that already holds interfaces releases them once
    // the new device has been found.
    bool initialize(int device_index = 0, std::optional<InputConnection> input_connection = std::nullopt);
    void cleanup();

    // Capture session. start_capture starts the account of the frames anew;
    // stop_capture and cleanup drop the frames held.
    bool start_capture(PixelFormat format = PixelFormat::YUV10);
    // Moves the newest frame that arrives after the call into `frame`,
    // dropping the older ones held; on failure `frame` is left as it was.
    bool capture_frame(CapturedFrame &frame, int timeout_ms = default_timeout_ms);
    bool stop_capture();

    // Runs while next_frame waits, every wait_check_interval at the latest,
    // without any lock held. It may throw (Python's binding raises the
    // exception of a signal's handler): the wait ends there, `frame` as it was.
    using WaitCheck = std::function<void()>;
    static constexpr std::chrono::milliseconds wait_check_interval{50};

    // Every frame in order: up to queue-depth frames are held, the oldest
    // dropped for a new one when full. next_frame moves the oldest frame held
    // into `frame`, waiting for one when none is; on failure `frame` is left
    // as it was. set_queue_depth throws std::runtime_error for a depth
    // outside 1 to FrameQueue::max_depth, and changes nothing then.
    bool next_frame(CapturedFrame &frame, int timeout_ms = default_timeout_ms, const WaitCheck &check = {});
    void set_queue_depth(int depth);
    int get_queue_depth();
    // One consistent account of the frames since start_capture.
    CaptureStats get_capture_stats();

    // Queries.
    VideoSettings get_detected_format() const;
    PixelFormat get_detected_pixel_format() const;
    std::vector<std::string> get_device_list() const;
    std::vector<InputConnection> get_available_input_connections(int device_index = 0) const;
    VideoSettings get_video_settings(DisplayMode mode) const;
    std::vector<DisplayModeInfo> get_supported_display_modes() const;

    // HDMI input EDID.
    bool set_hdmi_input_dynamic_ranges(std::int64_t dynamic_range_mask);

    // The driver's notifications, on the driver's thread.
    void handle_format_changed(IDeckLinkDisplayMode *display_mode, BMDDetectedVideoInputFormatFlags flags);
    void handle_frame_arrived(IDeckLinkVideoInputFrame *frame);

private:
    bool write_hdmi_edid();
    // The object was opened in the parent of this process: writes the error line.
    bool from_parent() const;
    // The configured input connection is HDMI.
    bool connection_is_hdmi() const;
    // Fills a new frame record with the fields intake reads from `frame`;
    // throws std::bad_alloc when its bytes find no memory, leaving the record
    // without them.
    void take_in(IDeckLinkVideoInputFrame *frame, CapturedFrame &arrived);
    // capture_frame (the newest frame) and next_frame (the oldest, with its check).
    bool hand_over(FrameQueue::Take which, CapturedFrame &frame, int timeout_ms, const WaitCheck &check);
    // Runs `change` on the queue under frame_mutex_; what it drops is freed
    // after the release.
    template <class Change>
    void change_queue(Change change);

    ComPtr<IDeckLink> device_;
    ComPtr<IDeckLinkInput> input_;
    ComPtr<IDeckLinkConfiguration> configuration_;
    ComPtr<IDeckLinkHDMIInputEDID> hdmi_edid_;
    ComPtr<DeckLinkInputCallback> callback_;
    std::int64_t dynamic_range_mask_ = default_dynamic_range_mask;
    OpeningProcess opened_in_;

    VideoSettings current_settings_;  // mode and format under format_mutex_
    std::atomic<bool> input_enabled_{false};

    std::mutex frame_mutex_;
    std::condition_variable frame_condition_;
    FrameQueue queue_;  // the frames held and their account
    std::atomic<bool> frame_ready_{false};
    // The memory of frames let go, for the next frames while capture runs.
    const std::shared_ptr<FrameBuffers> buffers_ = std::make_shared<FrameBuffers>();

    mutable std::mutex format_mutex_;
    std::atomic<bool> format_detected_{false};
    VideoSettings detected_settings_;
};

}  // namespace DeckLink
