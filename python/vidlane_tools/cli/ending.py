"""The signals that end a command: Ctrl-C (SIGINT) raises KeyboardInterrupt, as
Python does, and SIGTERM raises Terminated, so that either ends the command
through its own clean-up (no hidden file left, the counts printed) instead
of killing the process. Inside ``Ending.held()`` a signal waits until the
block is done, so that what the block does (a file given its name and
counted) is never done by half.

A signal ignored when the command starts (SIGINT in a job started in the
background, SIGTERM under nohup) stays ignored.
"""

from __future__ import annotations

import contextlib
import signal
import threading
from collections.abc import Iterator
from types import FrameType

from .status import EXIT_INTERRUPTED, EXIT_TERMINATED

SIGNALS = (signal.SIGINT, signal.SIGTERM)


class Terminated(BaseException):
    """SIGTERM: the command was asked to end (a BaseException, as KeyboardInterrupt)."""


def ending_exception(signum: int) -> BaseException:
    return KeyboardInterrupt() if signum == signal.SIGINT else Terminated()


def exit_status(ended: BaseException) -> int:
    """The exit status of a command ended by KeyboardInterrupt (130) or Terminated (143)."""
    return EXIT_TERMINATED if isinstance(ended, Terminated) else EXIT_INTERRUPTED


class Ending:
    """The handler of both signals while ending_signals() is in force."""

    def __init__(self) -> None:
        self._holding = 0
        self._pending: int | None = None

    def handle(self, signum: int, frame: FrameType | None) -> None:
        if self._holding:
            if self._pending is None:
                self._pending = signum
            return
        raise ending_exception(signum)

    @contextlib.contextmanager
    def held(self) -> Iterator[None]:
        """A block that a signal does not cut short: one that comes meanwhile
        is raised as the block ends."""
        self._holding += 1
        try:
            yield
        finally:
            self._holding -= 1
            if not self._holding and self._pending is not None:
                signum, self._pending = self._pending, None
                raise ending_exception(signum)


@contextlib.contextmanager
def ending_signals() -> Iterator[Ending]:
    """SIGINT and SIGTERM handled by an Ending inside the block (in the main
    thread; elsewhere, and for a signal ignored, nothing changes)."""
    ending = Ending()
    if threading.current_thread() is not threading.main_thread():
        yield ending
        return
    saved = {signum: signal.getsignal(signum) for signum in SIGNALS}
    for signum, handler in saved.items():
        if handler is not signal.SIG_IGN:
            signal.signal(signum, ending.handle)
    try:
        yield ending
    finally:
        for signum, handler in saved.items():
            if handler is not signal.SIG_IGN:
                signal.signal(signum, handler if handler is not None else signal.SIG_DFL)
