# Generated from the built module by scripts/generate_stubs.py; do not edit.
"""
Light levels of packed frames: max(R,G,B) in cd/m2 per pixel, its largest value and its mean
"""
from __future__ import annotations
import numpy
import numpy.typing
import typing
import typing_extensions
__all__: list[str] = ['LightModel', 'reducer_level']
class LightModel:
    """
    Display light of a signal: PQ (SMPTE ST 2084), HLG (BT.2100, 1000 cd/m2 reference display, system gamma 1.2) or SDR (BT.1886, 100 cd/m2 white, black 0), decoded with a matrix
    """
    def __init__(self, eotf: typing.SupportsInt | typing.SupportsIndex, matrix: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def light_map(self, data: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsInt | typing.SupportsIndex, height: typing.SupportsInt | typing.SupportsIndex, row_bytes: typing.SupportsInt | typing.SupportsIndex, pixel_format: typing.SupportsInt | typing.SupportsIndex, narrow_range: bool) -> numpy.typing.NDArray[numpy.float32]:
        """
        max(R,G,B) of every pixel in cd/m2, as a (height, width) float32 array
        """
    def measure(self, data: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsInt | typing.SupportsIndex, height: typing.SupportsInt | typing.SupportsIndex, row_bytes: typing.SupportsInt | typing.SupportsIndex, pixel_format: typing.SupportsInt | typing.SupportsIndex, narrow_range: bool) -> tuple[float, float]:
        """
        The largest and the mean max(R,G,B) of a packed frame's pixels, in cd/m2
        """
    def pixel(self, r: typing.SupportsFloat | typing.SupportsIndex, g: typing.SupportsFloat | typing.SupportsIndex, b: typing.SupportsFloat | typing.SupportsIndex) -> float:
        """
        max(R,G,B) in cd/m2 of one pixel's normalised non-linear R'G'B'
        """
def reducer_level() -> str:
    """
    The instruction-set level the reducer runs at
    """
