/*
 * Simulates one device of the card. Its output side copies and keeps the frames the host displays;
 * its input side has a driver thread that hands frames and format changes to the host's callback.
 * Output state and settings are guarded by state_mutex_ and input state by input_mutex_; status
 * takes the two locks one after the other. While streaming, the driver thread builds a Delivery
 * under input_mutex_ from the device's signal, either a generated pattern or a sample of another
 * device's latest shown frame, then drops the lock to call the callback. Stopping, pausing and
 * unregistering wait for a running callback unless they are called from it, and display waits for
 * looped inputs still delivering an older picture.
 */
#include "device.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "objects.h"

namespace virtual_card {

using Clock = std::chrono::steady_clock;

namespace {

// display keeps only this many of the latest shown frames and pops the oldest.
constexpr std::size_t shown_frame_history = 4;

// Seconds as a clock duration, saturated: a rate near zero means a frame
// almost never, not an overflow.
Clock::duration seconds(double value) {
    // With a nanosecond clock, 0.04 s is 40,000,000 ticks. NaN and infinity fail the first test
    // and give max; zero and negative values give zero.
    const double ticks = value * Clock::period::den / Clock::period::num;
    if (!(ticks < static_cast<double>(Clock::duration::max().count()))) return Clock::duration::max();
    if (!(ticks > 0.0)) return Clock::duration::zero();
    return Clock::duration(static_cast<Clock::rep>(ticks));
}

// t + d, saturated at the end of time.
Clock::time_point later(Clock::time_point t, Clock::duration d) {
    // The comparison uses max - d so the sum itself never overflows; this relies on d not being
    // negative, and seconds() never returns a negative duration.
    if (t.time_since_epoch() > Clock::duration::max() - d) return Clock::time_point::max();
    return t + d;
}

Clock::duration mode_interval(BMDDisplayMode code) {
    const ModeDescription *mode = find_mode(code);
    // An unknown mode, or a time scale of zero or less, falls back to 40 ms and is never divided
    // by.
    if (mode == nullptr || mode->time_scale <= 0) return std::chrono::milliseconds(40);
    return seconds(static_cast<double>(mode->frame_duration) / static_cast<double>(mode->time_scale));
}

// Next frame of an RP188 timecode counting at the mode's nominal rate; a
// drop-frame count skips frames 0 and 1 (per 30 frames) at the start of every
// minute not divisible by ten.
void advance(Timecode &tc, BMDDisplayMode code) {
    const ModeDescription *mode = find_mode(code);
    // A rate of 30000 over 1001 rounds to 30; an unknown mode counts at 30.
    const int fps = mode != nullptr ? static_cast<int>(std::lround(static_cast<double>(mode->time_scale) /
                                                                   static_cast<double>(mode->frame_duration)))
                                    : 30;
    if (++tc.frames < fps) return;
    tc.frames = 0;
    if (++tc.seconds == 60) {
        tc.seconds = 0;
        if (++tc.minutes == 60) {
            tc.minutes = 0;
            tc.hours = static_cast<std::uint8_t>((tc.hours + 1) % 24);
        }
    }
    // This is reached only when frames has just wrapped, so seconds == 0 means a new minute. fps /
    // 15 is 2 at 30 and 4 at 60, so 00:00:59;29 becomes 00:01:00;02, while 00:09:59;29 becomes
    // 00:10:00;00.
    if (tc.drop_frame && tc.seconds == 0 && tc.minutes % 10 != 0) tc.frames = static_cast<std::uint8_t>(fps / 15);
}

void fill_with_pattern(std::vector<std::uint8_t> &bytes, const std::uint8_t *pattern, std::size_t size) {
    // An empty pattern leaves the buffer as it was.
    if (size == 0 || bytes.empty()) return;
    std::size_t filled = std::min(size, bytes.size());
    std::memcpy(bytes.data(), pattern, filled);
    // Whole patterns so far, copied after themselves: doubling, then a last part.
    while (filled < bytes.size()) {
        // For an 8-byte pattern in 20 bytes: 8 bytes copied first, then 8 more, then the last 4.
        const std::size_t part = std::min(filled, bytes.size() - filled);
        std::memcpy(bytes.data() + filled, bytes.data(), part);
        filled += part;
    }
}

// The 8 bytes of a frame's sequence number, little-endian.
std::array<std::uint8_t, 8> sequence_stamp(std::uint64_t sequence) {
    std::array<std::uint8_t, 8> stamp{};
    // For example, 258 becomes 02 01 00 00 00 00 00 00.
    for (std::size_t i = 0; i < stamp.size(); ++i) stamp[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    return stamp;
}

// A shown frame copied into an input frame of the same picture, line by line
// (the two may pad their lines differently).
void copy_lines(std::vector<std::uint8_t> &bytes, std::int32_t row_bytes, const ShownFrame &shown) {
    // The shorter of the two rows is copied, so any tail of a longer input row keeps what was
    // filled there before. deliver only calls this when the heights match.
    const std::size_t line = static_cast<std::size_t>(std::min(row_bytes, shown.row_bytes));
    for (std::int32_t y = 0; y < shown.height; ++y)
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * row_bytes,
                    shown.bytes.data() + static_cast<std::size_t>(y) * shown.row_bytes, line);
}

}  // namespace

// What the driver thread hands to the callback next.
struct DeviceState::Delivery {
    // Copied under input_mutex_ so the callback can be called after the lock is dropped.
    IDeckLinkInputCallback *callback = nullptr;
    bool format_change = false;
    // Format change
    BMDVideoInputFormatChangedEvents events = 0;
    const ModeDescription *mode = nullptr;
    BMDDetectedVideoInputFormatFlags flags = 0;
    // Frame: its bytes from the signal's pattern, or its stamp (0: none).
    InputFrameContents frame;
    // Shared with the device, so a set_signal during the callback does not free the bytes being
    // copied.
    std::shared_ptr<const std::vector<std::uint8_t>> pattern;
    std::uint64_t stamp = 0;
    std::shared_ptr<const ShownFrame> looped;
    // Keeps the source device alive and names the device whose end_sample the driver loop must
    // call, whatever happens to the delivery.
    std::shared_ptr<DeviceState> sampled;  // the looped output, until its sample ends
};

// Uses this->config because the parameter has already been moved from at this point.
DeviceState::DeviceState(int index, DeviceConfig config)
    : index(index), config(std::move(config)), input_connection_(this->config.input_connection) {}

// Stops the input and ends the driver thread: the thread is joined, or detached when this runs on
// it.
DeviceState::~DeviceState() { shutdown(); }

// A mode must be in the catalogue and in this device's own list.
bool DeviceState::offers_mode(BMDDisplayMode mode) const {
    return find_mode(mode) != nullptr &&
           std::find(config.modes.begin(), config.modes.end(), mode) != config.modes.end();
}

bool DeviceState::supports(BMDDisplayMode mode, BMDPixelFormat format) const {
    if (!offers_mode(mode)) return false;
    const auto special = config.mode_pixel_formats.find(mode);
    // A per-mode list replaces the general pixel_formats for that mode; it does not add to them.
    const auto &formats = special != config.mode_pixel_formats.end() ? special->second : config.pixel_formats;
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// --- settings ---------------------------------------------------------------

HRESULT DeviceState::set_rgb444_output(bool on) {
    // A device whose config does not keep the flag leaves it unchanged.
    if (!config.keeps_444_flag) return E_NOTIMPL;
    std::lock_guard<std::mutex> lock(state_mutex_);
    rgb444_output_ = on;
    return S_OK;
}

bool DeviceState::rgb444_output() const {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return rgb444_output_;
}

HRESULT DeviceState::set_input_connection(std::int64_t connection) {
    // This passes only powers of two: 4 passes (4 & 3 is 0), 6 fails (6 & 5 is 4), and 0 and
    // negative values fail. The one bit must also be settable.
    const bool one_bit = connection > 0 && (connection & (connection - 1)) == 0;
    if (!one_bit || (connection & config.settable_input_connections) == 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(state_mutex_);
    input_connection_ = connection;
    return S_OK;
}

std::int64_t DeviceState::input_connection() const {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return input_connection_;
}

HRESULT DeviceState::check_dynamic_range(std::int64_t mask) const {
    // Every bit of mask must be accepted; a mask of 0 is always accepted.
    return (mask & ~config.accepted_dynamic_ranges) == 0 ? S_OK : E_INVALIDARG;
}

void DeviceState::write_edid(std::int64_t mask) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    edid_dynamic_range_ = mask;
    // Each write is counted, even one with the same mask as before.
    ++edid_writes_;
}

// --- output -----------------------------------------------------------------

HRESULT DeviceState::enable_output(const void *owner, BMDDisplayMode mode) {
    if (!offers_mode(mode)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Refused even when the same owner enables it again.
    if (output_enabled_) return E_ACCESSDENIED;  // disable first, as on the card
    output_enabled_ = true;
    output_mode_ = mode;
    output_owner_ = owner;
    // Pacing starts over, so the first frame after enabling is shown at once.
    next_display_ = Clock::time_point{};
    return S_OK;
}

HRESULT DeviceState::disable_output() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    output_enabled_ = false;
    output_owner_ = nullptr;
    return S_OK;
}

void DeviceState::drop_output_owner(const void *owner) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Only the owner that enabled the output can drop it; a call from any other owner does
    // nothing.
    if (output_owner_ != owner) return;
    output_enabled_ = false;
    output_owner_ = nullptr;
}

HRESULT DeviceState::display(IDeckLinkVideoFrame *frame) {
    if (frame == nullptr) return E_POINTER;
    BMDDisplayMode mode;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // The mode is taken under the lock, so a later disable does not change the mode of the
        // frame being read.
        if (!output_enabled_) return E_ACCESSDENIED;
        mode = output_mode_;
    }
    // The frame is the host's: hold a reference while reading it, as the
    // driver does, and ask it only what the card needs.
    frame->AddRef();
    // Releases the host's reference on every return below.
    struct Hold {
        IDeckLinkVideoFrame *frame;
        ~Hold() { frame->Release(); }
    } hold{frame};

    auto shown = std::make_shared<ShownFrame>();
    shown->mode = mode;
    shown->width = static_cast<std::int32_t>(frame->GetWidth());
    shown->height = static_cast<std::int32_t>(frame->GetHeight());
    shown->row_bytes = static_cast<std::int32_t>(frame->GetRowBytes());
    shown->pixel_format = frame->GetPixelFormat();
    shown->flags = frame->GetFlags();

    // output_mode_ is set only after offers_mode has found it in the catalogue, so find_mode does
    // not return null here.
    const ModeDescription &picture = *find_mode(mode);
    const PixelFormatGeometry *format = find_pixel_format(shown->pixel_format);
    // The row check uses the format's groups: 8-bit YUV packs 2 pixels in 4 bytes, so a 1920-pixel
    // line needs (1920 + 1) / 2 = 960 groups, which is 3840 bytes.
    if (shown->width != picture.width || shown->height != picture.height || format == nullptr ||
        !supports(mode, shown->pixel_format) || shown->row_bytes < min_row_bytes(*format, shown->width))
        return E_INVALIDARG;

    void *bytes = nullptr;
    if (frame->GetBytes(&bytes) != S_OK || bytes == nullptr) return E_FAIL;
    const auto *first = static_cast<const std::uint8_t *>(bytes);
    // Copies whole rows, including any padding the host put at the end of each row.
    shown->bytes.assign(first, first + static_cast<std::size_t>(shown->row_bytes) * shown->height);

    // Metadata is read only when the frame's flags announce it, and each id is kept only if the
    // frame answers S_OK for it.
    if (shown->flags & bmdFrameContainsHDRMetadata) {
        IDeckLinkVideoFrameMetadataExtensions *metadata = nullptr;
        if (frame->QueryInterface(IID_IDeckLinkVideoFrameMetadataExtensions, reinterpret_cast<void **>(&metadata)) ==
                S_OK &&
            metadata != nullptr) {
            shown->metadata_interface = true;
            std::int64_t integer = 0;
            double number = 0.0;
#define VL_X(name, value) \
    if (metadata->GetInt(name, &integer) == S_OK) shown->metadata.ints[name] = integer;
            VL_SDK_METADATA_INT_IDS(VL_X)
#undef VL_X
#define VL_X(name, value) \
    if (metadata->GetFloat(name, &number) == S_OK) shown->metadata.floats[name] = number;
            VL_SDK_METADATA_FLOAT_IDS(VL_X)
#undef VL_X
            metadata->Release();
        }
    }

    // slot is the later of the next free slot and now. With 40 ms frames, two calls at time 0 are
    // shown at 0 and at 40 ms; a call after a long gap is shown at once, with no catch-up burst.
    if (config.pace_output) {
        Clock::time_point slot;
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            slot = std::max(next_display_, Clock::now());
            next_display_ = slot + mode_interval(mode);
        }
        // Sleeps without the lock, so status and other threads are not held up.
        std::this_thread::sleep_until(slot);
    }

    std::unique_lock<std::mutex> lock(state_mutex_);
    // Sequence numbers start at 1.
    shown->sequence = ++frames_shown_;
    shown_.push_back(std::move(shown));
    if (shown_.size() > shown_frame_history) shown_.pop_front();
    // The frames of a looped input made of an older picture are delivered
    // before the call returns; an input callback showing on this output
    // itself does not wait for its own frame.
    const std::uint64_t showing = frames_shown_;
    const std::thread::id caller = std::this_thread::get_id();
    // A sample recorded while frames_shown_ was below showing holds an older picture, and
    // end_sample removing it wakes this wait. A sample taken after this frame was pushed records
    // showing or more and does not block.
    sample_ended_.wait(lock, [&] {
        for (const auto &[thread, sampled] : samples_)
            if (thread != caller && sampled < showing) return false;
        return true;
    });
    return S_OK;
}

DeviceState::Picture DeviceState::sample_output() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Records how many frames had been shown when this thread sampled; display waits on this entry
    // until end_sample erases it.
    samples_[std::this_thread::get_id()] = frames_shown_;
    Picture picture;
    picture.on = output_enabled_;
    picture.mode = output_mode_;
    // A shared pointer, so the frame outlives its removal from the history.
    if (!shown_.empty()) picture.frame = shown_.back();
    return picture;
}

void DeviceState::end_sample() {
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        samples_.erase(std::this_thread::get_id());
    }
    sample_ended_.notify_all();
}

// --- input ------------------------------------------------------------------

bool DeviceState::on_driver_thread() const { return std::this_thread::get_id() == driver_id_; }

void DeviceState::wait_for_callback(std::unique_lock<std::mutex> &lock) {
    // Waits until callbacks_done_ passes the running callback, for example from 7 to 8. It returns
    // at once when no callback is running, or when the caller is that callback, which would
    // otherwise wait for itself.
    if (!in_callback_ || on_driver_thread()) return;
    const std::uint64_t running = callbacks_done_ + 1;
    input_changed_.wait(lock, [&] { return callbacks_done_ >= running; });
}

void DeviceState::stop_locked(std::unique_lock<std::mutex> &lock) {
    // The callback that is running may restart the streams (a format change
    // re-enables the input), and the driver may begin the next one before
    // this thread wakes: stop again until none is running.
    do {
        streaming_ = false;
        paused_ = false;
        input_changed_.notify_all();
        wait_for_callback(lock);
    } while (in_callback_ && !on_driver_thread());
    // Set again because the callback that just ended may have restarted the streams after the last
    // pass of the loop.
    streaming_ = false;
    paused_ = false;
}

void DeviceState::unregister_locked(std::unique_lock<std::mutex> &lock, IDeckLinkInputCallback *replacement) {
    // The old callback is swapped out first, so no new delivery uses it. The running callback is
    // then waited for, so the old one is never released while it runs.
    IDeckLinkInputCallback *old = std::exchange(callback_, replacement);
    input_changed_.notify_all();
    wait_for_callback(lock);
    if (old == nullptr) return;
    if (on_driver_thread()) {
        deferred_releases_.push_back(old);  // it is running: released when it returns
    } else {
        // Release runs the host's code, so it is called without input_mutex_ held.
        lock.unlock();
        old->Release();
        lock.lock();
    }
}

HRESULT DeviceState::set_callback(const void *owner, IDeckLinkInputCallback *callback) {
    // The reference is taken before locking, so on the quit path it is given back and the callback
    // is not kept.
    if (callback != nullptr) callback->AddRef();
    std::unique_lock<std::mutex> lock(input_mutex_);
    if (quit_) {
        lock.unlock();
        if (callback != nullptr) callback->Release();
        return E_FAIL;
    }
    // The owner is recorded even when the callback is null.
    input_owner_ = owner;
    unregister_locked(lock, callback);
    return S_OK;
}

HRESULT DeviceState::enable_input(const void *owner, BMDDisplayMode mode, BMDPixelFormat format,
                                  BMDVideoInputFlags flags) {
    // The format is checked only against the catalogue, not against this device's pixel format
    // lists.
    if (!offers_mode(mode) || find_pixel_format(format) == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(input_mutex_);
    if (quit_) return E_FAIL;
    input_owner_ = owner;
    input_enabled_ = true;
    input_mode_ = mode;
    input_format_ = format;
    input_flags_ = flags;
    // A mismatch between input and signal is reported again after the input is enabled again.
    change_reported_ = false;
    input_changed_.notify_all();
    return S_OK;
}

HRESULT DeviceState::disable_input() {
    std::unique_lock<std::mutex> lock(input_mutex_);
    stop_locked(lock);
    input_enabled_ = false;
    return S_OK;
}

HRESULT DeviceState::start_streams() {
    std::lock_guard<std::mutex> lock(input_mutex_);
    if (quit_ || !input_enabled_) return E_FAIL;
    // A paused stream may be started again; one already running may not.
    if (streaming_ && !paused_) return E_ACCESSDENIED;  // already running
    streaming_ = true;
    paused_ = false;
    change_reported_ = false;
    // The first frame is due at once.
    next_due_ = Clock::now();
    // One thread per device, reused across stops and starts; driver_loop leaves its loop only once
    // quit_ is set.
    if (!driver_.joinable()) {
        driver_ = std::thread(&DeviceState::driver_loop, this);
        driver_id_ = driver_.get_id();
    }
    input_changed_.notify_all();
    return S_OK;
}

HRESULT DeviceState::stop_streams() {
    std::unique_lock<std::mutex> lock(input_mutex_);
    stop_locked(lock);
    return S_OK;
}

HRESULT DeviceState::pause_streams() {
    std::unique_lock<std::mutex> lock(input_mutex_);
    // Pausing needs a running stream; pausing again while paused succeeds.
    if (!streaming_) return E_FAIL;
    paused_ = true;
    input_changed_.notify_all();
    // As with stopping: once paused, no callback is running (unless this is one).
    wait_for_callback(lock);
    return S_OK;
}

HRESULT DeviceState::flush_streams() {
    std::lock_guard<std::mutex> lock(input_mutex_);
    // Nothing is queued: every frame goes to the callback as it arrives.
    return input_enabled_ ? S_OK : E_FAIL;
}

void DeviceState::drop_input_owner(const void *owner) {
    std::unique_lock<std::mutex> lock(input_mutex_);
    if (input_owner_ != owner) return;
    input_owner_ = nullptr;
    stop_locked(lock);
    input_enabled_ = false;
    unregister_locked(lock, nullptr);
}

Clock::duration DeviceState::frame_interval(BMDDisplayMode mode) const {
    // A configured rate overrides the mode: 25.0 gives 40 ms.
    if (config.input_frame_rate > 0.0) return seconds(1.0 / config.input_frame_rate);
    return mode_interval(mode);
}

// After any wait this returns false, so driver_loop checks quit_ again and starts over; a spurious
// wake-up only repeats these checks.
bool DeviceState::due_delivery(std::unique_lock<std::mutex> &lock, Delivery &delivery) {
    if (!streaming_ || paused_ || !input_enabled_ || callback_ == nullptr) {
        input_changed_.wait(lock);
        return false;
    }
    const Clock::time_point now = Clock::now();
    if (now < next_due_) {
        input_changed_.wait_until(lock, next_due_);
        return false;
    }
    // A late slot is not made up in a burst. With 40 ms frames, next_due_ at 0 and now at 100 ms
    // sets 100 ms, not 40: one frame follows at once, then one every 40 ms.
    next_due_ = std::max(later(next_due_, frame_interval(input_mode_)), now);

    // What arrives at the connector.
    bool present = false;
    BMDDisplayMode signal_mode = 0;
    BMDDetectedVideoInputFormatFlags signal_flags = 0;
    if (signal_.kind == SignalKind::Generated) {
        present = true;
        signal_mode = signal_.mode;
        signal_flags = signal_.flags;
        delivery.pattern = pattern_;
        delivery.frame.metadata = signal_.metadata;
    } else if (signal_.kind == SignalKind::Loopback) {
        // When the source device is gone, no signal is present. sample_output registers a sample
        // that driver_loop must end through delivery.sampled.
        if (auto source = source_.lock()) {
            const Picture picture = source->sample_output();
            delivery.sampled = std::move(source);
            present = picture.on;
            signal_mode = picture.mode;
            // An output that has shown no frame yet is detected as 10-bit YCbCr 4:2:2.
            signal_flags = picture.frame ? detected_flags_for(picture.frame->pixel_format)
                                         : bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput10BitDepth;
            delivery.looped = picture.frame;
            if (picture.frame) delivery.frame.metadata = picture.frame->metadata;
        }
    }
    const ModeDescription *signal_description = find_mode(signal_mode);
    // A mode missing from the catalogue, or a looped output that is disabled, counts as no signal.
    present = present && signal_description != nullptr;
    const bool other_mode = present && signal_mode != input_mode_;
    // Only RGB or not is compared. A BGRA output looped into an 8-bit YUV input differs.
    const bool other_colour =
        present && is_rgb_signal(signal_flags) != is_rgb_signal(detected_flags_for(input_format_));

    delivery.callback = callback_;
    // A change is reported once per mismatch, and only with format detection on. Until
    // enable_input, start_streams or set_signal clears change_reported_, later slots get frames
    // with no input source.
    if ((other_mode || other_colour) && (input_flags_ & bmdVideoInputEnableFormatDetection) && !change_reported_) {
        change_reported_ = true;
        ++format_changes_;
        delivery.format_change = true;
        delivery.events =
            (other_mode ? bmdVideoInputDisplayModeChanged : 0u) | (other_colour ? bmdVideoInputColorspaceChanged : 0u);
        delivery.mode = signal_description;
        delivery.flags = signal_flags;
    } else {
        // Without a signal the card can lock to, frames still arrive, empty.
        const bool locked = present && !other_mode && !other_colour;
        // input_enabled_ is true here, and enable_input checked the mode with offers_mode, so
        // find_mode does not return null.
        const ModeDescription &mode = *find_mode(input_mode_);
        InputFrameContents &frame = delivery.frame;
        frame.width = mode.width;
        frame.height = mode.height;
        // The card pads its own lines. For 10-bit YUV (6 pixels in 16 bytes, aligned to 48
        // pixels), 1280 pixels become 1296, which is 216 groups, so 3456 bytes.
        frame.row_bytes = static_cast<std::int32_t>(aligned_row_bytes(*find_pixel_format(input_format_), mode.width));
        frame.pixel_format = input_format_;
        if (!locked) {
            // Metadata, pattern and looped frame are all dropped, so deliver fills the frame with
            // black.
            frame.flags = bmdFrameHasNoInputSource;
            frame.metadata = FrameMetadata{};
            delivery.pattern.reset();
            delivery.looped.reset();
        } else {
            frame.flags = frame.metadata.empty() ? bmdFrameFlagDefault : bmdFrameContainsHDRMetadata;
            frame.has_timecode = signal_.has_timecode;
            // The frame takes the current timecode, and the count then moves on for the next
            // frame.
            frame.timecode = timecode_;
            if (signal_.has_timecode) advance(timecode_, input_mode_);
        }
        // Frames with no input source are counted too. The stamp is the new count, so the first
        // stamped frame is 1 and 0 can mean no stamp.
        ++frames_delivered_;
        if (locked && signal_.stamp_sequence) delivery.stamp = frames_delivered_;
    }
    // Set before the lock is dropped, so stop and unregister see a running callback and wait for
    // it.
    in_callback_ = true;
    return true;
}

void DeviceState::deliver(Delivery &delivery) {
    if (delivery.format_change) {
        IDeckLinkDisplayMode *mode = new_display_mode(*delivery.mode, index);
        delivery.callback->VideoInputFormatChanged(delivery.events, mode, delivery.flags);
        // The display mode object is released once the callback has returned.
        mode->Release();
        return;
    }
    InputFrameContents &frame = delivery.frame;
    const std::size_t size = static_cast<std::size_t>(frame.row_bytes) * frame.height;
    // The last buffer is reused only when no earlier input frame still holds it and its size
    // matches.
    if (!spare_bytes_ || spare_bytes_.use_count() != 1 || spare_bytes_->size() != size)
        spare_bytes_ = std::make_shared<std::vector<std::uint8_t>>(size);
    frame.bytes = spare_bytes_;
    std::vector<std::uint8_t> &bytes = *frame.bytes;  // every byte is written below
    const ShownFrame *looped = delivery.looped.get();
    const bool carried = looped != nullptr && looped->pixel_format == frame.pixel_format &&
                         looped->width == frame.width && looped->height == frame.height;
    // The input has no picture of its own where no generated pattern or
    // looped frame gives one: black, never bytes no signal carries.
    const std::array<std::uint8_t, 8> stamp = sequence_stamp(delivery.stamp);
    const std::vector<std::uint8_t> &black = find_pixel_format(frame.pixel_format)->black;
    const bool patterned = delivery.pattern && !delivery.pattern->empty();
    // When the looped rows are shorter than the input's, the tail of each row has to be filled. A
    // stamp comes before a pattern, and a pattern before black.
    if (!carried || looped->row_bytes < frame.row_bytes) {
        if (delivery.stamp != 0)
            fill_with_pattern(bytes, stamp.data(), stamp.size());
        else if (patterned)
            fill_with_pattern(bytes, delivery.pattern->data(), delivery.pattern->size());
        else
            fill_with_pattern(bytes, black.data(), black.size());
    }
    if (carried) copy_lines(bytes, frame.row_bytes, *looped);
    IDeckLinkVideoInputFrame *arrived = new_input_frame(std::move(frame), index);
    delivery.callback->VideoInputFrameArrived(arrived, nullptr);
    arrived->Release();
}

void DeviceState::driver_loop() {
    // Memory the card cannot have for a delivery (the host's process has none
    // left) loses that delivery, as a card without a free buffer drops a
    // frame: nothing is thrown out of this thread. A frame's slot passes; a
    // format change not reported is reported with the next frame.
    std::unique_lock<std::mutex> lock(input_mutex_);
    while (!quit_) {
        Delivery delivery;
        try {
            if (!due_delivery(lock, delivery)) continue;  // allocates only before it changes anything but the slot
        } catch (const std::bad_alloc &) {
            // The sample is ended even when nothing is delivered, so display does not wait on it
            // forever.
            if (delivery.sampled) delivery.sampled->end_sample();
            continue;
        }
        // The callback runs without input_mutex_, so it can stop, pause or unregister.
        lock.unlock();
        bool delivered = true;
        try {
            deliver(delivery);  // allocates only before the callback runs
        } catch (const std::bad_alloc &) {
            delivered = false;
        }
        // The sample ends only after the callback, so display of a newer frame waits until this
        // older picture has been delivered.
        if (delivery.sampled) delivery.sampled->end_sample();
        lock.lock();
        // A failed delivery is not counted; a format change that failed is reported again at the
        // next slot.
        if (!delivered && delivery.format_change) {
            change_reported_ = false;
            --format_changes_;
        } else if (!delivered) {
            --frames_delivered_;
        }
        in_callback_ = false;
        // This count wakes the waits in wait_for_callback.
        ++callbacks_done_;
        std::vector<IDeckLinkInputCallback *> releases;
        // Callbacks unregistered from inside their own call are taken out under the lock and
        // released without it.
        releases.swap(deferred_releases_);
        input_changed_.notify_all();
        if (!releases.empty()) {
            lock.unlock();
            for (IDeckLinkInputCallback *callback : releases) callback->Release();
            lock.lock();
        }
    }
}

void DeviceState::shutdown() {
    std::unique_lock<std::mutex> lock(input_mutex_);
    // quit_ makes the driver loop end, and makes set_callback, enable_input and start_streams fail
    // from now on.
    quit_ = true;
    input_owner_ = nullptr;
    stop_locked(lock);
    input_enabled_ = false;
    unregister_locked(lock, nullptr);
    // Taken out under the lock so only one caller joins the thread; a later shutdown, as from the
    // destructor, finds nothing to join.
    std::thread driver = std::move(driver_);
    const bool own_thread = on_driver_thread();
    lock.unlock();
    if (!driver.joinable()) return;
    // A thread cannot join itself, so when shutdown runs on the driver thread, that thread is
    // detached instead.
    if (own_thread)
        driver.detach();
    else
        driver.join();
}

// --- control ----------------------------------------------------------------

void DeviceState::set_signal(const Signal &signal, std::weak_ptr<DeviceState> source) {
    // One copy of the pattern, shared by the frames made of it.
    auto pattern = std::make_shared<const std::vector<std::uint8_t>>(signal.pattern);
    std::lock_guard<std::mutex> lock(input_mutex_);
    signal_ = signal;
    pattern_ = std::move(pattern);
    source_ = std::move(source);
    // The timecode count restarts from the signal's starting value.
    timecode_ = signal.timecode;
    // A mismatch with the new signal is reported again.
    change_reported_ = false;
    input_changed_.notify_all();
}

DeviceStatus DeviceState::status() const {
    DeviceStatus status;
    {
        // The two halves are read under separate locks, never both at once, so they may come from
        // slightly different moments.
        std::lock_guard<std::mutex> lock(state_mutex_);
        status.output_enabled = output_enabled_;
        status.output_mode = output_mode_;
        status.frames_shown = frames_shown_;
        status.rgb444_output = rgb444_output_;
        status.input_connection = input_connection_;
        status.edid_dynamic_range = edid_dynamic_range_;
        status.edid_writes = edid_writes_;
    }
    std::lock_guard<std::mutex> lock(input_mutex_);
    status.input_enabled = input_enabled_;
    status.input_mode = input_mode_;
    status.input_pixel_format = input_format_;
    status.input_flags = input_flags_;
    status.streaming = streaming_;
    status.paused = paused_;
    status.callback_registered = callback_ != nullptr;
    status.frames_delivered = frames_delivered_;
    status.format_changes = format_changes_;
    return status;
}

std::vector<ShownFrame> DeviceState::shown_frames() const {
    std::lock_guard<std::mutex> lock(state_mutex_);
    std::vector<ShownFrame> frames;
    // Copies each frame, so the caller gets values that later displays do not change.
    for (const auto &frame : shown_) frames.push_back(*frame);
    return frames;
}

}  // namespace virtual_card
