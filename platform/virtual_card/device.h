#pragma once

// One simulated device: its fixed configuration and its running state
// (output, input with its driver thread, settings, shown frames). The SDK
// objects handed out for a device are thin handles onto this.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "virtual_card/control.h"

namespace virtual_card {

class DeviceState : public std::enable_shared_from_this<DeviceState> {
public:
    DeviceState(int index, DeviceConfig config);
    ~DeviceState();
    DeviceState(const DeviceState &) = delete;
    DeviceState &operator=(const DeviceState &) = delete;

    const int index;
    const DeviceConfig config;

    bool offers_mode(BMDDisplayMode mode) const;
    bool supports(BMDDisplayMode mode, BMDPixelFormat format) const;

    // Settings
    HRESULT set_rgb444_output(bool on);
    bool rgb444_output() const;
    HRESULT set_input_connection(std::int64_t connection);
    std::int64_t input_connection() const;
    HRESULT check_dynamic_range(std::int64_t mask) const;
    void write_edid(std::int64_t mask);

    // Output. `owner` is the handle that enabled it; its last release disables.
    HRESULT enable_output(const void *owner, BMDDisplayMode mode);
    HRESULT disable_output();
    void drop_output_owner(const void *owner);
    HRESULT display(IDeckLinkVideoFrame *frame);

    // Input, with the same rule for its owner.
    HRESULT set_callback(const void *owner, IDeckLinkInputCallback *callback);
    HRESULT enable_input(const void *owner, BMDDisplayMode mode, BMDPixelFormat format, BMDVideoInputFlags flags);
    HRESULT disable_input();
    HRESULT start_streams();
    HRESULT stop_streams();
    HRESULT pause_streams();
    HRESULT flush_streams();
    void drop_input_owner(const void *owner);

    // Control
    void set_signal(const Signal &signal, std::weak_ptr<DeviceState> source);
    DeviceStatus status() const;
    std::vector<ShownFrame> shown_frames() const;
    // Stops the driver thread for good (the device is being removed).
    void shutdown();

private:
    struct Picture {  // what a looped-back output carries at the moment
        bool on = false;
        BMDDisplayMode mode = 0;
        std::shared_ptr<const ShownFrame> frame;
    };
    // The picture an input that loops this output takes for its next frame,
    // on that input's driver thread. The sample lasts until the thread ends
    // it, once the frame made of it has been delivered: display() returns
    // only when every frame made of an older picture has been delivered, so
    // any frame delivered after it returns carries the new picture.
    Picture sample_output();
    void end_sample();

    struct Delivery;
    // Waits for the next event; true when `delivery` is to be handed over.
    bool due_delivery(std::unique_lock<std::mutex> &lock, Delivery &delivery);
    void deliver(Delivery &delivery);  // without locks
    void driver_loop();
    bool on_driver_thread() const;
    // Waits (input_mutex_ held) until the callback that runs, if any, has
    // returned, unless called from one.
    void wait_for_callback(std::unique_lock<std::mutex> &lock);
    std::chrono::steady_clock::duration frame_interval(BMDDisplayMode mode) const;
    void stop_locked(std::unique_lock<std::mutex> &lock);
    // Replaces the registered callback; the old one is released once it cannot run.
    void unregister_locked(std::unique_lock<std::mutex> &lock, IDeckLinkInputCallback *replacement);

    // Output side and settings: a leaf lock, held only for copies.
    mutable std::mutex state_mutex_;
    const void *output_owner_ = nullptr;
    bool output_enabled_ = false;
    BMDDisplayMode output_mode_ = 0;
    std::chrono::steady_clock::time_point next_display_{};
    std::uint64_t frames_shown_ = 0;
    std::deque<std::shared_ptr<const ShownFrame>> shown_;
    std::map<std::thread::id, std::uint64_t> samples_;  // sampling thread -> frames_shown_ at its sample
    std::condition_variable sample_ended_;
    bool rgb444_output_ = false;
    std::int64_t input_connection_;
    std::int64_t edid_dynamic_range_ = -1;
    std::uint64_t edid_writes_ = 0;

    // Input side and its driver thread.
    mutable std::mutex input_mutex_;
    std::condition_variable input_changed_;
    const void *input_owner_ = nullptr;
    IDeckLinkInputCallback *callback_ = nullptr;  // one reference held while registered
    std::vector<IDeckLinkInputCallback *> deferred_releases_;
    bool input_enabled_ = false;
    BMDDisplayMode input_mode_ = 0;
    BMDPixelFormat input_format_ = 0;
    BMDVideoInputFlags input_flags_ = 0;
    bool streaming_ = false;
    bool paused_ = false;
    bool change_reported_ = false;
    bool in_callback_ = false;
    std::uint64_t callbacks_done_ = 0;
    bool quit_ = false;
    std::chrono::steady_clock::time_point next_due_{};
    std::uint64_t frames_delivered_ = 0;
    std::uint64_t format_changes_ = 0;
    Signal signal_;
    std::shared_ptr<const std::vector<std::uint8_t>> pattern_;  // signal_.pattern, shared by its frames
    std::weak_ptr<DeviceState> source_;
    Timecode timecode_;
    std::thread driver_;
    std::thread::id driver_id_;
    // Driver thread only: the bytes of the last frame delivered, filled again
    // for the next one when nobody holds them any more (new memory would cost
    // a page fault per page, more than filling it).
    std::shared_ptr<std::vector<std::uint8_t>> spare_bytes_;
};

}  // namespace virtual_card
