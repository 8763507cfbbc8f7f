"""The checks the tool functions share for arguments they cannot use, so
that each says which argument is wrong and what to give, as the module's
own functions do, instead of failing later in numpy or the C++ kernel or
going on with a value it would misuse."""

from __future__ import annotations

import math
import operator
from typing import Any


def whole_number(value: Any, name: str) -> int:
    """`value` as an int: an int or a numpy integer, not a bool, a float or a str."""
    if isinstance(value, bool):
        raise TypeError(f"{name} is a whole number, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} is a whole number, not {type(value).__name__}") from None


def picture_size(width: Any, height: Any) -> tuple[int, int]:
    """A picture's width and height in pixels, as ints."""
    return whole_number(width, "width"), whole_number(height, "height")


def member(value: Any, kind: Any, name: str) -> int:
    """The value of a member of one of vidlane's enumerations (`kind`), given
    as the member or as its whole number, as an int. TypeError for anything
    else (another enumeration's member included), ValueError for a number
    that is no member's."""
    if isinstance(value, kind):
        return int(value)
    if hasattr(value, "__members__"):
        raise TypeError(f"{name} is a vidlane.{kind.__name__}, not {type(value).__name__}")
    try:
        number = whole_number(value, name)
    except TypeError:
        raise TypeError(f"{name} is a vidlane.{kind.__name__}, not {type(value).__name__}") from None
    members = {int(m): m_name for m_name, m in kind.__members__.items()}
    if number not in members:
        raise ValueError(f"{name} {number} is no vidlane.{kind.__name__}: use {', '.join(members.values())}")
    return number


def real_number(value: Any, name: str) -> float:
    """`value` as a float: a finite real number, not a bool or a str."""
    if isinstance(value, (bool, str, bytes)):
        raise TypeError(f"{name} is a number, not {type(value).__name__}")
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{name} is a number, not {type(value).__name__}") from None
    if not math.isfinite(number):
        raise ValueError(f"{name} is a finite number, not {number}")
    return number


def captured_frame(value: Any, name: str = "frame") -> None:
    """Refuses anything but a vidlane.CapturedFrame with TypeError."""
    import vidlane as vl

    if not isinstance(value, vl.CapturedFrame):
        raise TypeError(f"{name} is a vidlane.CapturedFrame, not {type(value).__name__}")
