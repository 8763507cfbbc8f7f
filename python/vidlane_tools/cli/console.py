"""The console the subcommands print to, and the wording of counts and numbers they share."""

from __future__ import annotations

import errno
import os

from rich.console import Console


class CommandConsole(Console):
    """rich's console, leaving a closed output pipe to the command's caller
    (rich's own way exits with status 1)."""

    def on_broken_pipe(self) -> None:
        self.quiet = True
        raise BrokenPipeError(errno.EPIPE, os.strerror(errno.EPIPE))


def command_console(json: bool) -> Console:
    """The console of a run: on standard error when the standard output carries JSON."""
    # soft_wrap: lines stay whole when the output goes to a file or a pipe
    return CommandConsole(stderr=json, highlight=False, soft_wrap=True)


def frames_text(count: int) -> str:
    """A count of frames in words: 1 frame, 2 frames."""
    return f"{count} frame" if count == 1 else f"{count} frames"


def number_text(value: float | None, unit: str = "") -> str:
    """A number as the reports print it, "-" for none."""
    return "-" if value is None else f"{value:.6g}{unit}"
