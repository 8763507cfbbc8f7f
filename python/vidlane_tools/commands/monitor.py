"""``vidlane monitor``: an input watched, a line a second."""

from __future__ import annotations

import argparse
import json
import time
from typing import Any

import vidlane as vl
from rich.console import Console

from ..cli.console import number_text
from ..cli.options import (
    SECONDS_HELP,
    Subparsers,
    add_device_option,
    add_signal_options,
    add_virtual_card_option,
    command_help,
    feed_virtual_card_signal,
    seconds,
)
from ..cli.status import EXIT_OK
from ..devices import Capture
from ..frames import enum_name, metadata_of, timecode_of
from ..measure import measurable, measure_frame


def register(subparsers: Subparsers) -> argparse.ArgumentParser:
    parser: argparse.ArgumentParser = subparsers.add_parser(
        "monitor",
        help="watch an input, a line a second",
        **command_help(
            "One line a second: mode and format, frames a second, frames lost, metadata changes, timecode, "
            "MaxCLL and MaxFALL of the newest frame measured (every frame when the measurement keeps up; else the "
            "newest when no other waits). Ctrl-C (or --seconds) ends it with a summary.",
            """
            vidlane monitor
            vidlane monitor --seconds 10 --json --virtual-card-signal window:400 --mode Mode4K2160p60
            """,
            ends_on_ctrl_c=True,
        ),
    )
    add_device_option(parser)
    parser.add_argument("--seconds", type=seconds, metavar="S", help=SECONDS_HELP)
    parser.add_argument("--json", action="store_true", help="print each line and the summary as JSON")
    add_virtual_card_option(parser)
    add_signal_options(parser)
    return parser


def run(args: argparse.Namespace, console: Console) -> int:
    feed_virtual_card_signal(args)
    capture = Capture(args.device, args.pixel_format, queue_depth=16)
    start = time.monotonic()
    end = None if args.seconds is None else start + args.seconds
    second = taken = measured = changes = 0
    previous_metadata: dict[str, Any] | None = None
    light = None
    lost_before = 0
    try:
        try:
            while end is None or time.monotonic() < end:
                begun = time.monotonic()
                tick = begun + 1.0 if end is None else min(begun + 1.0, end)
                count = 0
                newest: vl.CapturedFrame | None = None
                while (now := time.monotonic()) < tick:
                    frame = capture.poll(int((tick - now) * 1000) + 1)
                    if frame is None:
                        continue
                    newest = frame
                    count += 1
                    taken += 1
                    meta = {"eotf": int(frame.eotf), **metadata_of(frame)}
                    if previous_metadata is not None and meta != previous_metadata:
                        changes += 1
                    previous_metadata = meta
                    if not measurable(frame.eotf) or frame.eotf == vl.Eotf.SDR:
                        light = None
                    elif capture.stats().frames_queued == 0:  # measuring never makes frames wait
                        light = measure_frame(frame)
                        measured += 1
                second += 1
                _, lost = capture.stats_counts()
                line: dict[str, Any] = {
                    "second": second,
                    "signal": newest is not None,
                    "mode": enum_name(newest.mode) if newest else None,
                    "pixel_format": enum_name(newest.format) if newest else None,
                    "eotf": enum_name(newest.eotf) if newest else None,
                    "frames_per_second": round(count / (tick - begun)),  # the last may be part of a second
                    "lost": lost - lost_before,
                    "metadata_changes": changes,
                    "timecode": timecode_of(newest) if newest else None,
                    "max_cll": light.max if light and newest else None,
                    "max_fall": light.mean if light and newest else None,
                }
                lost_before = lost
                if args.json:
                    print(json.dumps(line), flush=True)
                elif newest is None:
                    console.print(f"no signal  lost {line['lost']}  metadata changes {changes}")
                else:
                    console.print(
                        f"{line['mode']} {line['pixel_format']} {line['eotf']}  {line['frames_per_second']} fps  "
                        f"lost {line['lost']}  "
                        f"metadata changes {changes}  timecode {line['timecode'] or '-'}  "
                        f"MaxCLL {number_text(line['max_cll'], ' cd/m²')}  "
                        f"MaxFALL {number_text(line['max_fall'], ' cd/m²')}"
                    )
        except KeyboardInterrupt:
            pass
        arrived, lost = capture.stats_counts()
    finally:
        capture.close()
    summary = {
        "seconds": round(time.monotonic() - start, 3),
        "frames_arrived": arrived,
        "frames_taken": taken,
        "frames_measured": measured,
        "frames_lost": lost,
        "metadata_changes": changes,
    }
    if args.json:
        print(json.dumps({"summary": summary}))
    else:
        console.print(
            f"summary: {summary['seconds']:g} s, arrived {arrived}, taken {taken}, light measured in {measured}, "
            f"lost {lost}, "
            f"metadata changes {changes}"
        )
    return EXIT_OK
