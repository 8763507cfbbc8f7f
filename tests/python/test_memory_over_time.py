"""Memory over time: long loops of every converter, of playback and of
capture leave the process's memory where it was after a warm-up, and the
card's books with nothing alive.

Memory is the heap in use: the bytes the allocator has handed out and not
taken back, as a sanitizer's allocator counts them when one is loaded, as
glibc does otherwise. Not the resident size: a leak can hide in pages that
earlier tests freed and that stay resident. Every frame buffer is on the heap,
also one kept alive by a Python object that is never released (an array, a
view of a captured frame). The bound is far below what keeping one frame
buffer per call adds, which a control loop shows.
"""

import ctypes
import gc

import numpy as np
import pytest
import vidlane
import vidlane_virtual_card as vc
from conftest import make_device
from vidlane import DisplayMode as DM
from vidlane import PixelFormat as PF

vidlane_testing = pytest.importorskip("vidlane_testing")

# Standard-definition frames: 720 x 486, whole v210 blocks (no line padding).
WIDTH, HEIGHT = 720, 486
WARM_UP = 5
ITERATIONS = 40
# The smallest buffer a loop below makes per call is a 2vuy frame, 700 kB;
# keeping one per call would add 28 MB over the iterations.
BOUND = 8 << 20

SAMPLE_TYPES = {"uint8": np.uint8, "uint16": np.uint16, "float32": np.float32}


class _Mallinfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


def _heap_counter():
    """A function answering the heap bytes in use, or None."""
    process = ctypes.CDLL(None)
    try:
        counter = process.__sanitizer_get_current_allocated_bytes
        counter.restype = ctypes.c_size_t
        return counter
    except AttributeError:
        pass
    try:
        mallinfo2 = process.mallinfo2  # glibc 2.33 and later: every arena, and mmap'd chunks
    except AttributeError:
        return None
    mallinfo2.restype = _Mallinfo2

    def glibc_in_use():
        info = mallinfo2()
        return info.uordblks + info.hblkhd

    return glibc_in_use


HEAP_IN_USE = _heap_counter()
pytestmark = pytest.mark.skipif(HEAP_IN_USE is None, reason="no count of the heap in use")


def in_use():
    gc.collect()
    return HEAP_IN_USE()


def growth(step):
    """What `step` run ITERATIONS times adds to the heap in use, after WARM_UP runs."""
    for _ in range(WARM_UP):
        step()
    before = in_use()
    for _ in range(ITERATIONS):
        step()
    return in_use() - before


def check(what, added):
    print(f"{what}: heap grew by {added} bytes")
    assert added < BOUND


def converter_calls():
    """One call of every converter of the table, on frames of the size above:
    packers on an RGB array of their sample type, decoders and unpackers on
    a packer's output of their format."""
    rng = np.random.default_rng(7)
    rows = vidlane_testing.converters()
    packed = {}
    calls = []
    for row in rows:
        if row["direction"] != "packer":
            continue
        dtype = SAMPLE_TYPES[row["sample"]]
        if dtype == np.float32:
            rgb = rng.uniform(0.0, 1.0, (HEIGHT, WIDTH, 3)).astype(np.float32)
        else:
            rgb = rng.integers(0, np.iinfo(dtype).max, (HEIGHT, WIDTH, 3), dtype=dtype, endpoint=True)
        function = getattr(vidlane, row["name"])
        packed.setdefault(row["format"], function(rgb, WIDTH, HEIGHT))
        calls.append((function, rgb))
    for row in rows:
        if row["direction"] != "packer":
            calls.append((getattr(vidlane, row["name"]), packed[row["format"]]))
    assert len(calls) == len(rows)
    return calls


def test_every_converter_in_a_long_loop(card):
    calls = converter_calls()

    def step():
        for function, array in calls:
            function(array, WIDTH, HEIGHT)

    check(f"converters ({len(calls)} functions x {WARM_UP + ITERATIONS} calls)", growth(step))


def test_playback_in_a_long_loop(card, capfd):
    out = vidlane.DeckLinkOutput()
    assert out.initialize(0)
    settings = vidlane.VideoSettings()
    settings.mode, settings.format, settings.width, settings.height = DM.NTSC, PF.YUV10, WIDTH, HEIGHT
    assert out.setup_output(settings)
    frame = vidlane.rgb_float_to_yuv10(np.full((HEIGHT, WIDTH, 3), 0.5, np.float32), WIDTH, HEIGHT)
    count = [0]

    def step():
        assert out.set_frame_data(frame)
        if count[0] % 2:
            out.set_hdr_metadata(vidlane.Gamut.Rec2020, vidlane.Eotf.PQ)
        else:
            out.clear_hdr_metadata()
        assert out.display_frame()
        out.get_current_output_info()
        count[0] += 1

    added = growth(step)
    out.cleanup()
    assert capfd.readouterr().err == ""
    with capfd.disabled():
        check(f"playback ({count[0]} frames shown)", added)
    assert vc.accounting()["IDeckLinkMutableVideoFrame"].created == count[0]


def test_capture_in_a_long_loop(card, capfd):
    vc.configure([make_device(input_frame_rate=500.0)])
    vc.set_signal(0, vc.Signal.generated(DM.NTSC, flags=vc.detected_flags_for(PF.YUV8)))
    dev = vidlane.DeckLinkInput()
    assert dev.initialize(0)
    assert dev.start_capture(PF.YUV8)
    frame = vidlane.CapturedFrame()
    views = []

    def step():
        assert dev.capture_frame(frame, 5000)
        views.append(frame.data)  # a view keeps its frame's bytes until it goes
        if len(views) > 3:
            views.pop(0)

    added = growth(step)
    dev.cleanup()
    delivered = vc.status(0).frames_delivered
    assert capfd.readouterr().err == ""
    with capfd.disabled():
        check(f"capture ({WARM_UP + ITERATIONS} frames taken of {delivered} delivered)", added)
    assert vc.accounting()["IDeckLinkVideoInputFrame"].created == delivered


def test_the_bound_catches_a_frame_buffer_kept_per_call():
    kept = []
    added = growth(lambda: kept.append(np.ones(WIDTH * HEIGHT * 2, np.uint8)))
    print(f"control: one 2vuy frame kept per call, heap grew by {added} bytes")
    assert added > 2 * BOUND
