"""``vidlane play``: a pattern or an image on an output, with its HDR metadata."""

from __future__ import annotations

import argparse
import time

from rich.console import Console

from ..cli.console import frames_text
from ..cli.options import (
    SECONDS_HELP,
    Subparsers,
    add_device_option,
    add_signal_options,
    command_help,
    seconds,
    signal_options,
)
from ..cli.status import EXIT_OK
from ..devices import Player, build_signal
from ..frames import EOTF_TRANSFER, FOURCC, enum_name
from ..patterns import PATTERN_HELP


def register(subparsers: Subparsers) -> argparse.ArgumentParser:
    parser: argparse.ArgumentParser = subparsers.add_parser(
        "play",
        help="show a pattern or image on an output",
        **command_help(
            f"Shows SOURCE on a device's output until Ctrl-C or --seconds. SOURCE is an image file (PNG 8/16-bit, "
            f"TIFF 8/16-bit/float, OpenEXR half/float; signal values, fitted to the mode's size; a file grabbed by "
            f"vidlane is sent with its own transfer function and metadata unless the options say otherwise) or a "
            f"pattern: {PATTERN_HELP}.",
            """
            vidlane play window:1000:10 --hdr pq --mode Mode4K2160p50
            vidlane play bars --hdr hlg --seconds 5
            vidlane play graded.exr --hdr pq --max-cll 4000 --primaries p3d65 --mastering 4000,0.005
            """,
            ends_on_ctrl_c=True,
        ),
    )
    parser.add_argument("source", metavar="SOURCE", help=f"image file or pattern ({PATTERN_HELP})")
    add_device_option(parser)
    parser.add_argument("--seconds", type=seconds, metavar="S", help=SECONDS_HELP)
    add_signal_options(parser)
    return parser


def run(args: argparse.Namespace, console: Console) -> int:
    player = Player(args.device, args.mode, args.pixel_format)
    try:
        width, height = player.size
        signal = build_signal(args.source, width, height, args.pixel_format, signal_options(args))
        player.load(signal)
        meta = signal.metadata
        console.print(
            f"playing {args.source} on device {args.device}: {enum_name(args.mode)} {width}x{height} "
            f"{FOURCC[args.pixel_format]}, {EOTF_TRANSFER[signal.eotf].upper()}"
            + (
                f", MaxCLL {meta.max_content_light_level:g}, MaxFALL {meta.max_frame_average_light_level:g}"
                if meta
                else ""
            )
            + (f" for {args.seconds:g} s" if args.seconds is not None else "; Ctrl-C ends")
        )
        start = time.monotonic()
        end = None if args.seconds is None else start + args.seconds
        # One frame a frame period: a card shows each frame for its period,
        # but an output that takes frames faster (the virtual card unpaced)
        # would otherwise be sent hundreds a second.
        period = 1.0 / player.settings.framerate if player.settings.framerate > 0 else 0.0
        shown = 0
        try:
            while end is None or time.monotonic() < end:
                player.show()
                shown += 1
                ahead = start + shown * period - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead if end is None else min(ahead, max(end - time.monotonic(), 0.0)))
        except KeyboardInterrupt:
            pass
        console.print(f"shown {frames_text(shown)}")
    finally:
        player.close()
    return EXIT_OK
