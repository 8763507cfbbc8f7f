"""The subcommands of ``vidlane``, one module each: its options, its run, its output.

Each module has two functions:

- ``register(subparsers)``: adds the subcommand, with its help and options,
  to the command's parser; returns the subcommand's parser;
- ``run(args, console)``: runs it on the parsed arguments, printing to the
  console (vidlane_tools.cli.console); returns the exit status
  (vidlane_tools.cli.status).

A new subcommand is a new module here and its name in COMMANDS.
"""

from __future__ import annotations

import argparse
import importlib
from typing import Protocol, cast

from rich.console import Console

from ..cli.options import Subparsers

# In the order `vidlane --help` lists them.
COMMANDS = ("devices", "play", "grab", "check", "monitor")


class Command(Protocol):
    """What a subcommand's module offers."""

    def register(self, subparsers: Subparsers) -> argparse.ArgumentParser: ...

    def run(self, args: argparse.Namespace, console: Console) -> int: ...


def load(name: str) -> Command:
    """The module of a subcommand."""
    return cast(Command, importlib.import_module(f"{__name__}.{name}"))
