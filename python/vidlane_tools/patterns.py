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
import re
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
# The numbers of the patterns, by their names as written above: the Pattern
# field each gives, what it takes, and the test of that.
NUMBERS: dict[str, tuple[str, str, Callable[[float], bool]]] = {
    "NITS": ("nits", "a light in cd/m² from 0", lambda value: value >= 0),
    "PERCENT": ("percent", "above 0 and at most 100", lambda value: 0 < value <= 100),
}
WINDOW_PERCENT = 10.0  # a window's share of the picture when the pattern gives none


def _refused(pattern: str, number: str, given: str) -> ValueError:
    """The error for a number a pattern cannot take: the pattern, what the number is, what was given."""
    return ValueError(f"{pattern!r}: {number} is {NUMBERS[number][1]}, not {given!r}")


def _number_or_nan(value: object, name: str) -> float:
    """`value` as a float, NaN for a non-finite one (which no range takes);
    TypeError for what is not a real number."""
    try:
        return real_number(value, name)
    except ValueError:
        return math.nan


@dataclasses.dataclass(frozen=True)
class Pattern:
    """A built-in pattern: its kind and, for window and flat, light and area.

    Refuses, made directly or by parse_pattern, an unknown kind (ValueError),
    a number that is not one (TypeError) and a number out of its range
    (ValueError), naming the pattern as written (`text`, when it was parsed
    from one) and what to give."""

    kind: str  # "bars", "ramp", "window" or "flat"
    nits: float = 0.0
    percent: float = 100.0
    text: dataclasses.InitVar[str | None] = None  # the text it was parsed from, for the errors

    def __post_init__(self, text: str | None) -> None:
        numbers = {field: _number_or_nan(getattr(self, field), field) for field, _, _ in NUMBERS.values()}
        if self.kind not in PATTERNS:
            raise ValueError(f"unknown pattern {text or self.kind!r}: use {PATTERN_HELP}")
        for number, (field, _, accepts) in NUMBERS.items():
            if not accepts(numbers[field]):
                raise _refused(text or str(self), number, f"{numbers[field]:g}")

    def __str__(self) -> str:
        if self.kind == "window":
            return f"window:{self.nits:g}:{self.percent:g}"
        if self.kind == "flat":
            return f"flat:{self.nits:g}"
        return self.kind


def parse_pattern(text: str) -> Pattern:
    """A pattern from its name; ValueError saying what is wrong otherwise: an
    unknown name, a missing or extra value, a value that is no number, a
    number out of its range (Pattern's checks). TypeError for anything but a str."""
    if not isinstance(text, str):
        raise TypeError(f"a pattern is named by a str (bars, window:1000), not {type(text).__name__}")
    kind, *parts = text.split(":")
    usage = PATTERNS.get(kind)
    if usage is None:  # Pattern refuses the kind
        return Pattern(kind, text=text)
    names = re.findall(r"[A-Z]+", usage)  # the numbers, in their order
    if not len(names) - usage.count("[:") <= len(parts) <= len(names):
        raise ValueError(f"{text!r} is not a {kind} pattern: write {usage}")
    numbers = {"percent": WINDOW_PERCENT} if kind == "window" else {}
    for name, part in zip(names, parts):
        try:
            numbers[NUMBERS[name][0]] = float(part)
        except ValueError:
            raise _refused(text, name, part) from None
    return Pattern(kind, **numbers, text=text)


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
    else:  # a kind in PATTERNS without its picture here
        raise AssertionError(f"no picture for pattern kind {pattern.kind!r}")
    return rgb
