"""Times the light-level measurement of whole packed frames beside a plain
memory copy of the frame's bytes.

For 1920x1080 and 3840x2160, each packed format the tools measure (v210,
2vuy, R10l, R12L) and each transfer function (PQ and HLG; SDR on request,
which takes PQ's path), in one process and interleaved round by round, the
median time of:

- measure: vidlane_tools._measure.LightModel.measure on the frame's bytes, as
  `vidlane check` and `vidlane monitor` call it for every frame (MaxCLL and
  MaxFALL of one frame, Rec.2020, the range the cards carry the format in);
- copy: a plain copy (numpy.copyto) of the frame's bytes into a buffer
  allocated and touched beforehand.

The ratio "x copy" is the median of the ratios within each round (a load on
the shared machine that comes and goes between rounds moves both sides
alike). Beside them, "arith": the measurement of a band of 8 lines of the
frame, which stays in the caches, run from C++ as many times as the frame
has bands (vidlane_bench.LightBand): the measurement's arithmetic with the
memory out of the way, and its "x copy" the least the whole measurement can
reach on this CPU whatever the memory does; and "read", the same band's
samples read alone through the kernels the measurement reads them with
(the decoding to floats, without the light). The frames hold random signal values: the measurement has no branch
that depends on them and its only table reads (the values of R10l and R12L
codes) stay in the first-level cache, so its time does not depend on the
picture.

`make bench ARGS="measure ..."` builds what it needs (the module, the tools'
light-level module and the benchmark's extension module, whose helpers
bench_convert.py shares, in build/bench) and runs this script; options pass
through:

    make bench ARGS="measure"
    make bench ARGS="measure --sizes 2160p --formats v210 --transfers pq hlg sdr"
"""

import argparse
import os
import pathlib
import platform
import statistics
import sys
from functools import partial

import numpy as np
import vidlane as vl
import vidlane_bench
from bench_convert import Copy, ratio, timed_rounds

try:
    from vidlane_tools import _measure
    from vidlane_tools.frames import narrow_range, pack_frame
except ImportError:
    sys.exit(
        "bench_measure.py: vidlane_tools is not importable; run it with `make bench ARGS=measure` "
        "(or scripts/bench.sh measure), which builds it with the module in build/bench"
    )

BAND_LINES = 8
SIZES = {"1080p": (1920, 1080), "2160p": (3840, 2160)}
FORMATS = {
    "v210": vl.PixelFormat.YUV10,
    "2vuy": vl.PixelFormat.YUV8,
    "R10l": vl.PixelFormat.RGB10,
    "R12L": vl.PixelFormat.RGB12,
}
TRANSFERS = {"pq": vl.Eotf.PQ, "hlg": vl.Eotf.HLG, "sdr": vl.Eotf.SDR}


def cpu_name():
    """The CPU's model name, with its family and model numbers (which name the
    core, e.g. family 25 for AMD Zen 3, where a virtual machine shows only
    the brand)."""
    fields = {}
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            key, _, value = line.partition(":")
            fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    if "model name" not in fields:
        return platform.processor() or platform.machine()
    return f"{fields['model name']} (family {fields.get('cpu family', '?')}, model {fields.get('model', '?')})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", nargs="+", choices=SIZES, default=list(SIZES))
    parser.add_argument("--formats", nargs="+", choices=FORMATS, default=list(FORMATS))
    parser.add_argument("--transfers", nargs="+", choices=TRANSFERS, default=["pq", "hlg"])
    parser.add_argument("--repeat", type=int, default=15, help="interleaved rounds (median)")
    args = parser.parse_args()

    print(
        f"CPU: {cpu_name()}, {os.cpu_count()} cores; reducer level {_measure.reducer_level()}; "
        f"vidlane {vl.__version__}, numpy {np.__version__}"
    )
    print(f"medians of {args.repeat} interleaved rounds; x copy: median of the ratios within a round")
    print()
    header = (
        f"{'size':<6} {'format':<6} {'transfer':<8} {'MB':>6} {'measure ms':>10} {'copy ms':>8} {'x copy':>7} "
        f"{'arith ms':>8} {'x copy':>7} {'read ms':>8} {'x copy':>7}"
    )
    print(header)
    print("-" * len(header))
    rng = np.random.default_rng(0)
    for size in args.sizes:
        w, h = SIZES[size]
        rgb = rng.random((h, w, 3), dtype=np.float32)
        for format_name in args.formats:
            fmt = FORMATS[format_name]
            packed = pack_frame(rgb, fmt, vl.Gamut.Rec2020)
            row_bytes = packed.size // h
            for transfer in args.transfers:
                model = _measure.LightModel(int(TRANSFERS[transfer]), int(vl.Gamut.Rec2020))
                band = vidlane_bench.LightBand(
                    int(TRANSFERS[transfer]),
                    int(vl.Gamut.Rec2020),
                    packed[: BAND_LINES * row_bytes],
                    w,
                    BAND_LINES,
                    int(fmt),
                    narrow_range(fmt),
                )
                runs = {
                    "measure": partial(model.measure, packed, w, h, row_bytes, int(fmt), narrow_range(fmt)),
                    "copy": Copy(packed.nbytes),
                    "arith": partial(band.run, h // BAND_LINES),
                    "read": partial(band.read, h // BAND_LINES),
                }
                rounds = timed_rounds(runs, args.repeat)
                ms = {name: statistics.median(times) * 1e3 for name, times in rounds.items()}
                print(
                    f"{size:<6} {format_name:<6} {transfer.upper():<8} {packed.nbytes / 1e6:6.1f} "
                    f"{ms['measure']:10.2f} {ms['copy']:8.2f} {ratio(rounds, 'measure', 'copy'):7.2f} "
                    f"{ms['arith']:8.2f} {ratio(rounds, 'arith', 'copy'):7.2f} "
                    f"{ms['read']:8.2f} {ratio(rounds, 'read', 'copy'):7.2f}",
                    flush=True,
                )


if __name__ == "__main__":
    main()
