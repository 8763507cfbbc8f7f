"""The ``vidlane`` command: its parser, assembled from the subcommands of
vidlane_tools.commands, and its errors, each one line on standard error with
its exit status (vidlane_tools.cli.status) instead of a traceback.

Exit status: 0 ok, 1 a check failed or not everything asked was done, 2 a
usage or device error (one line on the standard error stream saying what to
do), 130 Ctrl-C. Ctrl-C ends play and monitor as their normal end (0), and
anything else without a traceback.
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Callable, Sequence

from rich.console import Console

from ..commands import COMMANDS, load
from ..devices import ToolError
from .console import command_console
from .options import Parser, command_help
from .status import EXIT_ERROR, EXIT_INTERRUPTED


def build_parser() -> argparse.ArgumentParser:
    parser = Parser(
        prog="vidlane",
        **command_help(
            "DeckLink video test and measurement: list devices, play patterns and images with HDR metadata, "
            "grab frames, check what a signal carries (measured HDR light levels, ranges, gamut, round trips), "
            "monitor an input.",
            """
            vidlane devices --modes
            vidlane play window:1000 --hdr pq --seconds 10
            vidlane check --send bars --hdr pq --json
            vidlane grab --count 10 --out frame_{n:04}.tiff --virtual-card-signal ramp
            vidlane monitor --virtual-card-signal window:400
            """,
            failed=" (for check: everything within tolerance), 1 a check failed",
        ),
    )
    subparsers = parser.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=Parser)
    for name in COMMANDS:
        command = load(name)
        command.register(subparsers).set_defaults(run=command.run)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command; returns its exit status."""
    parser = build_parser()
    args = parser.parse_args(argv)
    console = command_console(json=bool(getattr(args, "json", False)))
    run: Callable[[argparse.Namespace, Console], int] = args.run
    try:
        return run(args, console)
    except ToolError as error:
        print(f"vidlane {args.command}: {error}", file=sys.stderr)
        return EXIT_ERROR
    except KeyboardInterrupt:
        print(f"vidlane {args.command}: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    except BrokenPipeError:  # the reader of the output gone: the console command's to handle
        raise
    except OSError as error:  # a file that cannot be read or written, wherever it is met
        where = f": {error.filename}" if error.filename else ""
        print(f"vidlane {args.command}: {error.strerror or error}{where}", file=sys.stderr)
        return EXIT_ERROR
