"""The ``vidlane`` command: its parser, assembled from the subcommands of
vidlane_tools.commands, and its errors, each one line on standard error with
its exit status (vidlane_tools.cli.status) instead of a traceback.

Exit status: 0 ok, 1 a check failed or not everything asked was done, 2 a
usage or device error (one line on the standard error stream saying what to
do; memory running out too), 130 Ctrl-C, 143 SIGTERM. Ctrl-C ends play and
monitor as their normal end (0), and anything else without a traceback.
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Callable, Sequence

from rich.console import Console

from ..commands import COMMANDS, load
from ..devices import ToolError
from .console import command_console
from .ending import Terminated, ending_signals
from .options import Parser, command_help
from .status import EXIT_ERROR, EXIT_INTERRUPTED, EXIT_TERMINATED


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
        with ending_signals():
            return run(args, console)
    except ToolError as error:
        print(f"vidlane {args.command}: {error}", file=sys.stderr)
        return EXIT_ERROR
    except KeyboardInterrupt:
        print(f"vidlane {args.command}: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    except Terminated:
        print(f"vidlane {args.command}: terminated", file=sys.stderr)
        return EXIT_TERMINATED
    except MemoryError as error:
        print(f"vidlane {args.command}: {memory_text(error)}", file=sys.stderr)
        return EXIT_ERROR
    except BrokenPipeError:  # the reader of the output gone: the console command's to handle
        raise
    except OSError as error:  # a file that cannot be read or written, wherever it is met
        where = f": {error.filename}" if error.filename else ""
        print(f"vidlane {args.command}: {error.strerror or error}{where}", file=sys.stderr)
        return EXIT_ERROR


def memory_text(error: MemoryError) -> str:
    """What to say of memory running out: what could not be had, and what to do."""
    detail = f" ({error})" if str(error) else ""
    return (
        f"not enough memory{detail}: raise the memory limit (ulimit -v, the container's) or free memory, "
        "or choose a smaller mode"
    )
