"""Scopes of a picture, drawn as an analyser draws them, as 8-bit RGB images:

- ``waveform``: luma against position across the picture, as a density
  (brighter where more samples fall), on a graticule labelled in code values
  and, for PQ and HLG, in cd/m² (GRATICULE_LIGHT), reference white marked;
- ``vectorscope``: Cb against Cr as a density, with the target boxes of the
  100 % and 75 % primaries and secondaries in the picture's own matrix (and,
  for PQ, of BT.2111's bars at reference white, 58 %);
- ``xy_chart``: the CIE 1931 xy chromaticity chart: the spectral locus, the
  Rec.709, P3 and Rec.2020 triangles, D65, and the pixels' chromaticities as
  a density;
- ``false_colour``: each pixel coloured by its band of light (FALSE_COLOUR),
  with the key.

Each takes the picture's decoded signal values (height, width, 3) and a
Description of them (where they come from, mode, transfer function, colour
space, code values), so it serves a captured frame and a file alike, and
titles the image with them. Every second pixel in each direction feeds the
waveform, vectorscope and xy chart. They draw with matplotlib's Agg renderer
on figures of their own: no display, and nothing of pyplot's global state.
"""

from __future__ import annotations

import dataclasses
import functools
import math
import warnings
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from . import transfer as tf
from .frames import CodeLimits
from .report import D65, PRIMARIES, rgb_to_xyz

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

Image = npt.NDArray[np.uint8]
Rgb = npt.NDArray[np.float32]

# The light levels the graticules mark, in cd/m²: those an HDR engineer reads
# off (reference white 203, BT.2408), each drawn where the transfer function
# carries it.
GRATICULE_LIGHT = (1.0, 10.0, 100.0, 203.0, 1000.0, 4000.0, 10000.0)

# False colour: the upper limit of each band of light in cd/m² (a band holds
# its lower limit, not its upper), its colour and what it is. HDR reference
# white has a band of its own, 5 % either side of 203 cd/m²: a picture placed
# at it stays in it through the rounding of 10-bit Y'CbCr (about 1 %).
REFERENCE_WHITE_BAND = (tf.HDR_REFERENCE_WHITE * 0.95, tf.HDR_REFERENCE_WHITE * 1.05)
FALSE_COLOUR: list[tuple[float, tuple[int, int, int], str]] = [
    (1.0, (40, 0, 60), ""),
    (10.0, (0, 0, 180), ""),
    (100.0, (0, 150, 0), ""),
    (REFERENCE_WHITE_BAND[0], (120, 120, 120), ""),
    (REFERENCE_WHITE_BAND[1], (240, 240, 240), "reference white ± 5 %"),
    (400.0, (230, 230, 0), ""),
    (1000.0, (255, 140, 0), ""),
    (4000.0, (230, 0, 0), ""),
    (float("inf"), (255, 0, 255), ""),
]

# Each scope's size in pixels (width, height): figures of inches at DPI.
DPI = 100
SIZES = {"waveform": (1000, 600), "vectorscope": (760, 800), "xy": (760, 800), "false_colour": (1000, 560)}
WAVEFORM_AXES = (0.09, 0.1, 0.76, 0.76)  # the plot's left, bottom, width and height in the figure
PICTURE_AXES = (0.02, 0.05, 0.56, 0.78)  # the false-colour picture's

TRANSFER_NAMES: dict[tf.Transfer, str] = {"pq": "PQ (ST 2084)", "hlg": "HLG (BT.2100)", "sdr": "SDR (BT.1886)"}
COLORSPACE_NAMES = {"Rec601": "Rec.601", "Rec709": "Rec.709", "Rec2020": "Rec.2020"}
# The primaries of each colour space (report.PRIMARIES); others are taken as Rec.709's.
COLORSPACE_PRIMARIES = {"Rec2020": "rec2020"}

# The gamut triangles of the xy chart: primaries (report.PRIMARIES), label, colour.
TRIANGLES = [("rec709", "Rec.709", "#ffffff"), ("p3d65", "P3 (D65)", "#ffd400"), ("rec2020", "Rec.2020", "#00d8ff")]
# The primaries and secondaries of colour bars: label and R'G'B'.
BAR_COLOURS = [
    ("R", (1, 0, 0)),
    ("Mg", (1, 0, 1)),
    ("B", (0, 0, 1)),
    ("Cy", (0, 1, 1)),
    ("G", (0, 1, 0)),
    ("Yl", (1, 1, 0)),
]
TARGET_HALF_SIZE = 0.02  # half the side of a vectorscope's target box, in Cb and Cr
LOCUS_LABELS = (460, 470, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620)  # nm
BACKGROUND = "#101010"
GRID = "#5a5a5a"


@dataclasses.dataclass(frozen=True)
class Description:
    """What a picture's signal values are, for the scopes and their titles.

    `source` names where it comes from ("device 0, v210, 10:00:00:04", a
    file name), `mode` its mode or size; `transfer` its transfer function;
    `colorspace` the Gamut name of its matrix and primaries; `codes` the code
    values of its format (the waveform's graticule; None: signal values).
    ValueError for a transfer function or colour space not known here,
    TypeError for codes that are not a CodeLimits."""

    source: str
    mode: str
    transfer: tf.Transfer
    colorspace: str = "Rec709"
    codes: CodeLimits | None = None

    def __post_init__(self) -> None:
        if self.transfer not in tf.TRANSFERS:
            raise ValueError(f"unknown transfer function {self.transfer!r}: use {', '.join(tf.TRANSFERS)}")
        if self.colorspace not in tf.LUMA:
            raise ValueError(f"unknown colour space {self.colorspace!r}: use {', '.join(tf.LUMA)}")
        if self.codes is not None and not isinstance(self.codes, CodeLimits):
            raise TypeError(f"codes is a CodeLimits or None, not {type(self.codes).__name__}")

    def title(self, scope: str) -> str:
        colorspace = COLORSPACE_NAMES.get(self.colorspace, self.colorspace)
        return f"{scope}\n{self.source} · {self.mode} · {TRANSFER_NAMES[self.transfer]} · {colorspace}"


def light_graticule(transfer: tf.Transfer) -> list[tuple[float, float]]:
    """The graticule's light levels (GRATICULE_LIGHT) that the transfer function
    carries, each with its signal: (cd/m², signal), on the reference display."""
    return [(light, tf.signal_for_light(light, transfer)) for light in GRATICULE_LIGHT if light <= tf.PEAK[transfer]]


def reference_white(transfer: tf.Transfer) -> tuple[float, float]:
    """Reference white as (cd/m², signal): 203 cd/m² for PQ and HLG, 100 for SDR."""
    return (tf.HDR_REFERENCE_WHITE if transfer != "sdr" else tf.SDR_WHITE), tf.reference_white_signal(transfer)


def bar_targets(colorspace: str, level: float) -> list[tuple[str, float, float]]:
    """Where the primaries and secondaries at `level` (1.0 for 100 % bars)
    fall on a vectorscope: (label, Cb, Cr) by the colour space's matrix."""
    kr, kb = tf.LUMA.get(colorspace, tf.LUMA["Rec709"])
    targets = []
    for label, (r, g, b) in BAR_COLOURS:
        y = level * (kr * r + (1 - kr - kb) * g + kb * b)
        targets.append((label, (level * b - y) / (2 * (1 - kb)), (level * r - y) / (2 * (1 - kr))))
    return targets


def _spread(density: npt.NDArray[np.float64], reach: int) -> npt.NDArray[np.float64]:
    """Each cell the largest of those within `reach` cells (a square): single
    points grow into spots an eye finds."""
    spread = density.copy()
    padded = np.pad(density, reach)
    rows, columns = density.shape
    for i in range(2 * reach + 1):
        for j in range(2 * reach + 1):
            np.maximum(spread, padded[i : i + rows, j : j + columns], out=spread)
    return spread


def _picture(rgb: Any, description: Any) -> Rgb:
    """Signal values as float32 (height, width, 3): ValueError for another
    shape or no pixels, TypeError for integer codes or a description that is
    not a Description."""
    if not isinstance(description, Description):
        raise TypeError(f"a scope is drawn with a Description, not {type(description).__name__}")
    array = np.asarray(rgb)
    if array.dtype.kind != "f":
        raise TypeError(f"a scope is drawn from float signal values 0 to 1, not {array.dtype}")
    if array.ndim != 3 or array.shape[2] != 3 or array.size == 0:
        raise ValueError(f"a scope is drawn from a height × width × 3 array of RGB, not {array.shape}")
    return np.asarray(array, dtype=np.float32)


def _sample(rgb: Rgb) -> Rgb:
    return rgb[::2, ::2]


def _ycbcr(sample: Rgb, colorspace: str) -> tuple[Rgb, Rgb, Rgb]:
    kr, kb = tf.LUMA.get(colorspace, tf.LUMA["Rec709"])
    r, g, b = sample[..., 0], sample[..., 1], sample[..., 2]
    y = np.float32(kr) * r + np.float32(1 - kr - kb) * g + np.float32(kb) * b
    return y, (b - y) / np.float32(2 * (1 - kb)), (r - y) / np.float32(2 * (1 - kr))


def _density(
    rows: npt.NDArray[Any], columns: npt.NDArray[Any], shape: tuple[int, int], extent: tuple[float, float, float, float]
) -> npt.NDArray[np.float64]:
    """Counts of points in a grid of `shape` (rows, columns) over `extent`
    (left, right, bottom, top; row 0 at the bottom), as 0..1 on a log scale;
    points outside are left out."""
    left, right, bottom, top = extent
    i = np.floor((np.ravel(rows) - bottom) / (top - bottom) * shape[0])
    j = np.floor((np.ravel(columns) - left) / (right - left) * shape[1])
    inside = (i >= 0) & (i < shape[0]) & (j >= 0) & (j < shape[1])
    index = i[inside].astype(np.intp) * shape[1] + j[inside].astype(np.intp)
    counts = np.bincount(index, minlength=shape[0] * shape[1]).reshape(shape).astype(np.float64)
    return np.log1p(counts) / max(float(np.log1p(counts.max(initial=0.0))), 1e-9)


@functools.cache
def _scope_colours() -> Any:
    """The densities' colour map: black through a scope's green to white."""
    from matplotlib.colors import LinearSegmentedColormap

    return LinearSegmentedColormap.from_list(
        "scope", [(0.0, BACKGROUND), (0.15, "#0b5d1e"), (0.55, "#3ddc4a"), (0.85, "#d8ffb0"), (1.0, "#ffffff")]
    )


def _figure(name: str) -> Figure:
    from matplotlib.figure import Figure

    width, height = SIZES[name]
    figure = Figure(figsize=(width / DPI, height / DPI), dpi=DPI, facecolor=BACKGROUND)
    return figure


def _style(axes: Axes) -> None:
    axes.set_facecolor(BACKGROUND)
    for spine in axes.spines.values():
        spine.set_color(GRID)
    axes.tick_params(colors="#d0d0d0", labelsize=9)
    axes.xaxis.label.set_color("#d0d0d0")
    axes.yaxis.label.set_color("#d0d0d0")


def _render(figure: Figure) -> Image:
    """The figure's pixels, RGB."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    canvas: Any = FigureCanvasAgg(figure)  # its drawing methods are not typed
    canvas.draw()
    return np.array(np.asarray(canvas.buffer_rgba())[..., :3])


def waveform(rgb: Rgb, description: Description) -> Image:
    """The luma waveform: Y' against position across the picture, as a density,
    on a graticule in code values (or signal values without codes) at every
    10 % from black to white and, for PQ and HLG, at the light levels of
    GRATICULE_LIGHT in cd/m²; reference white drawn and labelled."""
    y, _, _ = _ycbcr(_sample(_picture(rgb, description)), description.colorspace)
    codes = description.codes
    if codes is not None:  # the whole range of the format's codes
        low, high = codes.signal(0), codes.signal((1 << codes.bits) - 1)
    else:
        low, high = -0.05, 1.05
    pad = 0.01 * (high - low)
    low, high = low - pad, high + pad
    # a cell a pixel of the plot (none dropped in drawing), a column each sample's at most
    width, height = SIZES["waveform"]
    columns = min(y.shape[1], round(width * WAVEFORM_AXES[2]))
    x = np.broadcast_to((np.arange(y.shape[1], dtype=np.float32) + 0.5) / y.shape[1], y.shape)
    density = _density(y, x, (round(height * WAVEFORM_AXES[3]), columns), (0.0, 1.0, low, high))

    figure = _figure("waveform")
    axes = figure.add_axes(WAVEFORM_AXES)
    _style(axes)
    axes.imshow(
        np.ma.masked_equal(density, 0.0),  # the graticule shows where no sample falls
        origin="lower",
        extent=(0.0, 1.0, low, high),
        aspect="auto",
        cmap=_scope_colours(),
        vmin=0.0,
        vmax=1.0,
        interpolation="nearest",
        zorder=5,
    )
    axes.set_xlim(0.0, 1.0)
    axes.set_ylim(low, high)
    axes.set_xticks([])
    axes.set_xlabel("position across the picture, left to right")
    steps = [step / 10 for step in range(11)]
    for signal in steps:
        axes.axhline(signal, color=GRID, linewidth=0.6, zorder=2)
    axes.set_yticks(steps)
    if codes is not None:
        axes.set_yticklabels([f"{round(codes.black + s * (codes.white - codes.black))}" for s in steps])
        axes.set_ylabel(f"code value ({codes.bits}-bit, black {codes.black}, white {codes.white})")
    else:
        axes.set_yticklabels([f"{s:.1f}" for s in steps])
        axes.set_ylabel("signal value")

    right = axes.twinx()
    _style(right)
    right.set_ylim(low, high)
    if description.transfer == "sdr":
        right.set_yticks(steps)
        right.set_yticklabels([f"{round(s * 100)}" for s in steps])
        right.set_ylabel("% of white")
    else:
        marks = light_graticule(description.transfer)
        for _, signal in marks:
            axes.axhline(signal, color="#c58b2a", linewidth=0.7, linestyle=(0, (4, 3)), zorder=2)
        right.set_yticks([signal for _, signal in marks])
        right.set_yticklabels([f"{light:g}" for light, _ in marks])
        right.set_ylabel("display light, cd/m² (dashed lines)")
    light, signal = reference_white(description.transfer)
    axes.axhline(signal, color="#ff5fd2", linewidth=1.2, zorder=3)
    what = "reference white" if description.transfer != "sdr" else "white"
    below = high - signal < 0.06 * (high - low)  # at the top of the plot: under its line
    axes.text(
        0.005,
        signal + (-0.008 if below else 0.008) * (high - low),
        f"{what} {light:g} cd/m²",
        color="#ff5fd2",
        fontsize=9,
        va="top" if below else "bottom",
        zorder=6,
    )
    axes.set_title(description.title("Waveform, luma Y′"), color="#f0f0f0", fontsize=11)
    return _render(figure)


def vectorscope(rgb: Rgb, description: Description) -> Image:
    """Cb (across) against Cr (up) as a density, ±0.5 and a little beyond, with
    the target boxes of the primaries and secondaries at 100 % and 75 % (and
    at reference white, 58 %, for PQ: BT.2111's bars) in the colour space's matrix."""
    _, cb, cr = _ycbcr(_sample(_picture(rgb, description)), description.colorspace)
    reach = 0.6
    density = _spread(_density(cr, cb, (400, 400), (-reach, reach, -reach, reach)), 2)

    from matplotlib.lines import Line2D
    from matplotlib.patches import Circle, Rectangle

    figure = _figure("vectorscope")
    axes = figure.add_axes((0.1, 0.16, 0.8, 0.7))
    _style(axes)
    axes.imshow(
        np.ma.masked_equal(density, 0.0),
        origin="lower",
        extent=(-reach, reach, -reach, reach),
        cmap=_scope_colours(),
        vmin=0.0,
        vmax=1.0,
        interpolation="nearest",
        zorder=5,
    )
    axes.set_xlim(-reach, reach)
    axes.set_ylim(-reach, reach)
    axes.set_aspect("equal")
    axes.axhline(0.0, color=GRID, linewidth=0.6)
    axes.axvline(0.0, color=GRID, linewidth=0.6)
    axes.add_patch(Circle((0.0, 0.0), 0.5, fill=False, edgecolor=GRID, linewidth=0.6))
    axes.set_xticks([-0.5, -0.25, 0.0, 0.25, 0.5])
    axes.set_yticks([-0.5, -0.25, 0.0, 0.25, 0.5])
    axes.set_xlabel("Cb  (B′ − Y′, scaled)")
    axes.set_ylabel("Cr  (R′ − Y′, scaled)")
    levels = [(1.0, "100 % bars", "#ffffff", "-"), (0.75, "75 % bars", "#ffd400", "-")]
    if description.transfer == "pq":
        levels.append((tf.reference_white_signal("pq"), "58 % bars: PQ at 203 cd/m² (BT.2111)", "#00d8ff", "--"))
    half = TARGET_HALF_SIZE
    for level, _, colour, style in levels:
        for label, x, y in bar_targets(description.colorspace, level):
            axes.add_patch(
                Rectangle(
                    (x - half, y - half),
                    2 * half,
                    2 * half,
                    fill=False,
                    edgecolor=colour,
                    linewidth=1.1,
                    linestyle=style,
                )
            )
            if level == 1.0:
                distance = math.hypot(x, y)
                axes.text(
                    x * (1 + 0.09 / distance),
                    y * (1 + 0.09 / distance),
                    label,
                    color="#ffffff",
                    fontsize=10,
                    fontweight="bold",
                    ha="center",
                    va="center",
                )
    handles = [
        Line2D([], [], marker="s", markersize=9, markerfacecolor="none", markeredgecolor=colour, linestyle="none")
        for _, _, colour, _ in levels
    ]
    figure.legend(
        handles,
        [name for _, name, _, _ in levels],
        loc="lower center",
        ncols=len(levels),
        fontsize=8,
        facecolor=BACKGROUND,
        edgecolor=GRID,
        labelcolor="#e0e0e0",
        title="target boxes",
        title_fontsize=8,
    ).get_title().set_color("#e0e0e0")
    matrix = COLORSPACE_NAMES.get(description.colorspace, description.colorspace)
    axes.set_title(description.title(f"Vectorscope, {matrix} matrix"), color="#f0f0f0", fontsize=11)
    return _render(figure)


@functools.cache
def spectral_locus() -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """The CIE 1931 2° observer's spectral locus: wavelengths (nm), x and y,
    from colour-science's colour matching functions, 380 to 700 nm."""
    with warnings.catch_warnings():
        # colour-science says on import which of its optional parts are missing
        warnings.simplefilter("ignore")
        import colour

    cmfs = colour.MSDS_CMFS["CIE 1931 2 Degree Standard Observer"]
    wavelengths = np.asarray(cmfs.wavelengths, dtype=np.float64)
    keep = (wavelengths >= 380) & (wavelengths <= 700)
    xyz = np.asarray(cmfs.values, dtype=np.float64)[keep]
    total = xyz.sum(axis=1)
    return wavelengths[keep], xyz[:, 0] / total, xyz[:, 1] / total


@functools.cache
def _linear_table(transfer: tf.Transfer) -> npt.NDArray[np.float32]:
    """tf.linear of every signal in steps of 1/65535, far finer than any code a card carries."""
    return tf.linear(np.arange(65536) / 65535, transfer).astype(np.float32)


def chromaticities(rgb: Rgb, transfer: tf.Transfer, colorspace: str) -> tuple[Rgb, Rgb]:
    """CIE 1931 x and y of the sampled pixels that give light, by the colour
    space's primaries (Rec.709's unless Rec2020) and a D65 white; the signals
    (clipped to 0..1) taken to the nearest 1/65535."""
    sample = np.nan_to_num(_sample(np.asarray(rgb, dtype=np.float32)).reshape(-1, 3), nan=0.0)
    steps = np.rint(np.clip(sample, 0.0, 1.0) * np.float32(65535)).astype(np.uint16)
    primaries = COLORSPACE_PRIMARIES.get(colorspace, "rec709")
    xyz = _linear_table(transfer)[steps] @ rgb_to_xyz(primaries).T.astype(np.float32)
    total = xyz.sum(axis=1)
    lit = total > 1e-9
    return xyz[lit, 0] / total[lit], xyz[lit, 1] / total[lit]


def xy_chart(rgb: Rgb, description: Description) -> Image:
    """The CIE 1931 xy chromaticity chart (x 0 to 0.8, y 0 to 0.9): the spectral
    locus labelled in nm, the Rec.709, P3 (D65) and Rec.2020 triangles, D65,
    and the chromaticities of the picture's pixels as a density."""
    x, y = chromaticities(_picture(rgb, description), description.transfer, description.colorspace)
    extent = (0.0, 0.8, 0.0, 0.9)
    density = _spread(_density(y, x, (450, 400), extent), 2)
    wavelengths, locus_x, locus_y = spectral_locus()

    from matplotlib.colors import LinearSegmentedColormap
    from matplotlib.patches import Polygon

    figure = _figure("xy")
    axes = figure.add_axes((0.1, 0.08, 0.84, 0.78))
    _style(axes)
    axes.add_patch(Polygon(np.column_stack([locus_x, locus_y]), closed=True, facecolor="#262626", edgecolor="none"))
    pixels = LinearSegmentedColormap.from_list("pixels", ["#ff7a1a", "#ffe14d", "#ffffff"])
    axes.imshow(
        np.ma.masked_equal(density, 0.0),
        origin="lower",
        extent=extent,
        cmap=pixels,
        vmin=0.0,
        vmax=1.0,
        interpolation="nearest",
        zorder=6,
    )
    axes.plot(np.append(locus_x, locus_x[0]), np.append(locus_y, locus_y[0]), color="#e8e8e8", linewidth=1.0, zorder=2)
    for nm in LOCUS_LABELS:
        index = int(np.argmin(np.abs(wavelengths - nm)))
        # outward, away from the white point
        dx, dy = locus_x[index] - D65[0], locus_y[index] - D65[1]
        norm = math.hypot(dx, dy)
        axes.plot(
            [locus_x[index], locus_x[index] + 0.012 * dx / norm],
            [locus_y[index], locus_y[index] + 0.012 * dy / norm],
            color="#e8e8e8",
            linewidth=0.8,
        )
        axes.text(
            locus_x[index] + 0.035 * dx / norm,
            locus_y[index] + 0.035 * dy / norm,
            f"{nm}",
            color="#bdbdbd",
            fontsize=8,
            ha="center",
            va="center",
        )
    for name, label, colour in TRIANGLES:
        corners = np.array(PRIMARIES[name] + (PRIMARIES[name][0],))
        axes.plot(corners[:, 0], corners[:, 1], color=colour, linewidth=1.3, label=label, zorder=4)
    axes.plot(*D65, marker="+", color="#ff5fd2", markersize=12, markeredgewidth=1.6, linestyle="none", zorder=5)
    axes.text(D65[0] + 0.012, D65[1] + 0.012, "D65", color="#ff5fd2", fontsize=9, zorder=5)
    axes.set_xlim(-0.06, 0.8)  # room for the wavelengths at the left
    axes.set_ylim(0.0, 0.9)
    axes.set_aspect("equal")
    axes.set_xticks(np.arange(0.0, 0.81, 0.1))
    axes.set_yticks(np.arange(0.0, 0.91, 0.1))
    axes.grid(color="#333333", linewidth=0.5)
    axes.set_xlabel("CIE 1931 x")
    axes.set_ylabel("CIE 1931 y")
    from matplotlib.patches import Patch

    handles, _ = axes.get_legend_handles_labels()
    handles.append(Patch(facecolor="#ffb347", edgecolor="#ffffff", label="the picture's pixels (whiter: more)"))
    axes.legend(
        handles=handles, loc="upper right", fontsize=9, facecolor=BACKGROUND, edgecolor=GRID, labelcolor="#e0e0e0"
    )
    axes.set_title(description.title("CIE 1931 xy chromaticity"), color="#f0f0f0", fontsize=11)
    return _render(figure)


def false_colour_bands(light: npt.NDArray[np.float32]) -> npt.NDArray[np.intp]:
    """Each pixel's band of light, as an index into FALSE_COLOUR."""
    limits = np.array([limit for limit, _, _ in FALSE_COLOUR])
    return np.searchsorted(limits, light, side="right").clip(0, len(FALSE_COLOUR) - 1)


def false_colour_key() -> list[str]:
    """What each band of FALSE_COLOUR holds, in words: "10 to 100 cd/m²"."""
    labels = []
    lower = 0.0
    for limit, _, note in FALSE_COLOUR:
        band = f"{lower:.4g} to {limit:.4g} cd/m²" if math.isfinite(limit) else f"{lower:.4g} cd/m² and up"
        labels.append(f"{band}, {note}" if note else band)
        lower = limit
    return labels


def false_colour(light: npt.NDArray[np.float32], description: Description) -> Image:
    """The picture as its bands of light: each pixel's max(R, G, B) in cd/m²
    (`light`, height × width, as vidlane_tools.measure.light_map gives it)
    coloured by its band (FALSE_COLOUR), beside the key with each band's
    share of the picture. Where the picture has more pixels than the image
    shows, each shown pixel is the brightest of the block it stands for, so
    no highlight drops out."""
    if not isinstance(description, Description):
        raise TypeError(f"a scope is drawn with a Description, not {type(description).__name__}")
    light = np.asarray(light, dtype=np.float32)
    if light.ndim != 2 or light.size == 0:
        raise ValueError(f"a false-colour map is drawn from light of height × width, not {light.shape}")
    width, height = SIZES["false_colour"]
    room = (width * PICTURE_AXES[2], height * PICTURE_AXES[3])
    step = max(1, math.ceil(light.shape[1] / room[0]), math.ceil(light.shape[0] / room[1]))
    shown = light
    if step > 1:  # the brightest of each block of step × step pixels
        shown = np.maximum.reduceat(shown, np.arange(0, shown.shape[0], step), axis=0)
        shown = np.maximum.reduceat(shown, np.arange(0, shown.shape[1], step), axis=1)
    colours = np.array([colour for _, colour, _ in FALSE_COLOUR], np.uint8)
    bands = false_colour_bands(light)
    shares = np.bincount(bands.ravel(), minlength=len(FALSE_COLOUR)) / bands.size

    figure = _figure("false_colour")
    axes = figure.add_axes(PICTURE_AXES)
    axes.imshow(colours[false_colour_bands(shown)], interpolation="nearest")
    axes.set_axis_off()
    key = figure.add_axes((0.6, 0.05, 0.03, 0.78))
    _style(key)
    key.imshow(colours[np.arange(len(FALSE_COLOUR))[::-1, None]], aspect="auto", extent=(0, 1, 0, len(FALSE_COLOUR)))
    key.set_xticks([])
    key.yaxis.tick_right()
    key.set_yticks(np.arange(len(FALSE_COLOUR)) + 0.5)
    key.set_yticklabels([f"{label}   {share:.1%}" for label, share in zip(false_colour_key(), shares)], fontsize=9)
    key.set_ylim(0, len(FALSE_COLOUR))
    key.set_title("light, max(R,G,B):  share of pixels", color="#d0d0d0", fontsize=9, loc="left", pad=8)
    figure.suptitle(description.title("False colour"), color="#f0f0f0", fontsize=11, y=0.975)
    return _render(figure)
