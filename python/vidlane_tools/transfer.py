"""Transfer functions and reference displays: signal values to light and back.

The references the tools measure and build patterns with:

- PQ: SMPTE ST 2084, absolute light, 0 to 10000 cd/m².
- HLG: ITU-R BT.2100 on its reference display, nominal peak 1000 cd/m², black
  0, system gamma 1.2 (the OOTF applied to the scene luminance).
- SDR: ITU-R BT.1886 on a 100 cd/m² display with black 0 (L = 100·V^2.4), the
  reference grading display of SDR (BT.2035).

HDR reference white (graphics white, BT.2408) is 203 cd/m²: PQ signal 0.58,
HLG signal 0.75. Signals are normalised: 0.0 black, 1.0 white (peak), and are
clamped to that range before a transfer function is applied.

display_light gives each component's light on the reference display (the
HLG OOTF on the scene luminance of the picture's matrix), and
signal_of_display_light takes it back to the signal.
"""

from __future__ import annotations

from typing import Literal

import numpy as np
import numpy.typing as npt

Transfer = Literal["pq", "hlg", "sdr"]
TRANSFERS: tuple[Transfer, ...] = ("pq", "hlg", "sdr")

HDR_REFERENCE_WHITE = 203.0  # cd/m², ITU-R BT.2408
HLG_PEAK = 1000.0  # cd/m², the BT.2100 reference display
HLG_GAMMA = 1.2
SDR_WHITE = 100.0  # cd/m², BT.1886 reference display
SDR_GAMMA = 2.4
PQ_PEAK = 10000.0

# The largest light each transfer function can carry, in cd/m².
PEAK: dict[Transfer, float] = {"pq": PQ_PEAK, "hlg": HLG_PEAK, "sdr": SDR_WHITE}

# The luma weights (Kr, Kb) of each matrix, by the names the frames give their
# colour space (Gamut): BT.601, BT.709 and BT.2020 (BT.2100).
LUMA: dict[str, tuple[float, float]] = {
    "Rec601": (0.299, 0.114),
    "Rec709": (0.2126, 0.0722),
    "Rec2020": (0.2627, 0.0593),
}

_M1 = 2610 / 16384
_M2 = 2523 / 4096 * 128
_C1 = 3424 / 4096
_C2 = 2413 / 4096 * 32
_C3 = 2392 / 4096 * 32
_HLG_A = 0.17883277
_HLG_B = 0.28466892
_HLG_C = 0.55991073

Array = npt.NDArray[np.float64]


def _signal(values: npt.ArrayLike) -> Array:
    return np.clip(np.asarray(values, dtype=np.float64), 0.0, 1.0)


def pq_eotf(signal: npt.ArrayLike) -> Array:
    """SMPTE ST 2084: signal to light in cd/m²."""
    p = _signal(signal) ** (1 / _M2)
    return PQ_PEAK * (np.maximum(p - _C1, 0.0) / (_C2 - _C3 * p)) ** (1 / _M1)


def pq_inverse_eotf(light: npt.ArrayLike) -> Array:
    """SMPTE ST 2084: light in cd/m² (0 to 10000) to signal."""
    y = (np.clip(np.asarray(light, dtype=np.float64), 0.0, PQ_PEAK) / PQ_PEAK) ** _M1
    return ((_C1 + _C2 * y) / (1 + _C3 * y)) ** _M2


def hlg_oetf(scene: npt.ArrayLike) -> Array:
    """BT.2100 HLG OETF: scene-linear light (0 to 1) to signal."""
    e = np.clip(np.asarray(scene, dtype=np.float64), 0.0, 1.0)
    with np.errstate(divide="ignore", invalid="ignore"):
        log = _HLG_A * np.log(np.maximum(12 * e - _HLG_B, 1e-12)) + _HLG_C
    return np.where(e <= 1 / 12, np.sqrt(3 * e), log)


def hlg_inverse_oetf(signal: npt.ArrayLike) -> Array:
    """BT.2100 HLG inverse OETF: signal to scene-linear light (0 to 1)."""
    e = _signal(signal)
    return np.where(e <= 0.5, e * e / 3, (np.exp((e - _HLG_C) / _HLG_A) + _HLG_B) / 12)


def sdr_eotf(signal: npt.ArrayLike) -> Array:
    """BT.1886 with a 100 cd/m² white and black 0: signal to light in cd/m²."""
    return SDR_WHITE * _signal(signal) ** SDR_GAMMA


def signal_for_light(light: float, transfer: Transfer) -> float:
    """The signal of an achromatic (R = G = B) patch that shows `light` cd/m² on the
    reference display of the transfer function; ValueError beyond its peak."""
    if not 0.0 <= light <= PEAK[transfer]:
        raise ValueError(f"{light:g} cd/m² is outside 0 to {PEAK[transfer]:g} cd/m², the range of {transfer.upper()}")
    if transfer == "pq":
        return float(pq_inverse_eotf(light))
    if transfer == "hlg":
        # Achromatic: the scene luminance is the component, Yd = peak · Ys^gamma.
        return float(hlg_oetf((light / HLG_PEAK) ** (1 / HLG_GAMMA)))
    return float((light / SDR_WHITE) ** (1 / SDR_GAMMA))


def reference_white_signal(transfer: Transfer) -> float:
    """The signal of reference white: 203 cd/m² for PQ and HLG, 100 cd/m² (1.0) for SDR."""
    return signal_for_light(HDR_REFERENCE_WHITE if transfer != "sdr" else SDR_WHITE, transfer)


def linear(signal: npt.ArrayLike, transfer: Transfer) -> Array:
    """Linear light of each component, up to a factor common to a pixel's three
    components (HLG gives scene light, whose OOTF scales a pixel's components
    alike): what ratios and chromaticities are computed from."""
    if transfer == "pq":
        return pq_eotf(signal)
    if transfer == "hlg":
        return hlg_inverse_oetf(signal)
    return sdr_eotf(signal)


def _luminance(rgb: Array, colorspace: str) -> Array:
    kr, kb = LUMA.get(colorspace, LUMA["Rec2020"])
    return np.asarray(kr * rgb[..., 0] + (1 - kr - kb) * rgb[..., 1] + kb * rgb[..., 2], dtype=np.float64)


def display_light(signal: npt.ArrayLike, transfer: Transfer, colorspace: str = "Rec2020") -> Array:
    """Light in cd/m² of each component of RGB signals (..., 3) on the reference
    display of the transfer function: PQ and SDR component by component, HLG
    through the OOTF, 1000 · Ys^0.2 · E with Ys the scene luminance by the
    weights of `colorspace`'s matrix (LUMA; BT.2100's are Rec2020's)."""
    if transfer == "pq":
        return pq_eotf(signal)
    if transfer == "sdr":
        return sdr_eotf(signal)
    scene = hlg_inverse_oetf(signal)
    return HLG_PEAK * _luminance(scene, colorspace)[..., None] ** (HLG_GAMMA - 1) * scene


def signal_of_display_light(light: npt.ArrayLike, transfer: Transfer, colorspace: str = "Rec2020") -> Array:
    """The inverse of display_light: RGB light in cd/m² (..., 3) to signals,
    light beyond what the transfer function carries to its peak."""
    light = np.clip(np.asarray(light, dtype=np.float64), 0.0, PEAK[transfer])
    if transfer == "pq":
        return pq_inverse_eotf(light)
    if transfer == "sdr":
        return np.asarray((light / SDR_WHITE) ** (1 / SDR_GAMMA), dtype=np.float64)
    # Yd = 1000 · Ys^1.2 gives the scene luminance, and E = Fd / (1000 · Ys^0.2).
    scene_luminance = (_luminance(light, colorspace) / HLG_PEAK) ** (1 / HLG_GAMMA)
    gain = HLG_PEAK * scene_luminance[..., None] ** (HLG_GAMMA - 1)
    with np.errstate(divide="ignore", invalid="ignore"):
        scene = np.where(gain > 0, light / np.where(gain > 0, gain, 1.0), 0.0)
    return hlg_oetf(scene)
