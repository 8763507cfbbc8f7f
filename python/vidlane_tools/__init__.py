"""The everyday jobs of video test and measurement on DeckLink cards.

The ``vidlane`` command (vidlane_tools.cli) and the functions behind it,
usable on their own:

- patterns: ``make_pattern("window:1000", 1920, 1080, "pq")`` (vidlane_tools.patterns);
- images: ``read_image``, ``write_image``, ``fit_image``, and what a file says of
  its signal: ``ImageMetadata``, ``read_image_with_metadata`` (vidlane_tools.images);
- scopes: waveform, vectorscope, xy chart, false colour (vidlane_tools.scopes);
- light levels: ``measure_frame``, ``measure_light``, ``LightLevels``
  (vidlane_tools.measure), on the transfer functions of vidlane_tools.transfer;
- the check report: ``check_report`` (vidlane_tools.report).

The names load with their module on first use, so that the command starts
(and takes Ctrl-C) before numpy and the card module are imported.
"""

from __future__ import annotations

import importlib

# Not typing's: importing typing is slow enough for a Ctrl-C to land in it.
TYPE_CHECKING = False

# Each name and the module it comes from.
_MODULES = {
    "CheckReport": "report",
    "FrameLight": "measure",
    "ImageError": "images",
    "ImageMetadata": "images",
    "LightLevels": "measure",
    "Pattern": "patterns",
    "Tolerance": "report",
    "check_report": "report",
    "fit_image": "images",
    "light_map": "measure",
    "make_pattern": "patterns",
    "measure_frame": "measure",
    "measure_light": "measure",
    "parse_pattern": "patterns",
    "read_image": "images",
    "read_image_with_metadata": "images",
    "write_image": "images",
}

__all__ = sorted(_MODULES)


def __getattr__(name: str) -> object:
    if name not in _MODULES:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(f".{_MODULES[name]}", __name__), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(__all__))


if TYPE_CHECKING:  # the names as type checkers see them (re-exported: `X as X`)
    from .images import ImageError as ImageError
    from .images import ImageMetadata as ImageMetadata
    from .images import fit_image as fit_image
    from .images import read_image as read_image
    from .images import read_image_with_metadata as read_image_with_metadata
    from .images import write_image as write_image
    from .measure import FrameLight as FrameLight
    from .measure import LightLevels as LightLevels
    from .measure import light_map as light_map
    from .measure import measure_frame as measure_frame
    from .measure import measure_light as measure_light
    from .patterns import Pattern as Pattern
    from .patterns import make_pattern as make_pattern
    from .patterns import parse_pattern as parse_pattern
    from .report import CheckReport as CheckReport
    from .report import Tolerance as Tolerance
    from .report import check_report as check_report
