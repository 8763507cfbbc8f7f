"""Times capture on the virtual card: the frames a consumer that decodes every
frame gets and loses, and what frame intake costs beside a copy of the frame.

For 1920x1080 50p and 3840x2160 60p in v210, the card delivers a generated
signal at the mode's own rate and a consumer in Python decodes each frame it
gets with yuv10_to_rgb_float (single-threaded, like every converter):

- (a) capture_frame: the newest frame that arrives after each call;
- (b) next_frame with a queue of 4 frames (--queue): every frame, in order.

After a warm-up, a run lasts until --frames frames (600) have arrived after
the first one it took. It reports the frames the consumer got per second, the
card's own delivery rate over the same time, the frames lost (the gaps between
the frame numbers of the frames it got) and the consumer's median decode time.
Each consumer runs --repeat times (3), interleaved; the table gives the median
run's rates and the most frames any run lost.

Intake: for each size, the module's intake of a frame (metadata, timecode, the
one copy of its bytes, the queue) timed on the card's driver thread beside two
copies of the same bytes into a buffer allocated and touched beforehand: a
memcpy, and the streamed copy the intake makes (vidlane_bench.intake_timing,
which runs the core's DeckLinkInput on the same card, with a consumer that
takes every frame). The three take turns at reading a frame's bytes first, as
they arrive, and each is timed on those frames. Over --intake-frames frames
(300): the medians, the median ratios over runs of three frames in a row, and
the minor page faults of an intake.

`make bench ARGS="capture ..."` builds what it needs (the module, the card and
the benchmark's extension module, in build/bench) and runs this script:

    make bench ARGS="capture"
    make bench ARGS="capture --sizes 2160p60 --frames 1200 --repeat 5"
"""

import argparse
import os
import pathlib
import statistics
import time

import numpy as np

try:
    import vidlane_bench
except ImportError:
    raise SystemExit(
        "bench_capture.py: the benchmark's extension module is not importable; run it with "
        '`make bench ARGS="capture"` (or scripts/bench.sh capture), which builds it with the module in build/bench'
    ) from None
import vidlane
import vidlane_virtual_card as vc

DM = vidlane.DisplayMode
SIZES = {"1080p50": (DM.HD1080p50, 1920, 1080, 50.0), "2160p60": (DM.Mode4K2160p60, 3840, 2160, 60.0)}
WARM_UP = 10

# Mid grey in v210: Y 502, Cb and Cr 512.
GREY = bytes.fromhex("00da0720f601681f00da0720f601681f")


def cpu_name():
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def card_with_signal(mode):
    vc.reset()
    vc.set_signal(0, vc.Signal.generated(mode, pattern=GREY))


def consume(method, depth, frames):
    """One run of a consumer: (frames got per second, card frames per second, frames lost, decode seconds)."""
    dev = vidlane.DeckLinkInput()
    assert dev.initialize(0)
    dev.set_queue_depth(depth)
    assert dev.start_capture(vidlane.PixelFormat.YUV10)
    take = getattr(dev, method)
    frame = vidlane.CapturedFrame()

    def decode():
        start = time.perf_counter()
        vidlane.yuv10_to_rgb_float(frame.data, frame.width, frame.height, row_bytes=frame.row_bytes)
        return time.perf_counter() - start

    try:
        for _ in range(WARM_UP):
            if not take(frame, 5000):
                raise SystemExit("bench_capture.py: the card delivers no frames")
            decode()
        first, got, decodes = frame.sequence, 0, []
        delivered = vc.status(0).frames_delivered
        start = time.perf_counter()
        while frame.sequence - first < frames:
            if not take(frame, 5000):
                raise SystemExit("bench_capture.py: the card stopped delivering frames")
            decodes.append(decode())
            got += 1
        elapsed = time.perf_counter() - start
        delivered = vc.status(0).frames_delivered - delivered
    finally:
        dev.cleanup()
    lost = (frame.sequence - first) - got
    return got / elapsed, delivered / elapsed, lost, statistics.median(decodes)


def consumers(queue):
    """(name, method, queue depth) of each consumer."""
    return [
        ("(a) capture_frame + decode", "capture_frame", 1),
        (f"(b) next_frame, queue of {queue}, + decode", "next_frame", queue),
    ]


def device_path(args):
    print(f"{'size':8} {'consumer':38} {'fps':>6} {'card fps':>9} {'lost':>11} {'worst':>6} {'decode ms':>10}")
    for size in args.sizes:
        mode, _, _, rate = SIZES[size]
        card_with_signal(mode)
        runs = {name: [] for name, _, _ in consumers(args.queue)}
        for _ in range(args.repeat):
            for name, method, depth in consumers(args.queue):
                runs[name].append(consume(method, depth, args.frames))
        for name, _, _ in consumers(args.queue):
            results = sorted(runs[name], key=lambda run: run[0])
            fps, card_fps, lost, decode = results[len(results) // 2]
            worst = max(run[2] for run in results)
            print(
                f"{size:8} {name:38} {fps:6.1f} {card_fps:9.1f} {f'{lost}/{args.frames}':>11} {worst:6d} "
                f"{decode * 1e3:10.2f}",
                flush=True,
            )
    print(
        "fps: frames the consumer got per second (median run); card fps: the card's deliveries per second over the "
        f"same time (nominal {', '.join(f'{s} {SIZES[s][3]:g}' for s in args.sizes)}); lost: frames that arrived "
        "and were not got, of the frames that arrived in the median run; worst: the most lost in any run; decode "
        "ms: median yuv10_to_rgb_float time."
    )


def intake(args):
    print()
    print(
        f"{'size':8} {'frame MB':>9} {'intake ms':>10} {'copy ms':>8} {'streamed ms':>12} {'intake/copy':>12} "
        f"{'intake/streamed':>16} {'faults':>7}"
    )
    for size in args.sizes:
        card_with_signal(SIZES[size][0])
        timing = vidlane_bench.intake_timing(args.intake_frames, args.queue)
        keys = ("intake", "copy", "streamed")
        frames = [
            {key: timing[f"{key}_ns"][i] for key in keys} | {"first": timing["first"][i]}
            for i in range(WARM_UP, len(timing["first"]))
        ]
        # Each measure where it went first, reading the frame's bytes as they
        # arrived: the three take turns, so a frame's intake is set beside the
        # copies of the frames around it.
        first = {key: [f[key] for f in frames if f["first"] == key] for key in keys}
        turns = [frames[i : i + 3] for i in range(len(frames) - 2)]
        triples = [{f["first"]: f[f["first"]] for f in turn} for turn in turns]
        triples = [t for t in triples if len(t) == 3]
        median = {key: statistics.median(first[key]) for key in keys}
        print(
            f"{size:8} {timing['bytes'] / 1e6:9.2f} {median['intake'] / 1e6:10.3f} {median['copy'] / 1e6:8.3f} "
            f"{median['streamed'] / 1e6:12.3f} {statistics.median(t['intake'] / t['copy'] for t in triples):12.2f} "
            f"{statistics.median(t['intake'] / t['streamed'] for t in triples):16.2f} "
            f"{statistics.median(timing['intake_faults'][WARM_UP:]):7g}",
            flush=True,
        )
    print(
        "intake: the module's intake of a frame on the card's driver thread (metadata, timecode, its one copy, the "
        "queue); copy: a memcpy of the same bytes into a buffer allocated and touched beforehand, on the same "
        "thread; streamed: the same with the streamed copy intake makes. Each is timed on the frames where it "
        "read the bytes first, as they arrived (the three take turns); the ratios are medians over runs of three "
        "frames in a row, one of each. faults: median minor page faults of an intake. After a warm-up."
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", nargs="+", choices=SIZES, default=list(SIZES))
    parser.add_argument("--frames", type=int, default=600, help="frames that arrive during each run")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each consumer (median)")
    parser.add_argument("--queue", type=int, default=4, help="queue depth of consumer (b) and of the intake measure")
    parser.add_argument("--intake-frames", type=int, default=300, help="frames of the intake measure")
    args = parser.parse_args()
    load = ", ".join(f"{v:.1f}" for v in os.getloadavg())
    print(f"{cpu_name()}; {os.cpu_count()} cores, load average {load}; numpy {np.__version__}")
    print(f"capture on the virtual card, v210; {args.frames} frames a run, {args.repeat} runs of each consumer")
    device_path(args)
    intake(args)


if __name__ == "__main__":
    main()
