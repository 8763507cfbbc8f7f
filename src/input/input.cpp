#include "input/input.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "device/device.h"
#include "device/error_line.h"
#include "device/hdr_metadata.h"

namespace DeckLink {

namespace {

using Clock = std::chrono::steady_clock;

// The input is first enabled in this mode; format detection reports the real one.
constexpr BMDDisplayMode capture_start_mode = bmdModeHD1080p2997;
constexpr auto format_poll_interval = std::chrono::milliseconds(10);

// Buffers kept for reuse beyond the queue's depth: the caller's record and
// the frame being copied.
constexpr int spare_buffers = 2;

// Nanoseconds on the clock of Python's time.monotonic_ns(): CLOCK_MONOTONIC,
// which steady_clock reads.
std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The bit of the frame flags that marks a frame without an input source.
static_assert(bmdFrameHasNoInputSource == (1u << 31));

// Requested pixel format -> the format the input is enabled with: the
// requested one (the enumeration holds the SDK's codes) or, for the RGB
// formats, the SDK format named. X(requested member, SDK pixel format)
#define VL_CAPTURE_PIXEL_FORMATS(X)                           \
    X(YUV8, static_cast<BMDPixelFormat>(PixelFormat::YUV8))   \
    X(BGRA, static_cast<BMDPixelFormat>(PixelFormat::BGRA))   \
    X(YUV10, static_cast<BMDPixelFormat>(PixelFormat::YUV10)) \
    X(RGB10, bmdFormat10BitRGB)                               \
    X(RGB12, bmdFormat12BitRGB)

// The HDMI connection as the configuration reports it.
constexpr std::int64_t hdmi_connection = static_cast<std::int64_t>(InputConnection::HDMI);

constexpr const char *kParentsInput = "DeckLink input belongs to the parent process";

// The connector bits a device reports, in the order they are listed.
constexpr InputConnection listed_connections[] = {
#define VL_X(member, value) InputConnection::member,
    VL_INPUT_CONNECTIONS(VL_X)
#undef VL_X
};

}  // namespace

// --- the callback -------------------------------------------------------------

// Neither notification may throw into the driver: a format change that cannot
// be handled (memory exhausted) is dropped, as an unreadable one is. A frame
// is counted whatever happens to its bytes (handle_frame_arrived).
HRESULT DeckLinkInputCallback::VideoInputFormatChanged(BMDVideoInputFormatChangedEvents,
                                                       IDeckLinkDisplayMode *newDisplayMode,
                                                       BMDDetectedVideoInputFormatFlags detectedSignalFlags) {
    if (newDisplayMode == nullptr) return S_OK;
    try {
        owner_->handle_format_changed(newDisplayMode, detectedSignalFlags);
    } catch (const std::exception &) {}
    return S_OK;
}

HRESULT DeckLinkInputCallback::VideoInputFrameArrived(IDeckLinkVideoInputFrame *videoFrame,
                                                      IDeckLinkAudioInputPacket *) {
    if (videoFrame == nullptr) return S_OK;
    try {
        owner_->handle_frame_arrived(videoFrame);
    } catch (const std::exception &) {}
    return S_OK;
}

// --- pixel formats --------------------------------------------------------------

std::optional<BMDPixelFormat> capture_pixel_format(PixelFormat format) {
#define VL_X(member, sdk_format) \
    if (format == PixelFormat::member) return sdk_format;
    VL_CAPTURE_PIXEL_FORMATS(VL_X)
#undef VL_X
    return std::nullopt;
}

PixelFormat detected_pixel_format(BMDDetectedVideoInputFormatFlags flags) {
    if (flags & bmdDetectedVideoInputRGB444)
        return (flags & bmdDetectedVideoInput12BitDepth) ? PixelFormat::RGB12 : PixelFormat::RGB10;
    return (flags & bmdDetectedVideoInput8BitDepth) ? PixelFormat::YUV8 : PixelFormat::YUV10;
}

// --- lifecycle --------------------------------------------------------------------

DeckLinkInput::DeckLinkInput() = default;

template <class Change>
void DeckLinkInput::change_queue(Change change) {
    FrameQueue::Discarded discarded;
    std::lock_guard<std::mutex> lock(frame_mutex_);
    change(queue_, discarded);
}

DeckLinkInput::~DeckLinkInput() { cleanup(); }

bool DeckLinkInput::initialize(int device_index, std::optional<InputConnection> input_connection) {
    if (from_parent()) return false;
    ComPtr<IDeckLink> device = select_device(device_index);
    if (!device) return false;
    cleanup();
    device_ = std::move(device);
    opened_in_.opened();

    configuration_ = query_interface<IDeckLinkConfiguration>(device_.get());
    if (!configuration_) {
        write_error_line("Could not get IDeckLinkConfiguration interface");
        return false;
    }
    if (input_connection && configuration_->SetInt(bmdDeckLinkConfigVideoInputConnection,
                                                   static_cast<std::int64_t>(*input_connection)) != S_OK) {
        write_error_line("Could not set input connection");
        return false;
    }
    if (connection_is_hdmi()) write_hdmi_edid();  // reports its own failure; initialize goes on

    input_ = query_interface<IDeckLinkInput>(device_.get());
    if (!input_) {
        write_error_line("Could not get IDeckLinkInput interface");
        return false;
    }
    callback_ = ComPtr<DeckLinkInputCallback>(new DeckLinkInputCallback(this));
    if (input_->SetCallback(callback_.get()) != S_OK) {
        write_error_line("Could not set input callback");
        return false;
    }
    return true;
}

void DeckLinkInput::cleanup() {
    if (opened_in_.elsewhere()) {
        callback_.abandon();
        input_.abandon();
        configuration_.abandon();
        hdmi_edid_.abandon();
        device_.abandon();
        return;
    }
    if (input_) {
        if (input_enabled_.exchange(false)) {
            input_->StopStreams();
            input_->DisableVideoInput();
        }
        // No notification may reach this object once the callback is released
        // (or the object is gone): unregister it first. Should the card refuse,
        // stopped streams deliver nothing either.
        if (callback_ && input_->SetCallback(nullptr) != S_OK) input_->StopStreams();
    }
    change_queue([](FrameQueue &queue, FrameQueue::Discarded &discarded) { queue.drop_all(discarded); });
    buffers_->keep(0);
    callback_.reset();
    input_.reset();
    configuration_.reset();
    hdmi_edid_.reset();
    device_.reset();
    opened_in_.closed();
}

bool DeckLinkInput::from_parent() const {
    if (!opened_in_.elsewhere()) return false;
    write_error_line(kParentsInput);
    return true;
}

// --- capture session ----------------------------------------------------------------

bool DeckLinkInput::start_capture(PixelFormat format) {
    if (from_parent()) return false;
    if (!input_) {
        write_error_line("DeckLink input not initialized");
        return false;
    }
    if (input_enabled_.exchange(false)) input_->DisableVideoInput();
    {
        std::lock_guard<std::mutex> lock(format_mutex_);
        current_settings_.format = format;
    }
    format_detected_ = false;
    // No frame is on its way now: a new account starts.
    change_queue([](FrameQueue &queue, FrameQueue::Discarded &discarded) { queue.restart(discarded); });

    const std::optional<BMDPixelFormat> enabled_format = capture_pixel_format(format);
    if (!enabled_format) {
        write_error_line("Unsupported pixel format for capture");
        return false;
    }
    if (input_->EnableVideoInput(capture_start_mode, *enabled_format, bmdVideoInputEnableFormatDetection) != S_OK) {
        write_error_line("Could not enable video input with format detection");
        return false;
    }
    input_enabled_.exchange(true);
    buffers_->keep(static_cast<std::size_t>(get_queue_depth() + spare_buffers));
    if (input_->StartStreams() != S_OK) {
        write_error_line("Could not start input streams");
        return false;
    }
    return true;
}

bool DeckLinkInput::capture_frame(CapturedFrame &frame, int timeout_ms) {
    return hand_over(FrameQueue::Take::Newest, frame, timeout_ms, {});
}

bool DeckLinkInput::next_frame(CapturedFrame &frame, int timeout_ms, const WaitCheck &check) {
    return hand_over(FrameQueue::Take::Oldest, frame, timeout_ms, check);
}

bool DeckLinkInput::hand_over(FrameQueue::Take which, CapturedFrame &frame, int timeout_ms, const WaitCheck &check) {
    if (from_parent()) return false;
    if (!input_enabled_) {
        write_error_line("Input not enabled");
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);

    while (!format_detected_) {
        if (Clock::now() >= deadline) {
            write_error_line("Timeout waiting for format detection");
            return false;
        }
        std::this_thread::sleep_for(format_poll_interval);
        if (check) check();
    }

    // The newest frame is one that arrives from now on; the oldest may be
    // held already.
    const bool newest = which == FrameQueue::Take::Newest;
    if (newest) frame_ready_ = false;
    const auto ready = [&] { return !queue_.empty() && (!newest || frame_ready_.load()); };
    FrameQueue::Discarded discarded;  // freed once the mutex is released
    std::unique_lock<std::mutex> lock(frame_mutex_);
    if (newest || !ready()) {
        // Without a check, one wait for the whole time left; with one, waits of
        // at most wait_check_interval with the check between them, unlocked.
        bool arrived = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            if (!check) {
                arrived = frame_condition_.wait_for(lock, left, ready);
                break;
            }
            if (frame_condition_.wait_for(lock, std::min(left, wait_check_interval), ready)) {
                arrived = true;
                break;
            }
            lock.unlock();
            check();
            lock.lock();
        }
        if (!arrived) {
            write_error_line("Timeout waiting for frame");
            return false;
        }
    }
    if (!queue_.hand_over(which, frame, discarded)) {
        write_error_line("Invalid frame received");
        return false;
    }
    return true;
}

bool DeckLinkInput::stop_capture() {
    if (from_parent()) return false;
    if (input_ && input_enabled_.exchange(false)) {
        input_->StopStreams();
        input_->DisableVideoInput();
    }
    change_queue([](FrameQueue &queue, FrameQueue::Discarded &discarded) { queue.drop_all(discarded); });
    buffers_->keep(0);
    return true;
}

void DeckLinkInput::set_queue_depth(int depth) {
    if (from_parent()) return;
    bool set = false;
    change_queue([&](FrameQueue &queue, FrameQueue::Discarded &discarded) { set = queue.set_depth(depth, discarded); });
    if (!set) throw std::runtime_error("Queue depth must be between 1 and " + std::to_string(FrameQueue::max_depth));
    if (input_enabled_) buffers_->keep(static_cast<std::size_t>(depth + spare_buffers));
}

int DeckLinkInput::get_queue_depth() {
    if (from_parent()) return 0;
    std::lock_guard<std::mutex> lock(frame_mutex_);
    return queue_.depth();
}

CaptureStats DeckLinkInput::get_capture_stats() {
    if (from_parent()) return {};
    std::lock_guard<std::mutex> lock(frame_mutex_);
    return queue_.stats();
}

// --- the driver's notifications ------------------------------------------------------

void DeckLinkInput::handle_format_changed(IDeckLinkDisplayMode *display_mode, BMDDetectedVideoInputFormatFlags flags) {
    const PixelFormat format = detected_pixel_format(flags);
    const DisplayModeInfo mode = describe_display_mode(display_mode);
    {
        std::lock_guard<std::mutex> lock(format_mutex_);
        detected_settings_.format = format;
        detected_settings_.mode = mode.display_mode;
        detected_settings_.width = mode.width;
        detected_settings_.height = mode.height;
        detected_settings_.framerate = mode.framerate;
        format_detected_ = true;
        current_settings_.format = format;
        current_settings_.mode = mode.display_mode;
    }
    {
        std::lock_guard<std::mutex> lock(frame_mutex_);
        queue_.count_format_change();
    }
    // Re-enable the input for the signal. `input_` does not change while the
    // callback is registered.
    if (input_) {
        input_->PauseStreams();
        input_->EnableVideoInput(display_mode->GetDisplayMode(), static_cast<BMDPixelFormat>(format),
                                 bmdVideoInputEnableFormatDetection);
        input_->FlushStreams();
        input_->StartStreams();
    }
}

void DeckLinkInput::handle_frame_arrived(IDeckLinkVideoInputFrame *frame) {
    const std::int64_t arrival_ns = monotonic_ns();
    if (frame->GetFlags() & bmdFrameHasNoInputSource) {
        std::lock_guard<std::mutex> lock(frame_mutex_);
        queue_.count_no_signal();
        return;
    }
    format_detected_ = true;
    // Every frame is numbered and counted, also one that could not be taken in
    // (its copy found no memory): that one is held without bytes, unreadable,
    // so that its number leaves a gap and the account counts it invalid.
    CapturedFrame arrived;
    try {
        take_in(frame, arrived);
    } catch (const std::exception &) {
        arrived.data = SharedBytes();
        arrived.valid = false;
    }
    arrived.arrival_ns = arrival_ns;
    FrameQueue::Discarded discarded;  // a frame nobody took, freed after the lock
    {
        std::lock_guard<std::mutex> lock(frame_mutex_);
        queue_.push(std::move(arrived), discarded);
        frame_ready_ = true;
    }
    frame_condition_.notify_one();
}

void DeckLinkInput::take_in(IDeckLinkVideoInputFrame *frame, CapturedFrame &arrived) {
    arrived.colorspace = Gamut::Rec709;
    arrived.width = static_cast<std::int32_t>(frame->GetWidth());
    arrived.height = static_cast<std::int32_t>(frame->GetHeight());
    arrived.row_bytes = static_cast<std::int32_t>(frame->GetRowBytes());
    arrived.format = static_cast<PixelFormat>(static_cast<std::int32_t>(frame->GetPixelFormat()));
    {
        std::lock_guard<std::mutex> lock(format_mutex_);
        arrived.mode = current_settings_.mode;
    }

    if (auto metadata = query_interface<IDeckLinkVideoFrameMetadataExtensions>(frame)) {
        std::int64_t value = 0;
        if (metadata->GetInt(bmdDeckLinkFrameMetadataColorspace, &value) == S_OK) {
            arrived.has_metadata = true;
            arrived.colorspace = gamut_of_colorspace(value);
        }
        if (metadata->GetInt(bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc, &value) == S_OK) {
            arrived.has_metadata = true;
            arrived.eotf = eotf_of_item(value);
        }
        // Each group is read in order up to its first unreadable item; its
        // flag is set only when every item of the group was read.
        const std::size_t items = std::size(kHdrNumberItems);
        for (std::size_t first = 0; first < items;) {
            bool CapturedFrame::*const group = kHdrNumberItems[first].group_flag;
            bool complete = true;
            std::size_t i = first;
            for (; i < items && kHdrNumberItems[i].group_flag == group; ++i) {
                double number = 0.0;
                if (!complete) continue;
                if (metadata->GetFloat(kHdrNumberItems[i].id, &number) == S_OK)
                    arrived.*kHdrNumberItems[i].field = number;
                else
                    complete = false;
            }
            arrived.*group = complete;
            first = i;
        }
    }

    ComPtr<IDeckLinkTimecode> timecode;
    if (frame->GetTimecode(bmdTimecodeRP188Any, timecode.put()) == S_OK && timecode) {
        std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
        if (timecode->GetComponents(&hours, &minutes, &seconds, &frames) == S_OK) {
            arrived.has_timecode = true;
            arrived.timecode_hours = hours;
            arrived.timecode_minutes = minutes;
            arrived.timecode_seconds = seconds;
            arrived.timecode_frames = frames;
            arrived.timecode_is_drop_frame = (timecode->GetFlags() & bmdTimecodeIsDropFrame) != 0;
        }
    }

    // The one copy of the bytes, into memory of a frame let go when there is
    // some; from here the buffer is only moved. The size is computed wide: a
    // negative product means the bytes cannot be read.
    void *bytes = nullptr;
    const std::int64_t size = std::int64_t{arrived.row_bytes} * arrived.height;
    if (frame->GetBytes(&bytes) == S_OK && bytes != nullptr && size >= 0) {
        arrived.data = buffers_->copy_of(static_cast<const std::uint8_t *>(bytes), static_cast<std::size_t>(size));
        arrived.valid = true;
    }
}

// --- queries ------------------------------------------------------------------------

VideoSettings DeckLinkInput::get_detected_format() const {
    if (from_parent()) return {};
    std::lock_guard<std::mutex> lock(format_mutex_);
    return detected_settings_;
}

PixelFormat DeckLinkInput::get_detected_pixel_format() const {
    if (from_parent()) return VideoSettings{}.format;
    std::lock_guard<std::mutex> lock(format_mutex_);
    return detected_settings_.format;
}

std::vector<std::string> DeckLinkInput::get_device_list() const {
    if (from_parent()) return {};
    return list_device_names();
}

std::vector<InputConnection> DeckLinkInput::get_available_input_connections(int device_index) const {
    if (from_parent()) return {};
    std::vector<InputConnection> connections;
    ComPtr<IDeckLink> device = find_device(device_index);
    if (!device) return connections;
    auto attributes = query_interface<IDeckLinkProfileAttributes>(device.get());
    if (!attributes) return connections;
    std::int64_t bits = 0;
    if (attributes->GetInt(BMDDeckLinkVideoInputConnections, &bits) != S_OK) return connections;
    for (InputConnection connection : listed_connections)
        if (bits & static_cast<std::int64_t>(connection)) connections.push_back(connection);
    return connections;
}

VideoSettings DeckLinkInput::get_video_settings(DisplayMode mode) const {
    if (from_parent()) return video_settings_of(nullptr, mode);
    return DeckLink::get_video_settings(input_.get(), mode, "Warning: DeckLink input not initialized, using defaults",
                                        "Warning: Could not get display mode information, using defaults");
}

std::vector<DisplayModeInfo> DeckLinkInput::get_supported_display_modes() const {
    if (from_parent()) return {};
    if (!input_) {
        write_error_line("DeckLink input not initialized");
        return {};
    }
    ComPtr<IDeckLinkDisplayModeIterator> modes;
    if (input_->GetDisplayModeIterator(modes.put()) != S_OK || !modes) {
        write_error_line("Could not get display mode iterator");
        return {};
    }
    return list_display_modes(modes.get());
}

// --- HDMI input EDID ---------------------------------------------------------------------

bool DeckLinkInput::set_hdmi_input_dynamic_ranges(std::int64_t dynamic_range_mask) {
    if (from_parent()) return false;
    dynamic_range_mask_ = dynamic_range_mask;
    if (!device_ || !configuration_ || !connection_is_hdmi()) return true;
    return write_hdmi_edid();
}

bool DeckLinkInput::connection_is_hdmi() const {
    std::int64_t connection = 0;
    return configuration_->GetInt(bmdDeckLinkConfigVideoInputConnection, &connection) == S_OK &&
           connection == hdmi_connection;
}

bool DeckLinkInput::write_hdmi_edid() {
    if (!hdmi_edid_) {
        hdmi_edid_ = query_interface<IDeckLinkHDMIInputEDID>(device_.get());
        if (!hdmi_edid_) return true;  // hardware without one: nothing to write
    }
    if (hdmi_edid_->SetInt(bmdDeckLinkHDMIInputEDIDDynamicRange, dynamic_range_mask_) == S_OK &&
        hdmi_edid_->WriteToEDID() == S_OK)
        return true;
    write_error_line("Could not write HDMI input EDID for HDR \xE2\x80\x94 source may not send HDR metadata");
    hdmi_edid_.reset();
    return false;
}

}  // namespace DeckLink
