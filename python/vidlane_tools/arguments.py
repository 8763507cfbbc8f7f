"""The checks the tool functions share for arguments of the wrong type, so
that each says which argument is wrong and what to give, as the module's
own functions do, instead of failing later in numpy or the C++ kernel."""

from __future__ import annotations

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
    """The value of a member of one of vidlane's enumerations (`kind`), or of a
    whole number as the module takes one, as an int."""
    if isinstance(value, kind):
        return int(value)
    try:
        return whole_number(value, name)
    except TypeError:
        raise TypeError(f"{name} is a vidlane.{kind.__name__}, not {type(value).__name__}") from None
