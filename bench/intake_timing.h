#pragma once

// What frame intake costs on the card's driver thread, beside a plain copy of
// the same frame: bench_capture.py's intake measure.
//
// A DeckLinkInput of the core captures from device 0 of the virtual card
// (whatever signal the card has been given). Its frames reach it through a
// callback of ours that times, on the driver's thread and for every frame,
// the input's intake (handle_frame_arrived: metadata, timecode, the one copy
// of the bytes, the queue) and two copies of the same bytes into a buffer
// allocated and touched beforehand: memcpy, and the streamed copy intake
// makes (copy_frame_bytes). The three take turns at going first, the one
// that reads the frame's bytes as they arrive. A consumer takes the frames
// in order (next_frame), holds each for `hold_ms` as if working on it, and
// drops it when it takes the next, as a Python loop does.

#include <pybind11/pybind11.h>

namespace vidlane::bench {

// intake_timing(frames, queue_depth, hold_ms, timeout_ms) -> dict of
// per-frame lists: "intake_ns", "copy_ns" (memcpy), "streamed_ns",
// "intake_faults" (minor page faults of the driver thread during intake),
// "first" (which went first: "intake", "copy" or "streamed"); and "bytes"
// (of a frame), "returned", "dropped".
void bind_intake_timing(pybind11::module_ &m);

}  // namespace vidlane::bench
