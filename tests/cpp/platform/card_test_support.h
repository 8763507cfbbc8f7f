#pragma once

// Test support for code that runs against the virtual card: a fixture that
// starts every test from the default set-up and fails a test that leaves a
// card object referenced or releases one too often, and a host-side input
// callback that records what the driver delivers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "decklink_api.h"
#include "device/com_ptr.h"
#include "virtual_card/control.h"

class CardTest : public ::testing::Test {
protected:
    void SetUp() override { virtual_card::reset(); }
    void TearDown() override {
        // These checks run before the reset below, so they see what the test itself left behind.
        EXPECT_EQ(virtual_card::live_objects(), 0) << "card objects left referenced";
        EXPECT_TRUE(virtual_card::over_release_reports().empty()) << "a card object was released too often";
        virtual_card::reset();
    }

    // Returns copies of the journal entries whose operation equals the given name, in journal
    // order; the vector is empty when none match.
    static std::vector<virtual_card::Call> calls_of(const std::string &operation) {
        std::vector<virtual_card::Call> found;
        for (auto &call : virtual_card::journal())
            if (call.operation == operation) found.push_back(call);
        return found;
    }

    // The interface I of device `index`, reached as the module reaches it.
    template <class I>
    static DeckLink::ComPtr<I> open(int index = 0) {
        // Next is called index + 1 times, so index 2 takes the third device; an empty ComPtr comes
        // back if the entry point returns no iterator or if a Next call does not answer S_OK.
        DeckLink::ComPtr<IDeckLinkIterator> devices(CreateDeckLinkIteratorInstance());
        DeckLink::ComPtr<IDeckLink> device;
        for (int i = 0; i <= index; ++i)
            if (!devices || devices->Next(device.put()) != S_OK) return {};
        return DeckLink::query_interface<I>(device.get());
    }

    // The injected result is always E_FAIL; the arguments go into the fault in the order
    // operation, device, after, times, which differs from the parameter order.
    static void fail(const std::string &operation, int times = 1, int device = -1, int after = 0) {
        virtual_card::inject_fault({operation, device, after, times, E_FAIL});
    }
};

// What the driver delivered, in order.
struct InputEvent {
    // True marks a format-change event, whose frame fields below stay zero or empty; frame events
    // leave the four fields above at zero.
    bool format_change = false;
    BMDVideoInputFormatChangedEvents events = 0;
    BMDDisplayMode mode = 0;
    BMDDetectedVideoInputFormatFlags detected = 0;
    // Frames
    long width = 0, height = 0, row_bytes = 0;
    BMDPixelFormat pixel_format = 0;
    BMDFrameFlags flags = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<BMDDeckLinkFrameMetadataID, double>> floats;
    std::vector<std::pair<BMDDeckLinkFrameMetadataID, std::int64_t>> ints;
    bool has_timecode = false;
    // The four components as GetComponents writes them; meaningful only when has_timecode is true.
    std::uint8_t tc[4] = {0, 0, 0, 0};
    bool drop_frame = false;
};

class RecordingCallback final : public IDeckLinkInputCallback {
public:
    // On success it takes a reference, as COM requires of QueryInterface; for any other iid it
    // nulls out and returns E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (iid == IID_IUnknown || iid == IID_IDeckLinkInputCallback) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Release never deletes the object even at zero, so a test can read references to check that
    // the driver balanced its AddRef and Release calls.
    ULONG Release() override { return --references; }  // owned by the test

    HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents events, IDeckLinkDisplayMode *mode,
                                    BMDDetectedVideoInputFormatFlags flags) override {
        // running rises on entry and falls only after the event is recorded, so a test can tell
        // whether a callback is still in progress.
        ++running;
        InputEvent event;
        event.format_change = true;
        event.events = events;
        event.mode = mode->GetDisplayMode();
        event.detected = flags;
        // The hook runs before record, so a test blocked in wait_for cannot see this event until
        // the hook returns.
        if (during_format_change) during_format_change(mode, flags);
        record(std::move(event));
        --running;
        return S_OK;
    }

    HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *) override {
        ++running;
        InputEvent event;
        event.width = frame->GetWidth();
        event.height = frame->GetHeight();
        event.row_bytes = frame->GetRowBytes();
        event.pixel_format = frame->GetPixelFormat();
        event.flags = frame->GetFlags();
        void *bytes = nullptr;
        if (frame->GetBytes(&bytes) == S_OK) {
            const auto *first = static_cast<const std::uint8_t *>(bytes);
            // Copies row_bytes × height bytes; for example, a row_bytes of 3840 and a height of
            // 1080 copy 4,147,200 bytes.
            event.bytes.assign(first, first + event.row_bytes * event.height);
        }
        // Each ID in the two SDK metadata lists is tried, and only those answering S_OK are kept,
        // in list order; the interface is released afterwards to undo the reference that
        // QueryInterface added.
        IDeckLinkVideoFrameMetadataExtensions *metadata = nullptr;
        if (frame->QueryInterface(IID_IDeckLinkVideoFrameMetadataExtensions, reinterpret_cast<void **>(&metadata)) ==
            S_OK) {
            std::int64_t integer;
            double number;
#define VL_X(name, value) \
    if (metadata->GetInt(name, &integer) == S_OK) event.ints.emplace_back(name, integer);
            VL_SDK_METADATA_INT_IDS(VL_X)
#undef VL_X
#define VL_X(name, value) \
    if (metadata->GetFloat(name, &number) == S_OK) event.floats.emplace_back(name, number);
            VL_SDK_METADATA_FLOAT_IDS(VL_X)
#undef VL_X
            metadata->Release();
        }
        IDeckLinkTimecode *timecode = nullptr;
        // has_timecode is true only if GetComponents succeeds; the timecode is released to balance
        // the reference GetTimecode handed out.
        if (frame->GetTimecode(bmdTimecodeRP188Any, &timecode) == S_OK && timecode != nullptr) {
            event.has_timecode =
                timecode->GetComponents(&event.tc[0], &event.tc[1], &event.tc[2], &event.tc[3]) == S_OK;
            event.drop_frame = (timecode->GetFlags() & bmdTimecodeIsDropFrame) != 0;
            timecode->Release();
        }
        if (during_frame) during_frame();
        record(std::move(event));
        --running;
        return S_OK;
    }

    // Waits until `count` events have arrived; false after `timeout`.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // The predicate is rechecked after each notify and on spurious wakeups; it returns true at
        // once if count is already reached, and so always when count is 0.
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, timeout, [&] { return events.size() >= count; });
    }
    // Returns a copy taken under the lock without clearing it, so callbacks can keep appending
    // while the test inspects the copy.
    std::vector<InputEvent> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    // Starts at 1 to stand for the test's own reference.
    std::atomic<int> references{1};
    std::atomic<int> running{0};
    // Both hooks are read inside callbacks without the mutex, so set them before input is started.
    std::function<void()> during_frame;
    std::function<void(IDeckLinkDisplayMode *, BMDDetectedVideoInputFormatFlags)> during_format_change;

private:
    // Notifies only after the lock is released, so woken waiters can take the lock straight away.
    void record(InputEvent event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(std::move(event));
        }
        arrived.notify_all();
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<InputEvent> events;
};
