"""Test patterns, built in the signal's own transfer function.

A pattern is named as on the command line:

- ``bars``: seven colour bars (white, yellow, cyan, green, magenta, red, blue)
  at reference white over a ramp: HDR reference white (203 cd/m², BT.2408) for
  PQ and HLG, 75% bars for SDR;
- ``ramp``: a horizontal ramp of the signal from black (0.0) to peak (1.0);
- ``window:NITS[:PERCENT]``: a centred window of the picture's shape covering
  PERCENT of its area (default 10) at NITS cd/m² on black;
- ``flat:NITS``: the whole picture at NITS cd/m².

Light is that of the transfer function's reference display (vidlane_tools.transfer):
a ``window:1000`` in PQ measures MaxCLL 1000 and, at 10%, MaxFALL 100.
"""

from __future__ import annotations

import dataclasses
import math

import numpy as np
import numpy.typing as npt

from .transfer import Transfer, reference_white_signal, signal_for_light

Rgb = npt.NDArray[np.float32]

BARS = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1)]
PATTERN_HELP = "bars, ramp, window:NITS[:PERCENT] or flat:NITS"


@dataclasses.dataclass(frozen=True)
class Pattern:
    """A built-in pattern: its kind and, for window and flat, light and area."""

    kind: str  # "bars", "ramp", "window" or "flat"
    nits: float = 0.0
    percent: float = 100.0

    def __str__(self) -> str:
        if self.kind == "window":
            return f"window:{self.nits:g}:{self.percent:g}"
        if self.kind == "flat":
            return f"flat:{self.nits:g}"
        return self.kind


def parse_pattern(text: str) -> Pattern:
    """A pattern from its name; ValueError naming the patterns for anything else."""
    kind, *parts = text.split(":")
    try:
        numbers = [float(part) for part in parts]
    except ValueError:
        numbers = []
        parts.append("not a number")
    if kind in ("bars", "ramp") and not parts:
        return Pattern(kind)
    if kind == "flat" and len(numbers) == 1 == len(parts) and numbers[0] >= 0:
        return Pattern("flat", numbers[0])
    if kind == "window" and 1 <= len(numbers) == len(parts) <= 2:
        percent = numbers[1] if len(numbers) == 2 else 10.0
        if numbers[0] >= 0 and 0 < percent <= 100:
            return Pattern("window", numbers[0], percent)
    raise ValueError(f"unknown pattern {text!r}: use {PATTERN_HELP}")


def is_pattern(text: str) -> bool:
    """Whether a SOURCE names a built-in pattern rather than a file."""
    return text.split(":")[0] in ("bars", "ramp", "window", "flat")


def window_bounds(width: int, height: int, percent: float) -> tuple[slice, slice]:
    """The rows and columns of a centred window of the picture's shape covering
    `percent` of its area, in whole pixels."""
    scale = math.sqrt(percent / 100.0)
    w, h = max(1, round(width * scale)), max(1, round(height * scale))
    top, left = (height - h) // 2, (width - w) // 2
    return slice(top, top + h), slice(left, left + w)


def make_pattern(pattern: Pattern | str, width: int, height: int, transfer: Transfer) -> Rgb:
    """The pattern's signal values, float RGB (height, width, 3).

    Raises ValueError for an unknown pattern or a light the transfer function
    cannot carry (above 10000 cd/m² in PQ, 1000 in HLG, 100 in SDR).
    """
    if isinstance(pattern, str):
        pattern = parse_pattern(pattern)
    rgb = np.zeros((height, width, 3), np.float32)
    if pattern.kind == "bars":
        level = reference_white_signal(transfer) if transfer != "sdr" else 0.75
        columns = np.arange(width) * len(BARS) // max(width, 1)
        rgb[:] = np.array(BARS, np.float32)[columns] * np.float32(level)
        rgb[height * 3 // 4 :] = np.linspace(0.0, 1.0, width, dtype=np.float32)[:, None]
    elif pattern.kind == "ramp":
        rgb[:] = np.linspace(0.0, 1.0, width, dtype=np.float32)[:, None]
    elif pattern.kind == "window":
        rows, cols = window_bounds(width, height, pattern.percent)
        rgb[rows, cols] = signal_for_light(pattern.nits, transfer)
    elif pattern.kind == "flat":
        rgb[:] = signal_for_light(pattern.nits, transfer)
    else:
        raise ValueError(f"unknown pattern {pattern.kind!r}: use {PATTERN_HELP}")
    return rgb
