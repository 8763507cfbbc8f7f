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
from collections.abc import Callable

import numpy as np
import numpy.typing as npt

from .arguments import picture_size, real_number
from .transfer import TRANSFERS, Transfer, reference_white_signal, signal_for_light

Rgb = npt.NDArray[np.float32]

BARS = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1)]
# The patterns by name, as they are written: values after colons, optional ones in brackets.
PATTERNS = {"bars": "bars", "ramp": "ramp", "window": "window:NITS[:PERCENT]", "flat": "flat:NITS"}
PATTERN_HELP = ", ".join(list(PATTERNS.values())[:-1]) + " or " + list(PATTERNS.values())[-1]


@dataclasses.dataclass(frozen=True)
class Pattern:
    """A built-in pattern: its kind and, for window and flat, light and area."""

    kind: str  # "bars", "ramp", "window" or "flat"
    nits: float = 0.0
    percent: float = 100.0

    def __post_init__(self) -> None:
        # The checks of parse_pattern, for a Pattern made directly.
        if self.kind not in PATTERNS:
            raise ValueError(f"unknown pattern {self.kind!r}: use {PATTERN_HELP}")
        if real_number(self.nits, "nits") < 0:
            raise ValueError(f"nits is a light in cd/m² from 0, not {self.nits}")
        if not 0 < real_number(self.percent, "percent") <= 100:
            raise ValueError(f"percent is above 0 and at most 100, not {self.percent}")

    def __str__(self) -> str:
        if self.kind == "window":
            return f"window:{self.nits:g}:{self.percent:g}"
        if self.kind == "flat":
            return f"flat:{self.nits:g}"
        return self.kind


def _number(text: str, pattern: str, what: str, accepts: str, valid: Callable[[float], bool]) -> float:
    """One number of a pattern; ValueError saying what it must be (NaN and infinity are none)."""
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not (math.isfinite(value) and valid(value)):
        raise ValueError(f"{pattern!r}: {what} is {accepts}, not {text!r}")
    return value


def parse_pattern(text: str) -> Pattern:
    """A pattern from its name; ValueError saying what is wrong otherwise: an
    unknown name, a missing or extra value, a number out of its range.
    TypeError for anything but a str."""
    if not isinstance(text, str):
        raise TypeError(f"a pattern is named by a str (bars, window:1000), not {type(text).__name__}")
    kind, *parts = text.split(":")
    if kind not in PATTERNS:
        raise ValueError(f"unknown pattern {text!r}: use {PATTERN_HELP}")
    usage = PATTERNS[kind]
    if not usage.count(":") - usage.count("[:") <= len(parts) <= usage.count(":"):
        raise ValueError(f"{text!r} is not a {kind} pattern: write {usage}")
    if kind in ("bars", "ramp"):
        return Pattern(kind)
    nits = _number(parts[0], text, "NITS", "a light in cd/m² from 0", lambda value: value >= 0)
    if kind == "flat":
        return Pattern("flat", nits)
    percent = 10.0
    if len(parts) == 2:
        percent = _number(parts[1], text, "PERCENT", "above 0 and at most 100", lambda value: 0 < value <= 100)
    return Pattern("window", nits, percent)


def is_pattern(text: str) -> bool:
    """Whether a SOURCE names a built-in pattern rather than a file."""
    return text.split(":")[0] in PATTERNS


def window_bounds(width: int, height: int, percent: float) -> tuple[slice, slice]:
    """The rows and columns of a centred window of the picture's shape covering
    `percent` of its area, in whole pixels."""
    scale = math.sqrt(percent / 100.0)
    w, h = max(1, round(width * scale)), max(1, round(height * scale))
    top, left = (height - h) // 2, (width - w) // 2
    return slice(top, top + h), slice(left, left + w)


def make_pattern(pattern: Pattern | str, width: int, height: int, transfer: Transfer) -> Rgb:
    """The pattern's signal values, float RGB (height, width, 3).

    Raises ValueError for an unknown pattern or transfer function, a picture
    size below 1 × 1, or a light the transfer function cannot carry (above
    10000 cd/m² in PQ, 1000 in HLG, 100 in SDR); TypeError for a pattern that
    is neither a Pattern nor a str, or a size that is not whole numbers.
    """
    width, height = picture_size(width, height)
    if transfer not in TRANSFERS:
        raise ValueError(f"unknown transfer function {transfer!r}: use {', '.join(TRANSFERS)}")
    if width < 1 or height < 1:
        raise ValueError(f"a pattern of {width}x{height} pixels has none: give a size of at least 1x1")
    if not isinstance(pattern, Pattern):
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
