"""Capture under stress: objects started, used, restarted in other formats,
stopped, cleaned up and destroyed over and over while the card delivers frames
as fast as it can and the signal changes under them, also with converters
running on the captured frames in other Python threads.

Every frame of the signal carries its sequence number in each of its 8-byte
words, so every frame returned is checked to be whole (one frame's bytes) and
new: never older than the call that returned it, never older than the frame
the call before returned. The sanitizer runs of these tests catch a use after
free, a data race or a leak; the card's books catch a card object left
referenced or released twice.
"""

import gc
import queue
import threading

import pytest
import vidlane
import vidlane_virtual_card as vc
from conftest import make_device, stamp_of
from vidlane import DisplayMode as DM
from vidlane import PixelFormat as PF

# Signals the card switches between: (mode, pixel format of the signal).
SIGNALS = [(DM.NTSC, PF.YUV10), (DM.PAL, PF.YUV8), (DM.NTSC, PF.RGB10), (DM.PAL, PF.YUV10)]
REQUESTED = [PF.YUV10, PF.YUV8, PF.RGB10, PF.BGRA, PF.RGB12]

ROUNDS = 48
CAPTURES_PER_ROUND = 4

# What a worker thread runs on a captured frame, by its pixel format: a
# decoder (told the frame's row bytes) and the unpacker.
CONVERTERS = {
    PF.YUV10: (vidlane.yuv10_to_rgb_float, vidlane.unpack_v210),
    PF.YUV8: (vidlane.yuv8_to_rgb_uint16, vidlane.unpack_2vuy),
    PF.RGB10: (vidlane.rgb10_to_float, vidlane.unpack_rgb10),
}


def stamped(mode, fmt):
    return vc.Signal.generated(mode, flags=vc.detected_flags_for(fmt), stamp_sequence=True)


@pytest.fixture
def flood(card):
    """One device delivering frames as fast as the card can, each stamped with its sequence number."""
    vc.configure([make_device(input_frame_rate=1e6)])
    vc.set_signal(0, stamped(*SIGNALS[0]))
    yield card
    gc.collect()


class Checker:
    """Captures from `dev` and checks what each call returns."""

    def __init__(self):
        self.last = 0
        self.frames = 0
        self.timeouts = 0

    def capture(self, dev, frame, timeout_ms=2000):
        delivered_before = vc.status(0).frames_delivered
        if not dev.capture_frame(frame, timeout_ms):
            # A timeout is possible while the signal or the format changes;
            # the frame is then left as it was.
            self.timeouts += 1
            return False
        assert frame.valid and len(frame.data) == frame.row_bytes * frame.height > 0
        sequence = stamp_of(frame.data)
        # Frames before the last one counted at the call had been handed over
        # by then; the last one may still have been on its way.
        assert sequence >= delivered_before, "a frame older than the call"
        assert sequence > self.last, "a frame older than the one returned before"
        self.last = sequence
        self.frames += 1
        return True


def one_round(step, checker, frame, on_frame=lambda f: None):
    """One life of an object, in one of five orders."""
    dev = vidlane.DeckLinkInput()
    assert dev.initialize(0)
    assert dev.start_capture(REQUESTED[step % len(REQUESTED)])
    kind = step % 5
    for n in range(CAPTURES_PER_ROUND):
        if checker.capture(dev, frame):
            on_frame(frame)
        if kind == 1 and n == 1:  # restarted in another format while streaming
            assert dev.start_capture(REQUESTED[(step + 1) % len(REQUESTED)])
        if kind == 2 and n == 1:  # the signal changes: a format change
            vc.set_signal(0, stamped(*SIGNALS[(step // 5 + 1) % len(SIGNALS)]))
        if kind == 3 and n == 2:  # opened again while streaming
            assert dev.initialize(0)
            assert dev.start_capture()
    if kind == 0:
        assert dev.stop_capture()
        dev.cleanup()
    elif kind == 4:
        dev.cleanup()
    del dev  # kinds 1 to 3: destroyed while streaming
    gc.collect()
    status = vc.status(0)
    assert not status.callback_registered and not status.streaming
    assert vc.live_objects() == 0


def test_objects_live_and_die_while_the_card_floods_them(flood, capfd):
    checker = Checker()
    frame = vidlane.CapturedFrame()
    for step in range(ROUNDS):
        one_round(step, checker, frame)
    capfd.readouterr()
    with capfd.disabled():
        print(
            f"stress: {ROUNDS} objects, {checker.frames} frames returned, {checker.timeouts} timeouts, "
            f"{vc.status(0).frames_delivered} frames delivered"
        )
    assert checker.frames >= ROUNDS * CAPTURES_PER_ROUND // 2, (checker.frames, checker.timeouts)


def test_converters_in_other_threads_work_on_the_captured_frames(flood, capfd):
    """Worker threads decode each captured frame's bytes while the capturing
    thread goes on refilling its record, restarting and destroying objects:
    the bytes a worker holds stay those of their one frame."""
    work = queue.Queue(maxsize=8)
    done = []
    errors = []

    def worker():
        while (item := work.get()) is not None:
            data, width, height, row_bytes, fmt, sequence = item
            try:
                if fmt in CONVERTERS:
                    decode, unpack = CONVERTERS[fmt]
                    assert decode(data, width, height, row_bytes=row_bytes).shape == (height, width, 3)
                    assert all(plane.shape[0] == height for plane in unpack(data, width, height).values())
                assert stamp_of(data) == sequence  # still the frame's own bytes
                done.append(sequence)
            except Exception as error:  # reported by the main thread
                errors.append(error)

    threads = [threading.Thread(target=worker) for _ in range(3)]
    for thread in threads:
        thread.start()

    def hand_over(frame):
        # The view keeps the bytes alive after the record is refilled.
        work.put((frame.data, frame.width, frame.height, frame.row_bytes, frame.format, stamp_of(frame.data)))

    checker = Checker()
    frame = vidlane.CapturedFrame()
    try:
        for step in range(ROUNDS):
            one_round(step, checker, frame, hand_over)
    finally:
        for _ in threads:
            work.put(None)
        for thread in threads:
            thread.join()
    capfd.readouterr()
    with capfd.disabled():
        print(
            f"stress with converters: {ROUNDS} objects, {checker.frames} frames returned and converted, "
            f"{checker.timeouts} timeouts, {vc.status(0).frames_delivered} frames delivered"
        )
    assert not errors, errors[:3]
    assert len(done) == checker.frames
