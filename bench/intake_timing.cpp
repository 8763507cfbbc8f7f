/*
 * Measures frame intake on device 0 by putting TimingCallback in front of a DeckLinkInput, through
 * a second IDeckLinkInput handle on the same device. For each frame with bytes, the callback times
 * the input's intake, a memcpy and copy_frame_bytes on the driver thread, rotating which goes
 * first, and appends a Sample under a mutex. The calling thread meanwhile takes frames with
 * next_frame, holding each for hold_ms, then stops capture, reads the stats and turns the samples
 * into Python lists. bind_intake_timing exposes this to Python with defaults.
 */
#include "intake_timing.h"

#include <pybind11/stl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "device/com_ptr.h"
#include "device/device.h"
#include "input/frame_buffers.h"
#include "input/input.h"

namespace py = pybind11;

namespace vidlane::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nanoseconds(Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

// RUSAGE_THREAD counts only the calling thread's faults, here the driver thread running the
// callback.
long thread_minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// What is timed on each frame, in turn first: the first to run reads the
// frame's bytes as they arrive, the others after it.
enum Measure { Intake, Memcpy, Streamed, measures };

struct Sample {
    // Indexed by Measure: Intake, Memcpy, Streamed.
    std::int64_t ns[measures];
    std::int64_t intake_faults;
    int first;  // the Measure that ran first
};

// Forwards the driver's notifications to the input, timing each frame's
// intake and two copies of its bytes. Owned by the caller (stack); the card's
// references only count.
class TimingCallback final : public IDeckLinkInputCallback {
public:
    explicit TimingCallback(DeckLink::DeckLinkInput &input) : input_(input) {}

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (iid == IID_IUnknown || iid == IID_IDeckLinkInputCallback) {
            // A COM interface handed out counts a reference.
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override { return --references_; }

    HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents, IDeckLinkDisplayMode *mode,
                                    BMDDetectedVideoInputFormatFlags flags) override {
        // A change event without a mode is not forwarded.
        if (mode != nullptr) input_.handle_format_changed(mode, flags);
        return S_OK;
    }

    HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *) override {
        if (frame == nullptr) return S_OK;
        void *bytes = nullptr;
        const std::size_t size = std::size_t(frame->GetRowBytes()) * std::size_t(frame->GetHeight());
        // Frames without a source or readable bytes go to the input untimed and add no sample.
        if ((frame->GetFlags() & bmdFrameHasNoInputSource) || frame->GetBytes(&bytes) != S_OK || bytes == nullptr) {
            input_.handle_frame_arrived(frame);
            return S_OK;
        }
        // Resized only when the frame size changes, so a steady signal allocates once.
        if (scratch_.size() != size) {
            scratch_.assign(size, 0);  // touched: no page fault in a timed copy
            bytes_ = size;
        }
        const auto *from = static_cast<const std::uint8_t *>(bytes);
        Sample sample{};
        // Frames 0, 1, 2 start with Intake, Memcpy, Streamed, and the cycle repeats; with first =
        // 2 the order is Streamed, Intake, Memcpy.
        sample.first = static_cast<int>(frames_++ % measures);
        for (int turn = 0; turn < measures; ++turn) {
            const int measure = (sample.first + turn) % measures;
            // Taken before every measure, but only the intake's difference is kept.
            const long faults = thread_minor_faults();
            const Clock::time_point start = Clock::now();
            if (measure == Intake)
                input_.handle_frame_arrived(frame);
            else if (measure == Memcpy)
                std::memcpy(scratch_.data(), from, size);
            else
                DeckLink::copy_frame_bytes(scratch_.data(), from, size);
            sample.ns[measure] = nanoseconds(Clock::now() - start);
            if (measure == Intake) sample.intake_faults = thread_minor_faults() - faults;
        }
        // samples() reads from another thread; scratch_ and frames_ are touched only here and need
        // no lock.
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.push_back(sample);
        return S_OK;
    }

    std::vector<Sample> samples() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy, so the caller reads it without holding the lock.
        return samples_;
    }
    // Read unlocked after capture has stopped.
    std::size_t frame_bytes() const { return bytes_; }

private:
    DeckLink::DeckLinkInput &input_;
    std::atomic<ULONG> references_{1};
    std::vector<std::uint8_t> scratch_;  // driver thread only
    std::size_t bytes_ = 0;
    std::uint64_t frames_ = 0;
    std::mutex mutex_;
    std::vector<Sample> samples_;
};

py::dict intake_timing(int frames, int queue_depth, double hold_ms, int timeout_ms) {
    DeckLink::DeckLinkInput input;
    if (!input.initialize(0)) throw std::runtime_error("no input on device 0");
    input.set_queue_depth(queue_depth);
    // A second handle on the device's input puts our callback in the place
    // of the one the object registered.
    DeckLink::ComPtr<IDeckLink> device = DeckLink::select_device(0);
    auto handle = device ? DeckLink::query_interface<IDeckLinkInput>(device.get()) : DeckLink::ComPtr<IDeckLinkInput>();
    TimingCallback timing(input);
    // Replaces the callback the input registered, so frames reach the input only through timing.
    if (!handle || handle->SetCallback(&timing) != S_OK) throw std::runtime_error("could not set our callback");
    // Declared after timing, so it is destroyed first and clears the callback on any exit, throws
    // included.
    struct Unregister {  // before `timing` goes, whatever happens
        IDeckLinkInput *input;
        ~Unregister() { input->SetCallback(nullptr); }
    } unregister{handle.get()};
    if (!input.start_capture()) throw std::runtime_error("could not start capture");

    DeckLink::CapturedFrame frame;
    int taken = 0;
    // Ends after `frames` frames, or when next_frame gets nothing within timeout_ms.
    while (taken < frames && input.next_frame(frame, timeout_ms)) {
        ++taken;
        // Reusing `frame` on the next take releases the one held, as a Python loop would.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(hold_ms));  // working on it
    }
    // Stopped and stats read before the shortfall check, so a failed run still stops the card.
    input.stop_capture();
    const DeckLink::CaptureStats stats = input.get_capture_stats();
    if (taken < frames) throw std::runtime_error("the card stopped delivering frames");

    py::list intake, copy, streamed, faults, first;
    // One entry per frame the callback timed, which can differ from `frames`: frames arriving
    // before stop are sampled whether taken or not.
    for (const Sample &sample : timing.samples()) {
        intake.append(sample.ns[Intake]);
        copy.append(sample.ns[Memcpy]);
        streamed.append(sample.ns[Streamed]);
        faults.append(sample.intake_faults);
        first.append(sample.first == Intake ? "intake" : sample.first == Memcpy ? "copy" : "streamed");
    }
    py::dict result;
    result["intake_ns"] = intake;
    result["copy_ns"] = copy;
    result["streamed_ns"] = streamed;
    result["intake_faults"] = faults;
    result["first"] = first;
    result["bytes"] = timing.frame_bytes();
    result["returned"] = stats.frames_returned;
    result["dropped"] = stats.frames_dropped;
    return result;
}

}  // namespace

void bind_intake_timing(py::module_ &m) {
    // Defaults: queue depth 4, no hold, 5 s timeout.
    m.def("intake_timing", &intake_timing, py::arg("frames"), py::arg("queue_depth") = 4, py::arg("hold_ms") = 0.0,
          py::arg("timeout_ms") = 5000,
          "Capture `frames` frames from device 0 of the virtual card with the core's DeckLinkInput, timing each "
          "frame's intake and two plain copies of its bytes on the driver's thread (see intake_timing.h)");
}

}  // namespace vidlane::bench
