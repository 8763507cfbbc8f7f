"""Times the 22 conversion functions on whole frames beside a plain memory copy and the other
implementations of the same paths.

For 1920x1080 and 3840x2160 and each function of the converter table, in one
process and interleaved round by round, the median time of:

- ours: the module's function as Python calls it, with its default options
  (each timed call includes allocating its result and dropping it);
- copy: a plain copy (numpy.copyto) of the function's larger buffer, input or
  output, into a buffer allocated and touched beforehand: the memory floor;
- FFmpeg: its single-threaded equivalent (libswscale, libavcodec's v210 and
  r10k codecs; the last column says which), run into ready frames by the
  benchmark's extension module; "missing" when built without FFmpeg;
- OpenCV: cv2.cvtColor, single-threaded, for RGB->BGRA and RGB->UYVY;
  "missing" when opencv-python-headless is not installed;
- numpy: the model of tests/python/convert_reference.py (fewer rounds).

Each is shown as a multiple of the copy ("x copy"), and ours as a fraction of
each other one ("ours/"; below 1 ours is faster), as the median of the
ratios within each round (a load on the shared machine that comes and goes
between rounds moves both sides of a ratio alike). "-": no such path.

With --breakdown it shows instead where each function's time goes: the
kernel alone (run from C++ through the converter table into ready buffers),
the allocation of the result (the kernel into new results, as the function
allocates them, minus the kernel alone; and the same with numpy's default
allocator), the fixed cost of a call (argument conversion, checks, dispatch:
a whole call on a 48x2 frame), what a strided input adds (the copy to C
order: the call on a strided view minus the call) and the page faults of
one call.

With --floors it shows instead how far each function and its FFmpeg
equivalent are from their own memory floors: the same bytes of input read and
of output written, in step, with plain vector loads and stores and no
arithmetic (vidlane_bench.Traffic). Where the two write different amounts
(FFmpeg's decoders and swscale give 4:2:2 chroma at half width, the
unpackers full width), the ratio of the floors is the part of the difference
that the amount of data alone makes. It also shows the floor of the
arithmetic: the kernel alone on a band of 8 lines of the frame's width,
which stays in the caches, run as many times as the frame has bands; its
time over a copy of the larger buffer is the least "x copy" the kernel can
reach at that level whatever the memory does.

`make bench` builds what it needs (the module and the benchmark's extension
module, in build/bench) and runs this script; options pass through:

    make bench
    make bench ARGS="--sizes 2160p --only rgb_float_to_yuv10 unpack_v210"
    scripts/bench.sh --breakdown --repeat 21
    make bench ARGS="--floors --only unpack_v210 unpack_2vuy"
    make bench ARGS="--isa avx2"

With --isa LEVEL every table is timed with the kernels of that
instruction-set level (or of the next lower one that has a kernel), as a
CPU whose best level it is would run them: the benchmark lowers the limit of
the module's own kernel choice (set_isa_limit, as the tests do), which
vidlane_bench shares with the module of its tree. The first line says which
level ran.
"""

import argparse
import os
import pathlib
import platform
import resource
import statistics
import sys
import time
from functools import partial

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "python"))
import convert_reference as ref  # noqa: E402

try:
    import vidlane_bench  # noqa: E402
except ImportError:
    sys.exit(
        "bench_convert.py: the benchmark's extension module is not importable; run it with `make bench` "
        "(or scripts/bench.sh), which builds it with the module in build/bench"
    )
import vidlane  # noqa: E402

try:
    import cv2
except ImportError:
    cv2 = None
else:
    cv2.setNumThreads(1)

SIZES = {"1080p": (1920, 1080), "2160p": (3840, 2160)}

# Lines of the band that --floors converts over and over within the caches
# (a divisor of every height of SIZES).
BAND_LINES = 8

# The conversion functions in registration order, from the core's table.
CONVERTERS = vidlane_bench.converters()

# OpenCV's equivalents: (conversion code name, what it computes).
OPENCV = {
    "rgb_to_bgra": ("COLOR_RGB2BGRA", "cvtColor RGB2BGRA"),
    "rgb_uint8_to_yuv8": ("COLOR_RGB2YUV_UYVY", "cvtColor RGB2YUV_UYVY"),
}


def model(converter):
    """The numpy model of a converter, taking the same positional arguments."""
    name = converter["name"]
    if converter["direction"] != "packer":
        return getattr(ref, name)
    # One model per packed format serves its packers of every sample type.
    packer = getattr(ref, "rgb_to_" + name.split("_to_")[-1])
    return lambda a, w, h: packer(a)


def frames(w, h):
    """Random RGB frames of each sample type, and packed frames of each format
    made from the float frame by the module's own float packer."""
    rng = np.random.default_rng(0)
    rgb = {
        "uint8": rng.integers(0, 256, size=(h, w, 3), dtype=np.uint8),
        "uint16": rng.integers(0, 65536, size=(h, w, 3), dtype=np.uint16),
        "float32": rng.uniform(-0.05, 1.05, size=(h, w, 3)).astype(np.float32),
    }
    # at these widths the v210 packers' lines are also the aligned lines
    packed = {
        c["format"]: getattr(vidlane, c["name"])(rgb["float32"], w, h)
        for c in CONVERTERS
        if c["direction"] == "packer" and c["sample"] == "float32"
    }
    return {c["name"]: rgb[c["sample"]] if c["direction"] == "packer" else packed[c["format"]] for c in CONVERTERS}


def strided(frame):
    """The same values as a view that is not C-contiguous (padded lines, or
    every other byte), as a caller may hold them."""
    if frame.ndim == 3:
        h, w, _ = frame.shape
        padded = np.empty((h, w + 16, 3), frame.dtype)
        padded[:, :w] = frame
        return padded[:, :w]
    spread = np.empty(2 * frame.size, frame.dtype)
    spread[::2] = frame
    return spread[::2]


def nbytes(result):
    return sum(a.nbytes for a in result.values()) if isinstance(result, dict) else result.nbytes


def timed_rounds(runs, rounds, fewer=None):
    """Seconds of each callable of `runs` in each round, timed round by round
    in turn after one warm-up call each; those named in `fewer` (name:
    rounds) take part in only their first rounds."""
    fewer = fewer or {}
    for run in runs.values():
        run()
    times = {name: [] for name in runs}
    for r in range(rounds):
        for name, run in runs.items():
            if r >= fewer.get(name, rounds):
                continue
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    return times


def paired(times, a, b):
    """The median over the rounds of a's time minus b's in the same round."""
    return statistics.median(x - y for x, y in zip(times[a], times[b]))


def ratio(times, a, b):
    """The median over the rounds of a's time over b's in the same round
    (over the rounds both took part in): a load on the machine that comes
    and goes between rounds moves both alike."""
    return statistics.median(x / y for x, y in zip(times[a], times[b]))


def faults_per_call(run, calls=3):
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    for _ in range(calls):
        run()
    return (resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before) / calls


class Copy:
    """A plain copy of `size` bytes into a ready buffer."""

    def __init__(self, size):
        self.src = np.ones(size, np.uint8)
        self.dst = np.zeros(size, np.uint8)

    def __call__(self):
        np.copyto(self.dst, self.src)


def isa_key(name):
    """An instruction-set level's name as --isa takes it: "AVX-512 ICL" as avx512icl."""
    return "".join(ch for ch in name.lower() if ch.isalnum())


ISA_LEVELS = {isa_key(name): name for name in vidlane_bench.isa_levels()}


def limit_isa(key):
    """Runs the kernels of level `key` (of ISA_LEVELS) from here on, or exits
    when this CPU lacks it or the module does not share the limit."""
    levels = list(ISA_LEVELS)
    cpu = vidlane_bench.cpu_isa_level()
    if levels.index(key) > levels.index(isa_key(cpu)):
        sys.exit(f"bench_convert.py: this CPU has no {ISA_LEVELS[key]} (its best level is {cpu})")
    # The module of the benchmark's tree links the level's library that
    # vidlane_bench sets; another build of it would keep its own limit.
    if b"libvidlane_isa.so" not in pathlib.Path(vidlane.__file__).read_bytes():
        sys.exit(f"bench_convert.py: {vidlane.__file__} does not share the level's limit; run it with `make bench`")
    vidlane_bench.set_isa_limit(ISA_LEVELS[key])


def describe_machine(args):
    ffmpeg = vidlane_bench.ffmpeg_versions() or "missing (built without its development libraries)"
    opencv = cv2.__version__ + ", 1 thread" if cv2 else "missing (opencv-python-headless not installed)"
    return [
        f"vidlane {vidlane.__version__} from {pathlib.Path(vidlane.__file__).parent}, kernels: "
        f"{vidlane_bench.isa_level()}{' (--isa)' if args.isa else ''}, CPU level {vidlane_bench.cpu_isa_level()}; "
        f"{cpu_name()}, {os.cpu_count()} cores",
        f"numpy {np.__version__}; FFmpeg: {ffmpeg}; OpenCV: {opencv}",
        f"medians of {args.repeat} interleaved rounds (numpy model: {args.reference_repeat}); ratios: medians of "
        "the ratios within a round",
    ]


def cpu_name():
    """The CPU's model name as the kernel reports it, where it does."""
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def cell(value, width, digits=2, left=False):
    if isinstance(value, float):
        return f"{value:{width}.{digits}f}"
    return f"{value:<{width}}" if left else f"{value:>{width}}"


def print_heading(columns, over, after="", rule_extra=0):
    """A table's heading: the line `over` above the column names (the first
    two left-aligned), then a rule."""
    names = " ".join(f"{name:<{w}}" if i < 2 else f"{name:>{w}}" for i, (name, w) in enumerate(columns))
    print()
    print(over)
    print(names + after)
    print("-" * (len(names) + rule_extra))


def selected(args):
    """(size, width, height, that size's input frames, converter) for each
    converter the arguments select, size by size."""
    for size in args.sizes:
        w, h = SIZES[size]
        inputs = frames(w, h)
        for converter in CONVERTERS:
            if not args.only or converter["name"] in args.only:
                yield size, w, h, inputs, converter
        del inputs


def comparison(args):
    print("\n".join(describe_machine(args)))
    columns = [
        ("size", 6),
        ("function", 21),
        ("ours ms", 8),
        ("copy ms", 8),
        ("x copy", 7),
        ("FFmpeg", 7),
        ("ours/", 6),
        ("OpenCV", 7),
        ("ours/", 6),
        ("numpy", 7),
        ("ours/", 6),
    ]
    print_heading(columns, " " * 45 + "x copy" + " " * 10 + "x copy" + " " * 10 + "x copy", "  FFmpeg path", 40)
    missing_ffmpeg = not vidlane_bench.ffmpeg_versions()
    for size, w, h, inputs, converter in selected(args):
        name = converter["name"]
        function = getattr(vidlane, name)
        frame = inputs[name]
        runs = {"ours": partial(function, frame, w, h), "copy": Copy(max(frame.nbytes, nbytes(function(frame, w, h))))}
        ffmpeg = vidlane_bench.ffmpeg_path(name, frame, w, h)
        if ffmpeg:
            runs["FFmpeg"] = ffmpeg.run
        if cv2 and name in OPENCV:
            code = getattr(cv2, OPENCV[name][0])
            runs["OpenCV"] = partial(cv2.cvtColor, frame, code)
        if args.reference_repeat > 0:
            reference = model(converter)
            runs["numpy"] = partial(reference, frame, w, h)
        rounds = timed_rounds(runs, args.repeat, {"numpy": args.reference_repeat})
        t = {name: statistics.median(times) for name, times in rounds.items()}
        line = [size, name, t["ours"] * 1e3, t["copy"] * 1e3, ratio(rounds, "ours", "copy")]
        for other, missing in (
            ("FFmpeg", missing_ffmpeg),
            ("OpenCV", cv2 is None and name in OPENCV),
            ("numpy", False),
        ):
            if other in t:
                line += [ratio(rounds, other, "copy"), ratio(rounds, "ours", other)]
            else:
                line += ["missing" if missing else "-", ""]
        text = " ".join(cell(v, w, left=i < 2) for i, (v, (_, w)) in enumerate(zip(line, columns)))
        if ffmpeg:
            text += "  " + ffmpeg.label
        print(text, flush=True)
    print()
    print(
        "FFmpeg: single-threaded, Rec.709 with RGB in full and YUV in narrow range as the functions' defaults, "
        "swscale with SWS_BILINEAR; its float paths read planar float (gbrpf32le), its r10k codec the R10l word "
        "big-endian; timed into frames made ready beforehand (encoders allocate their packets). OpenCV: "
        + "; ".join(label for _, label in OPENCV.values())
        + " (its own matrix and range)."
    )


def breakdown(args):
    print("\n".join(describe_machine(args)))
    columns = [
        ("size", 6),
        ("function", 21),
        ("call ms", 8),
        ("kernel", 8),
        ("result", 8),
        ("numpy", 8),
        ("small", 8),
        ("strided", 8),
        ("faults", 8),
        ("faults", 8),
        ("dominant", 9),
    ]
    print_heading(columns, " " * 37 + "ms       ms    alloc  call us      +ms    /call  np/call")
    small_inputs = frames(48, 2)
    for size, w, h, inputs, converter in selected(args):
        name = converter["name"]
        function = getattr(vidlane, name)
        frame, small, view = inputs[name], small_inputs[name], strided(inputs[name])
        kernel = vidlane_bench.Kernel(name, frame, w, h)
        runs = {
            "call": partial(function, frame, w, h),
            "kernel": kernel.run,
            "fresh": kernel.run_fresh,
            "numpy": kernel.run_fresh_numpy,
            "small": partial(function, small, 48, 2),
            "strided": partial(function, view, w, h),
        }
        rounds = timed_rounds(runs, args.repeat)
        t = {name: statistics.median(times) for name, times in rounds.items()}
        parts = {"kernel": t["kernel"], "result": paired(rounds, "fresh", "kernel"), "call": t["small"]}
        line = [
            size,
            name,
            t["call"] * 1e3,
            t["kernel"] * 1e3,
            parts["result"] * 1e3,
            paired(rounds, "numpy", "kernel") * 1e3,
            t["small"] * 1e6,
            paired(rounds, "strided", "call") * 1e3,
            faults_per_call(runs["call"]),
            faults_per_call(runs["numpy"]),
            max(parts, key=parts.get),
        ]
        del kernel, runs
        digits = [0, 0, 2, 2, 2, 2, 1, 2, 0, 0, 0]
        print(
            " ".join(cell(v, w, d, left=i < 2) for i, (v, (_, w), d) in enumerate(zip(line, columns, digits))),
            flush=True,
        )
    print()
    print(
        "kernel: the selected kernel alone into ready buffers, run from C++ through the converter table; result: "
        "what allocating the result(s) adds, page faults included, as the functions allocate them; numpy alloc: "
        "the same with numpy's default allocator; small call: a whole call on a 48x2 frame (argument conversion, "
        "checks, dispatch, a small result); strided: what a strided input adds (its copy to C order); faults: "
        "minor page faults of a call, and of the kernel into numpy's default allocation; dominant: the largest "
        "of kernel, result and small call. Differences are medians of differences within a round."
    )


def floors(args):
    print("\n".join(describe_machine(args)))
    columns = [
        ("size", 6),
        ("function", 21),
        ("ours ms", 8),
        ("MB", 6),
        ("x floor", 8),
        ("FFmpeg", 8),
        ("MB", 6),
        ("x floor", 8),
        ("floors", 7),
        ("ours/", 6),
        ("arith", 7),
        ("x copy", 7),
    ]
    print_heading(columns, " " * 67 + "ours/  FFmpeg    ms", "  FFmpeg path", 30)
    bands = {}
    for size, w, h, inputs, converter in selected(args):
        name = converter["name"]
        function = getattr(vidlane, name)
        frame = inputs[name]
        result = function(frame, w, h)
        ours = vidlane_bench.Traffic(
            frame.nbytes, [a.nbytes for a in result.values()] if isinstance(result, dict) else [result.nbytes]
        )
        copy = Copy(max(frame.nbytes, nbytes(result)))
        del result
        if w not in bands:
            bands = {w: frames(w, BAND_LINES)}
        band = vidlane_bench.Kernel(name, bands[w][name], w, BAND_LINES)
        runs = {
            "ours": partial(function, frame, w, h),
            "floor": ours.run,
            "arith": partial(band.run, h // BAND_LINES),
            "copy": copy,
        }
        ffmpeg = vidlane_bench.ffmpeg_path(name, frame, w, h)
        if ffmpeg:
            theirs = vidlane_bench.Traffic(ffmpeg.input_bytes, ffmpeg.output_bytes)
            runs.update({"FFmpeg": ffmpeg.run, "FFmpeg floor": theirs.run})
        rounds = timed_rounds(runs, args.repeat)
        line = [
            size,
            name,
            statistics.median(rounds["ours"]) * 1e3,
            (ours.input_bytes + sum(ours.output_bytes)) / 1e6,
            ratio(rounds, "ours", "floor"),
        ]
        if ffmpeg:
            line += [
                statistics.median(rounds["FFmpeg"]) * 1e3,
                (theirs.input_bytes + sum(theirs.output_bytes)) / 1e6,
                ratio(rounds, "FFmpeg", "FFmpeg floor"),
                ratio(rounds, "floor", "FFmpeg floor"),
                ratio(rounds, "ours", "FFmpeg"),
            ]
        else:
            line += ["-"] * 5
        line += [statistics.median(rounds["arith"]) * 1e3, ratio(rounds, "arith", "copy")]
        digits = [0, 0, 2, 1, 2, 2, 1, 2, 2, 2, 2, 2]
        text = " ".join(cell(v, w, d, left=i < 2) for i, (v, (_, w), d) in enumerate(zip(line, columns, digits)))
        print(text + ("  " + ffmpeg.label if ffmpeg else ""), flush=True)
        del runs, ours, ffmpeg, band, copy
    print()
    print(
        "ours: the function as Python calls it; FFmpeg: its equivalent, as in the comparison; MB: the bytes each "
        "reads and writes (FFmpeg: its input and final output); x floor: each one's time over the floor of its "
        "own bytes (vidlane_bench.Traffic: the same bytes read and written in step with plain vector loads and "
        "stores, into ready buffers on huge pages; software prefetch or streaming stores can go below it); floors: "
        "our floor over FFmpeg's, the part of ours/FFmpeg that the amount of data makes; arith: the selected kernel "
        f"alone on a band of {BAND_LINES} lines that stays in the caches, run once for each band of the frame (its "
        "arithmetic without the memory traffic), and x copy: that over a copy of the larger buffer, the least "
        "x copy the kernel can reach at this level."
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", nargs="+", choices=SIZES, default=list(SIZES))
    parser.add_argument("--repeat", type=int, default=15, help="interleaved rounds (median)")
    parser.add_argument(
        "--reference-repeat", type=int, default=3, help="rounds the numpy model takes part in (median); 0 leaves it out"
    )
    parser.add_argument("--only", nargs="+", metavar="NAME", help="just these functions")
    parser.add_argument(
        "--isa",
        type=isa_key,
        choices=list(ISA_LEVELS),
        help="the kernels of this instruction-set level, as a CPU whose best level it is runs them",
    )
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--breakdown", action="store_true", help="where the time of each function goes")
    mode.add_argument(
        "--floors",
        action="store_true",
        help="each function and its FFmpeg equivalent against the memory floor of its own bytes",
    )
    args = parser.parse_args()
    unknown = set(args.only or ()) - {c["name"] for c in CONVERTERS}
    if unknown:
        parser.error("no such function: " + ", ".join(sorted(unknown)))
    if args.isa:
        limit_isa(args.isa)
    (breakdown if args.breakdown else floors if args.floors else comparison)(args)


if __name__ == "__main__":
    main()
