"""Times the drawing of each scope of `vidlane check --out` from a decoded picture.

For 1920x1080 and 3840x2160 and two pictures (the PQ colour bars, which
draw few points, and random signal values, which fill every scope), the
median time of each scope (vidlane_tools.scopes: waveform, vectorscope, CIE
1931 xy chart, false-colour map from a light map) over interleaved rounds,
drawn to its 8-bit RGB image, and their sum: what `check --out` adds to a
check beside writing the files. The first draw of each (the libraries'
imports, matplotlib's font cache) is left out of the medians and shown on
its own.

`make bench ARGS="scopes ..."` builds what it needs (the module and the
tools' light-level module, in build/bench) and runs this script; options
pass through:

    make bench ARGS="scopes"
    make bench ARGS="scopes --sizes 1080p --repeat 5"
"""

import argparse
import os
import statistics
import sys
import time
from functools import partial

import numpy as np
import vidlane as vl
from bench_measure import cpu_name

try:
    from vidlane_tools import patterns, scopes
    from vidlane_tools import transfer as tf
    from vidlane_tools.frames import CODE_LIMITS
except ImportError:
    sys.exit(
        "bench_scopes.py: vidlane_tools is not importable; run it with `make bench ARGS=scopes` "
        "(or scripts/bench.sh scopes), which builds it with the module in build/bench"
    )

SIZES = {"1080p": (1920, 1080), "2160p": (3840, 2160)}


def pictures(width, height):
    rng = np.random.default_rng(0)
    return {
        "bars": patterns.make_pattern("bars", width, height, "pq"),
        "random": rng.random((height, width, 3), dtype=np.float32),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", nargs="+", choices=SIZES, default=list(SIZES))
    parser.add_argument("--repeat", type=int, default=9, help="interleaved rounds (median)")
    args = parser.parse_args()

    import matplotlib

    print(f"CPU: {cpu_name()}, {os.cpu_count()} cores; numpy {np.__version__}, matplotlib {matplotlib.__version__}")
    print(f"medians of {args.repeat} interleaved rounds, ms")
    description = scopes.Description("bench", "HD1080p50", "pq", "Rec2020", CODE_LIMITS[vl.PixelFormat.YUV10])
    first = {}
    names = ["waveform", "vectorscope", "xy", "false_colour"]
    header = f"{'size':<6} {'picture':<8} " + " ".join(f"{name:>12}" for name in names) + f" {'all four':>9}"
    print()
    print(header)
    print("-" * len(header))
    for size in args.sizes:
        width, height = SIZES[size]
        for picture, rgb in pictures(width, height).items():
            light = tf.display_light(rgb, "pq").max(axis=2).astype(np.float32)
            draws = {
                "waveform": partial(scopes.waveform, rgb, description),
                "vectorscope": partial(scopes.vectorscope, rgb, description),
                "xy": partial(scopes.xy_chart, rgb, description),
                "false_colour": partial(scopes.false_colour, light, description),
            }
            for name, draw in draws.items():  # the imports and caches, once
                if name not in first:
                    start = time.perf_counter()
                    draw()
                    first[name] = time.perf_counter() - start
            times = {name: [] for name in names}
            for _ in range(args.repeat):
                for name in names:
                    start = time.perf_counter()
                    draws[name]()
                    times[name].append(time.perf_counter() - start)
            ms = {name: statistics.median(t) * 1e3 for name, t in times.items()}
            print(
                f"{size:<6} {picture:<8} "
                + " ".join(f"{ms[name]:12.0f}" for name in names)
                + f" {sum(ms.values()):9.0f}",
                flush=True,
            )
    print()
    print("first draws, with the imports: " + ", ".join(f"{name} {t * 1e3:.0f} ms" for name, t in first.items()))


if __name__ == "__main__":
    main()
