"""``vidlane devices``: every device, its connections and, with --modes, its display modes,
and what the build reaches them through: the virtual card or the vendor's driver."""

from __future__ import annotations

import argparse
import json

from rich.console import Console
from rich.table import Table

from .._build import CARD_LAYER
from ..cli.options import Subparsers, command_help
from ..cli.status import EXIT_OK
from ..devices import LAYER_NAMES, NoDriver, describe_devices, no_device_error


def register(subparsers: Subparsers) -> argparse.ArgumentParser:
    parser: argparse.ArgumentParser = subparsers.add_parser(
        "devices",
        help="list the devices",
        **command_help(
            "Every device: index, name, input and output support, input connections; with --modes its display "
            "modes, each by its DisplayMode name and its short name (1080i50, 2160p59.94), either of which --mode "
            "takes, with its size and exact rate: frames a second, and for interlaced modes fields a second. "
            "It says what this build reaches the devices through (in JSON each device's layer): the virtual card "
            "(the plain build) or the vendor's driver (a build made with the vendor's SDK).",
            """
            vidlane devices
            vidlane devices --modes --json
            """,
            light=False,
        ),
    )
    parser.add_argument(
        "--modes",
        action="store_true",
        help="also each device's display modes: names, size, exact frame rate, and the field rate of interlaced ones",
    )
    parser.add_argument("--json", action="store_true", help="print JSON")
    return parser


def run(args: argparse.Namespace, console: Console) -> int:
    devices = describe_devices(args.modes)
    if not devices:
        error = no_device_error()
        # For a script, a driver without devices lists none; no driver is an error.
        if isinstance(error, NoDriver) or not args.json:
            raise error
    if args.json:
        print(json.dumps(devices, indent=2))
        return EXIT_OK
    table = Table(
        "index", "name", "input", "output", "input connections", caption=f"reached through {LAYER_NAMES[CARD_LAYER]}"
    )
    for d in devices:
        table.add_row(
            str(d["index"]),
            d["name"],
            "yes" if d["input"] else "no",
            "yes" if d["output"] else "no",
            ", ".join(d["input_connections"]) or "-",
        )
    console.print(table)
    for d in devices if args.modes else []:
        # fields a second only for the interlaced modes
        modes = Table("mode", "short name", "size", "frames/s", "fields/s", title=f"device {d['index']}: {d['name']}")
        for m in d["modes"]:
            modes.add_row(
                m["name"],
                m["short_name"] or "-",
                f"{m['width']}x{m['height']}",
                m["frame_rate"],
                m["field_rate"] if m["interlaced"] else "-",
            )
        console.print(modes)
    return EXIT_OK
