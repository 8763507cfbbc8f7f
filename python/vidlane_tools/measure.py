"""Light levels of frames: MaxCLL and MaxFALL as CTA-861.3 defines them.

For each pixel, max(R, G, B) of its display light in cd/m², decoded from the
frame's bytes with the frame's own matrix and range and the reference display
of its transfer function (vidlane_tools.transfer). Over a set of frames, MaxCLL
is the largest value of any pixel, MaxFALL the largest frame average.

The kernel (vidlane_tools._measure, in C++) reads the packed frame once with
the module's own decoders.
"""

from __future__ import annotations

import dataclasses
import functools
from typing import Any

import numpy as np
import numpy.typing as npt
import vidlane as vl

from . import _measure
from .arguments import captured_frame, member, picture_size, whole_number
from .frames import EOTF_TRANSFER, narrow_range

# The reference each light level is given against, by transfer function.
REFERENCES = {
    "pq": "SMPTE ST 2084",
    "hlg": "BT.2100 HLG, 1000 cd/m² display, system gamma 1.2",
    "sdr": "BT.1886, 100 cd/m² white",
}


@dataclasses.dataclass(frozen=True)
class FrameLight:
    """One frame's light: the largest and the mean max(R, G, B), in cd/m²."""

    max: float
    mean: float


@functools.lru_cache(maxsize=16)
def _model(eotf: int, matrix: int) -> _measure.LightModel:
    return _measure.LightModel(eotf, matrix)


def measurable(eotf: vl.Eotf) -> bool:
    """Whether light can be measured for a transfer function (PQ, HLG, SDR)."""
    return eotf in EOTF_TRANSFER


def measure_light(
    data: Any,
    width: int,
    height: int,
    row_bytes: int,
    fmt: vl.PixelFormat,
    colorspace: vl.Gamut,
    eotf: vl.Eotf,
    narrow: bool | None = None,
) -> FrameLight:
    """The light of packed frame bytes (any buffer) in a pixel format, decoded
    with the matrix of `colorspace` in the range the format is carried in
    (or `narrow`), under the reference display of `eotf`.

    Raises ValueError for a format without a decoder (BGRA), an EOTF without
    a reference display (HDR_Traditional) or a frame without pixels (a width
    or height below 1), RuntimeError for too few bytes, TypeError for an
    argument of the wrong type (`narrow` is True, False or None).
    """
    width, height = picture_size(width, height)
    if narrow is not None and not isinstance(narrow, (bool, np.bool_)):
        raise TypeError(f"narrow is True, False or None, not {type(narrow).__name__}")
    format_value = member(fmt, vl.PixelFormat, "fmt")
    return _light(
        data,
        width,
        height,
        whole_number(row_bytes, "row_bytes"),
        format_value,
        member(colorspace, vl.Gamut, "colorspace"),
        member(eotf, vl.Eotf, "eotf"),
        # by the member: a plain number is equal to none of them
        narrow_range(vl.PixelFormat(format_value)) if narrow is None else bool(narrow),
    )


def _light(
    data: Any, width: int, height: int, row_bytes: int, fmt: int, colorspace: int, eotf: int, narrow: bool
) -> FrameLight:
    """The kernel's measurement of arguments already checked."""
    light_max, mean = _model(eotf, colorspace).measure(data, width, height, row_bytes, fmt, narrow)
    # The largest is exact and the mean carries the polynomials' error, which
    # on a flat picture can put it a hair above the largest: no mean is.
    return FrameLight(light_max, min(mean, light_max))


def measure_frame(frame: vl.CapturedFrame, eotf: vl.Eotf | None = None) -> FrameLight:
    """A captured frame's light, by its own colour space and EOTF (or `eotf`).
    TypeError for anything but a vidlane.CapturedFrame, or an `eotf` that is no vidlane.Eotf."""
    captured_frame(frame)
    return frame_light(frame, None if eotf is None else member(eotf, vl.Eotf, "eotf"))


def frame_light(frame: vl.CapturedFrame, eotf: int | None = None) -> FrameLight:
    """measure_frame of a frame known to be a CapturedFrame (whose fields the
    binding types), with `eotf` known to be an Eotf value: checks nothing again."""
    return _light(
        frame.data,
        frame.width,
        frame.height,
        frame.row_bytes,
        int(frame.format),
        int(frame.colorspace),
        int(frame.eotf) if eotf is None else eotf,
        narrow_range(frame.format),
    )


def light_map(frame: vl.CapturedFrame, eotf: vl.Eotf | None = None) -> npt.NDArray[np.float32]:
    """max(R, G, B) in cd/m² of every pixel of a captured frame, (height, width)."""
    captured_frame(frame)
    model = _model(member(frame.eotf if eotf is None else eotf, vl.Eotf, "eotf"), int(frame.colorspace))
    return model.light_map(
        frame.data, frame.width, frame.height, frame.row_bytes, int(frame.format), narrow_range(frame.format)
    )


@dataclasses.dataclass
class LightLevels:
    """MaxCLL and MaxFALL over the frames added so far (cd/m²; 0 before any)."""

    max_cll: float = 0.0
    max_fall: float = 0.0
    frames: int = 0

    def add(self, light: FrameLight) -> None:
        self.max_cll = max(self.max_cll, light.max)
        self.max_fall = max(self.max_fall, light.mean)
        self.frames += 1
