"""The ``vidlane`` console command: vidlane_tools.cli.main.main, and the ends no
command should show a traceback for, whenever they come (imports included):

- Ctrl-C: "vidlane: interrupted" and exit status 130 (128 + SIGINT, as shells
  report a command ended by Ctrl-C);
- the reader of the output gone (``vidlane devices --modes | head -1``): quiet,
  exit status 141 (128 + SIGPIPE), what cat, grep or ls give in its place, so a
  pipeline under ``set -o pipefail`` treats it as it treats them;
- started with its standard output or error closed (``vidlane devices >&-``):
  a usage error, exit status 2, before anything runs.

``python -m vidlane_tools`` runs the same.
"""

from __future__ import annotations

import os
import sys

# Light: imports nothing, so a Ctrl-C cannot land here before the try below.
from .cli.status import EXIT_BROKEN_PIPE, EXIT_ERROR, EXIT_INTERRUPTED


def _caused_by_interrupt(error: BaseException) -> bool:
    seen: set[int] = set()
    cause: BaseException | None = error
    while cause is not None and id(cause) not in seen:
        if isinstance(cause, KeyboardInterrupt):
            return True
        seen.add(id(cause))
        cause = cause.__cause__ or cause.__context__
    return False


def run() -> int:
    """Runs the command line of this process; returns its exit status."""
    if sys.stdout is None or sys.stderr is None:
        # Started with a closed output (`vidlane devices >&-`): what it
        # printed would vanish, and the files it opens could take the
        # output's descriptor.
        if sys.stderr is not None:
            print(
                "vidlane: standard output is closed: give it one (> file, or > /dev/null to discard it)",
                file=sys.stderr,
            )
        return EXIT_ERROR
    try:
        from .cli.main import main

        status = main()
        sys.stdout.flush()  # a reader gone shows here, not at the interpreter's exit
        return status
    except KeyboardInterrupt:
        print("vidlane: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    except ImportError as error:
        # Ctrl-C while an extension module initialises (numpy's, under
        # vidlane's) surfaces as that module's ImportError
        if not _caused_by_interrupt(error):
            raise
        print("vidlane: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        # What is still buffered goes nowhere, instead of failing again at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
        return EXIT_BROKEN_PIPE


if __name__ == "__main__":
    sys.exit(run())
