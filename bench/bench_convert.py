"""Times the 22 conversion functions on whole frames and prints one table.

For 1920x1080 and 3840x2160, each function's median time per frame and its
throughput, next to a plain copy of the same number of output bytes (the
floor any conversion that writes its result once must pay) and the numpy
model of tests/python/convert_reference.py (what one would write without the
module). Run it with the module importable, e.g.

    make bench
    PYTHONPATH=build/<tree>/python .venv/bin/python bench/bench_convert.py --repeat 5
"""

import argparse
import pathlib
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))
import convert_reference as ref  # noqa: E402
import vidlane  # noqa: E402
import vidlane_testing  # noqa: E402

SIZES = {"1080p": (1920, 1080), "2160p": (3840, 2160)}

# The conversion functions in registration order, from the core's table.
CONVERTERS = vidlane_testing.converters()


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
    packed = {c["format"]: getattr(vidlane, c["name"])(rgb["float32"], w, h)
              for c in CONVERTERS if c["direction"] == "packer" and c["sample"] == "float32"}
    return {c["name"]: rgb[c["sample"]] if c["direction"] == "packer" else packed[c["format"]] for c in CONVERTERS}


def median_seconds(run, repeat):
    run()  # warm up: page in the input, first allocation
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def output_bytes(result):
    return sum(a.nbytes for a in result.values()) if isinstance(result, dict) else result.nbytes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", nargs="+", choices=SIZES, default=list(SIZES))
    parser.add_argument("--repeat", type=int, default=5, help="timed calls of each function (median)")
    parser.add_argument("--reference-repeat", type=int, default=1,
                        help="timed calls of the numpy model (median); 0 leaves it out")
    parser.add_argument("--only", nargs="+", metavar="NAME", help="just these functions")
    args = parser.parse_args()

    header = (f"{'size':6} {'function':21} {'ms/frame':>9} {'frames/s':>9} {'Mpx/s':>7} {'out MB':>7} "
              f"{'copy ms':>8} {'x copy':>7} {'numpy ms':>9} {'numpy/us':>9}")
    print(header)
    print("-" * len(header))
    for size in args.sizes:
        w, h = SIZES[size]
        inputs = frames(w, h)
        for converter in CONVERTERS:
            name = converter["name"]
            if args.only and name not in args.only:
                continue
            function = getattr(vidlane, name)
            frame = inputs[name]
            ours = median_seconds(lambda: function(frame, w, h), args.repeat)
            nbytes = output_bytes(function(frame, w, h))
            src, dst = np.ones(nbytes, np.uint8), np.zeros(nbytes, np.uint8)
            copy = median_seconds(lambda: np.copyto(dst, src), args.repeat)
            line = (f"{size:6} {name:21} {ours * 1e3:9.2f} {1 / ours:9.1f} {w * h / ours / 1e6:7.0f} "
                    f"{nbytes / 1e6:7.1f} {copy * 1e3:8.2f} {ours / copy:7.1f}")
            if args.reference_repeat > 0:
                reference = model(converter)
                numpy_time = median_seconds(lambda: reference(frame, w, h), args.reference_repeat)
                line += f" {numpy_time * 1e3:9.1f} {numpy_time / ours:9.1f}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
