"""The everyday jobs of video test and measurement on DeckLink cards.

The ``vidlane`` command (vidlane_tools.cli) and the functions behind it,
usable on their own:

- patterns: ``make_pattern("window:1000", 1920, 1080, "pq")`` (vidlane_tools.patterns);
- images: ``read_image``, ``write_image``, ``fit_image`` (vidlane_tools.images);
- light levels: ``measure_frame``, ``measure_light``, ``LightLevels``
  (vidlane_tools.measure), on the transfer functions of vidlane_tools.transfer;
- the check report: ``check_report`` (vidlane_tools.report).
"""

from .images import ImageError, fit_image, read_image, write_image
from .measure import FrameLight, LightLevels, light_map, measure_frame, measure_light
from .patterns import Pattern, make_pattern, parse_pattern
from .report import CheckReport, Tolerance, check_report

__all__ = [
    "CheckReport",
    "FrameLight",
    "ImageError",
    "LightLevels",
    "Pattern",
    "Tolerance",
    "check_report",
    "fit_image",
    "light_map",
    "make_pattern",
    "measure_frame",
    "measure_light",
    "parse_pattern",
    "read_image",
    "write_image",
]
