"""Every captured frame accounted for: frame numbers and arrival times, the
account of what became of each frame (get_capture_stats), and the frame queue
of next_frame, on the virtual card's sequence-stamped signal.

Every frame of the signal carries, in each of its 8-byte words, the card's
own count of the frames it delivered, so what a consumer sees can be checked
against what the card sent, independently of the module's counts. The card
also counts frames that arrive without a source, which the module does not
number: a frame's stamp is its number plus the frames without a source before
it.
"""

import threading
import time

import pytest
import vidlane
import vidlane_virtual_card as vc
from conftest import make_device, stamp_of
from vidlane import DisplayMode as DM

RATE = 100.0  # frames a second from the card
MAX_DEPTH = 32


@pytest.fixture
def stamped(card):
    """One device delivering small stamped v210 frames at RATE."""
    vc.configure([make_device(input_frame_rate=RATE)])
    vc.set_signal(0, vc.Signal.generated(DM.NTSC, stamp_sequence=True))
    yield card


def capturing(depth=1):
    dev = vidlane.DeckLinkInput()
    assert dev.initialize(0)
    dev.set_queue_depth(depth)
    assert dev.start_capture()
    return dev


def adds_up(stats, depth=MAX_DEPTH):
    assert stats.frames_arrived == stats.frames_returned + stats.frames_dropped + stats.frames_queued, stats
    assert 0 <= stats.frames_queued <= depth, stats
    return stats


def wait_until(condition, seconds=10.0):
    end = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < end, "waited in vain"
        time.sleep(0.005)


def err_lines(capfd):
    return capfd.readouterr().err.splitlines()


def test_numbers_are_the_cards_and_arrival_times_lie_within_the_capture(stamped):
    started = time.monotonic_ns()
    dev = capturing(depth=32)
    frame = vidlane.CapturedFrame()
    assert (frame.sequence, frame.arrival_ns) == (0, 0)
    numbers, arrivals = [], []
    for _ in range(30):
        assert dev.next_frame(frame, 2000)
        returned = time.monotonic_ns()
        assert started < frame.arrival_ns <= returned
        numbers.append(frame.sequence)
        arrivals.append(frame.arrival_ns)
        assert stamp_of(frame.data) == frame.sequence + dev.get_capture_stats().no_signal_frames
    assert numbers == sorted(set(numbers)) and numbers[0] >= 1
    assert all(a < b for a, b in zip(arrivals, arrivals[1:]))


# How a consumer slower than the source takes its frames: the method, the depth.
SLOW = [("capture_frame", 1), ("next_frame", 1), ("next_frame", 4)]


@pytest.mark.parametrize("method, depth", SLOW, ids=[f"{m}-depth-{d}" for m, d in SLOW])
def test_a_slow_consumer_sees_gaps_exactly_as_many_as_dropped(stamped, method, depth):
    dev = capturing(depth)
    frame = vidlane.CapturedFrame()
    stamps = []
    for _ in range(12):
        assert getattr(dev, method)(frame, 2000)
        stamps.append(stamp_of(frame.data))
        time.sleep(0.04)  # four frame periods of work
    assert dev.stop_capture()
    stats = adds_up(dev.get_capture_stats())
    assert stats.frames_queued == 0 and stats.frames_returned == len(stamps)
    # Every frame the card delivered is counted, and every one the consumer
    # did not see (between its frames, and after its last) was dropped.
    delivered = vc.status(0).frames_delivered
    assert stats.frames_arrived + stats.no_signal_frames == delivered
    first = stats.no_signal_frames + 1
    unseen = (stamps[0] - first) + sum(b - a - 1 for a, b in zip(stamps, stamps[1:])) + (delivered - stamps[-1])
    assert stats.frames_dropped == unseen > 0


def test_a_queue_deeper_than_the_longest_burst_loses_nothing(stamped):
    dev = capturing(depth=32)  # 320 ms at RATE
    frame = vidlane.CapturedFrame()
    numbers = []
    for n in range(300):
        assert dev.next_frame(frame, 2000)
        numbers.append(frame.sequence)
        if n % 50 == 49:
            time.sleep(0.08)  # a burst of work: eight frame periods
    stats = adds_up(dev.get_capture_stats())
    assert numbers == list(range(1, 301))
    assert (stats.frames_dropped, stats.frames_returned) == (0, 300)


def test_the_account_adds_up_in_every_snapshot_from_another_thread(stamped):
    dev = capturing(depth=4)
    snapshots = []
    done = threading.Event()

    def watch():
        while not done.is_set():
            snapshots.append(adds_up(dev.get_capture_stats()))
            time.sleep(0.001)

    watcher = threading.Thread(target=watch)
    watcher.start()
    frame = vidlane.CapturedFrame()
    try:
        for n, depth in enumerate([4, 1, 32, 2] * 10):
            dev.set_queue_depth(depth)
            assert (dev.next_frame if n % 2 else dev.capture_frame)(frame, 2000)
            time.sleep(0.01)
    finally:
        done.set()
        watcher.join()
    assert len(snapshots) > 10
    for key in ("frames_arrived", "frames_returned", "frames_dropped"):
        counts = [getattr(s, key) for s in snapshots]
        assert counts == sorted(counts), key


def test_start_capture_starts_the_account_anew(stamped):
    dev = capturing(depth=32)
    frame = vidlane.CapturedFrame()
    for _ in range(5):
        assert dev.next_frame(frame, 2000)
    first_round = dev.get_capture_stats()
    assert first_round.frames_returned == 5 and first_round.format_changes == 1
    assert dev.start_capture()  # again, while capturing
    assert dev.next_frame(frame, 2000)
    stats = dev.get_capture_stats()
    assert frame.sequence == 1 and stamp_of(frame.data) > 5
    assert (stats.frames_returned, stats.format_changes) == (1, 1)
    assert dev.get_queue_depth() == 32, "the depth is kept"


def test_changing_the_depth_while_capturing_drops_the_oldest_that_no_longer_fit(stamped, capfd):
    dev = capturing(depth=8)
    wait_until(lambda: dev.get_capture_stats().frames_queued == 8)
    vc.set_signal(0, vc.Signal.none())  # no more picture frames, once one without a source has come
    wait_until(lambda: dev.get_capture_stats().no_signal_frames > 0)
    before = adds_up(dev.get_capture_stats())
    assert before.frames_queued == 8

    dev.set_queue_depth(3)
    after = adds_up(dev.get_capture_stats())
    assert (after.frames_queued, after.frames_dropped) == (3, before.frames_dropped + 5)
    dev.set_queue_depth(16)
    assert dev.get_capture_stats().frames_queued == 3, "growing keeps what is held"
    frame = vidlane.CapturedFrame()
    numbers = []
    while dev.next_frame(frame, 0):
        numbers.append(frame.sequence)
    last = before.frames_arrived
    assert numbers == [last - 2, last - 1, last]
    assert err_lines(capfd) == ["Timeout waiting for frame"]


BAD_DEPTHS = [
    (0, RuntimeError),
    (-1, RuntimeError),
    (33, RuntimeError),
    (1.5, TypeError),
    ("2", TypeError),
    (None, TypeError),
    (2**31, TypeError),
]


@pytest.mark.parametrize("depth, error", BAD_DEPTHS)
def test_a_bad_depth_raises_and_changes_nothing(card, depth, error):
    dev = vidlane.DeckLinkInput()
    dev.set_queue_depth(5)
    with pytest.raises(error, match="Queue depth must be between 1 and 32" if error is RuntimeError else None):
        dev.set_queue_depth(depth)
    assert dev.get_queue_depth() == 5
    assert dev.set_queue_depth(n=32) is None and dev.get_queue_depth() == 32


def test_at_depth_one_next_frame_takes_the_newest_from_before_the_call_and_capture_frame_waits(stamped):
    dev = capturing()
    frame = vidlane.CapturedFrame()
    assert dev.capture_frame(frame, 2000)
    time.sleep(0.05)  # frames arrive, each replacing the one before
    arrived = dev.get_capture_stats().frames_arrived
    assert arrived > frame.sequence
    assert dev.next_frame(frame, 0), "the newest is held: no wait needed"
    assert frame.sequence >= arrived
    taken = frame.sequence
    assert dev.capture_frame(frame, 2000)
    assert frame.sequence > taken
    adds_up(dev.get_capture_stats())


@pytest.mark.parametrize("end", ["stop_capture", "cleanup"])
def test_stop_and_cleanup_drop_the_frames_held_and_count_them(stamped, capfd, end):
    dev = capturing(depth=8)
    wait_until(lambda: dev.get_capture_stats().frames_queued >= 3)
    getattr(dev, end)()
    stats = adds_up(dev.get_capture_stats())
    assert stats.frames_queued == 0 and stats.frames_dropped == stats.frames_arrived > 0
    assert dev.next_frame(vidlane.CapturedFrame()) is False
    assert err_lines(capfd) == ["Input not enabled"]


def test_frames_without_a_source_are_not_numbered(stamped, capfd):
    vc.set_signal(0, vc.Signal.none())
    dev = capturing(depth=4)
    frame = vidlane.CapturedFrame()
    assert dev.next_frame(frame, 100) is False
    stats = dev.get_capture_stats()
    assert stats.no_signal_frames > 0
    assert (stats.frames_arrived, frame.sequence) == (0, 0)
    assert err_lines(capfd) == ["Timeout waiting for format detection"]


def test_unreadable_frames_are_numbered_counted_and_dropped_when_reached(stamped, capfd):
    vc.fail("IDeckLinkVideoInputFrame::GetBytes", times=vc.ALWAYS)
    dev = capturing(depth=4)
    frame = vidlane.CapturedFrame()
    assert dev.next_frame(frame, 2000) is False
    assert dev.capture_frame(frame, 2000) is False
    stats = adds_up(dev.get_capture_stats())
    assert stats.invalid_frames == stats.frames_arrived >= 2
    assert stats.frames_returned == 0 and stats.frames_dropped >= 2
    assert (frame.valid, frame.sequence) == (False, 0)
    assert err_lines(capfd) == ["Invalid frame received"] * 2
