"""Scopes of a frame, as 8-bit RGB images (numpy-rendered): a luma waveform, a
vectorscope, a CIE 1931 xy plot with the gamut triangles, a false-colour map
of light levels. Every second pixel in each direction feeds the scopes."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

from . import transfer as tf
from .report import PRIMARIES, rgb_to_xyz

Image = npt.NDArray[np.uint8]
Rgb = npt.NDArray[np.float32]

# Luma weights by colour space name (as the frames name their Gamut).
LUMA = {"Rec601": (0.299, 0.114), "Rec709": (0.2126, 0.0722), "Rec2020": (0.2627, 0.0593)}

# False colour: upper limits in cd/m² and their colours.
FALSE_COLOUR = [
    (1.0, (40, 0, 60)),
    (10.0, (0, 0, 180)),
    (100.0, (0, 150, 0)),
    (tf.HDR_REFERENCE_WHITE, (128, 128, 128)),
    (400.0, (230, 230, 0)),
    (1000.0, (255, 140, 0)),
    (4000.0, (230, 0, 0)),
    (float("inf"), (255, 0, 255)),
]


def _glow(counts: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """Histogram counts to brightness 0..1 on a log scale."""
    return np.log1p(counts) / max(float(np.log1p(counts.max())), 1e-9)


def _ycbcr(rgb: Rgb, colorspace: str) -> tuple[Rgb, Rgb, Rgb]:
    kr, kb = LUMA.get(colorspace, LUMA["Rec709"])
    sample = rgb[::2, ::2]
    y = kr * sample[..., 0] + (1 - kr - kb) * sample[..., 1] + kb * sample[..., 2]
    return y, (sample[..., 2] - y) / (2 * (1 - kb)), (sample[..., 0] - y) / (2 * (1 - kr))


def waveform(rgb: Rgb, colorspace: str = "Rec709", height: int = 512) -> Image:
    """Luma against position across the picture: signal 0 at the black line, 1 at the white line."""
    y, _, _ = _ycbcr(rgb, colorspace)
    columns = min(y.shape[1], 1024)
    x = np.broadcast_to(np.linspace(0, 1, y.shape[1], endpoint=False), y.shape)
    counts, _, _ = np.histogram2d(y.ravel(), x.ravel(), bins=(height, columns), range=((-0.1, 1.1), (0, 1)))
    image = np.zeros((height, columns, 3), np.uint8)
    image[..., 1] = (_glow(counts[::-1]) * 255).astype(np.uint8)
    for level in (0.0, 0.5, 1.0):
        row = height - 1 - int((level + 0.1) / 1.2 * (height - 1))
        image[row, :, :] = np.maximum(image[row, :, :], 90)
    return image


def vectorscope(rgb: Rgb, colorspace: str = "Rec709", size: int = 512) -> Image:
    """Cb (across) against Cr (up), ±0.5 to the edges."""
    _, cb, cr = _ycbcr(rgb, colorspace)
    counts, _, _ = np.histogram2d(cr.ravel(), cb.ravel(), bins=size, range=((-0.5, 0.5), (-0.5, 0.5)))
    image = np.zeros((size, size, 3), np.uint8)
    image[...] = (_glow(counts[::-1]) * 255).astype(np.uint8)[..., None]
    image[size // 2, :, 2] = image[:, size // 2, 2] = 120
    return image


def _draw_line(image: Image, a: tuple[float, float], b: tuple[float, float], colour: tuple[int, int, int]) -> None:
    height, width = image.shape[:2]
    points = np.linspace(0, 1, 2 * max(width, height))
    x = ((a[0] + (b[0] - a[0]) * points) / 0.8 * (width - 1)).astype(int)
    y = (height - 1 - (a[1] + (b[1] - a[1]) * points) / 0.9 * (height - 1)).astype(int)
    keep = (x >= 0) & (x < width) & (y >= 0) & (y < height)
    image[y[keep], x[keep]] = colour


def xy_plot(rgb: Rgb, transfer: tf.Transfer, colorspace: str = "Rec2020", size: int = 512) -> Image:
    """CIE 1931 chromaticity (x 0..0.8, y 0..0.9) of the pixels, with the Rec.709
    (white), P3 (yellow) and Rec.2020 (cyan) triangles."""
    sample = rgb[::2, ::2].reshape(-1, 3)
    primaries = {"Rec2020": "rec2020"}.get(colorspace, "rec709")
    xyz = tf.linear(sample, transfer) @ rgb_to_xyz(primaries).T
    total = xyz.sum(axis=1)
    lit = total > 1e-9
    x, y = xyz[lit, 0] / total[lit], xyz[lit, 1] / total[lit]
    counts, _, _ = np.histogram2d(y, x, bins=size, range=((0, 0.9), (0, 0.8)))
    image = np.zeros((size, size, 3), np.uint8)
    image[...] = (_glow(counts[::-1]) * 255).astype(np.uint8)[..., None]
    for name, colour in (("rec709", (255, 255, 255)), ("p3d65", (255, 220, 0)), ("rec2020", (0, 220, 255))):
        corners = PRIMARIES[name]
        for i in range(3):
            _draw_line(image, corners[i], corners[(i + 1) % 3], colour)
    return image


def false_colour(light: npt.NDArray[np.float32]) -> Image:
    """A map of light levels: each pixel coloured by its band of max(R,G,B) in cd/m²
    (below 1, 10, 100, 203, 400, 1000, 4000 and above)."""
    limits = np.array([limit for limit, _ in FALSE_COLOUR])
    colours = np.array([colour for _, colour in FALSE_COLOUR], np.uint8)
    image: Image = colours[np.searchsorted(limits, light, side="right").clip(0, len(colours) - 1)]
    return image
