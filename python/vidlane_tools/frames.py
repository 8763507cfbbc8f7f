"""Frames between numpy and the card: packing, decoding, metadata, code ranges.

Signal values are float RGB arrays (height, width, 3) of the normalised
non-linear signal (0.0 black, 1.0 white). Packed frames use the ranges the
cards carry: narrow (video) range for v210, 2vuy and R10l, full range for
R12L and BGRA, as the module's converters default to. carried_signal keeps
a picture out of the codes SDI reserves (CODE_LIMITS).
"""

from __future__ import annotations

import dataclasses
import functools
from collections.abc import Mapping
from typing import Any

import numpy as np
import numpy.typing as npt
import vidlane as vl

from .transfer import Transfer

Rgb = npt.NDArray[np.float32]
Bytes = npt.NDArray[np.uint8]

# CLI names of the pixel formats: the PixelFormat member names and the
# formats' four-character codes, any case.
FORMAT_NAMES: dict[str, vl.PixelFormat] = {
    **{name.lower(): fmt for name, fmt in vl.PixelFormat.__members__.items()},
    "v210": vl.PixelFormat.YUV10,
    "2vuy": vl.PixelFormat.YUV8,
    "r10l": vl.PixelFormat.RGB10,
    "r12l": vl.PixelFormat.RGB12,
}
FOURCC: dict[vl.PixelFormat, str] = {
    vl.PixelFormat.BGRA: "BGRA",
    vl.PixelFormat.YUV8: "2vuy",
    vl.PixelFormat.YUV10: "v210",
    vl.PixelFormat.RGB10: "R10l",
    vl.PixelFormat.RGB12: "R12L",
}
TRANSFER_EOTF: dict[Transfer, vl.Eotf] = {"sdr": vl.Eotf.SDR, "pq": vl.Eotf.PQ, "hlg": vl.Eotf.HLG}
EOTF_TRANSFER: dict[vl.Eotf, Transfer] = {eotf: name for name, eotf in TRANSFER_EOTF.items()}

# The CapturedFrame metadata items: (flag, fields).
METADATA_ITEMS: list[tuple[str, list[str]]] = [
    (
        "has_display_primaries",
        [
            "display_primaries_red_x",
            "display_primaries_red_y",
            "display_primaries_green_x",
            "display_primaries_green_y",
            "display_primaries_blue_x",
            "display_primaries_blue_y",
        ],
    ),
    ("has_white_point", ["white_point_x", "white_point_y"]),
    ("has_mastering_luminance", ["max_display_mastering_luminance", "min_display_mastering_luminance"]),
    ("has_max_cll", ["max_content_light_level"]),
    ("has_max_fall", ["max_frame_average_light_level"]),
]
METADATA_FIELDS: list[str] = [field for _, fields in METADATA_ITEMS for field in fields]


def pixel_format(name: str) -> vl.PixelFormat:
    """A pixel format by CLI name (YUV10, v210, RGB12, R12L, ...); ValueError otherwise."""
    try:
        return FORMAT_NAMES[name.lower()]
    except KeyError:
        raise ValueError(f"unknown pixel format {name!r}: use v210, 2vuy, R10l, R12L or BGRA") from None


def enum_name(value: vl.PixelFormat | vl.DisplayMode | vl.Gamut | vl.Eotf) -> str:
    """An enumeration value's member name, or its four-character code (or number) without one."""
    if value.name != "???":
        return value.name
    code = int(value).to_bytes(4, "big", signed=False) if 0 <= int(value) < 1 << 32 else b""
    text = code.decode("latin-1")
    return text if len(text) == 4 and text.isprintable() else str(int(value))


def narrow_range(fmt: vl.PixelFormat) -> bool:
    """The range a card carries the format in."""
    return fmt not in (vl.PixelFormat.RGB12, vl.PixelFormat.BGRA)


def pack_frame(rgb: Rgb, fmt: vl.PixelFormat, matrix: vl.Gamut) -> Bytes:
    """Signal values packed into the format's frame bytes, lines as its packer writes them."""
    height, width = rgb.shape[:2]
    rgb = np.ascontiguousarray(rgb, dtype=np.float32)
    if fmt == vl.PixelFormat.YUV10:
        return vl.rgb_float_to_yuv10(rgb, width, height, matrix=matrix)
    if fmt == vl.PixelFormat.YUV8:
        return vl.rgb_float_to_yuv8(rgb, width, height, matrix=matrix)
    if fmt == vl.PixelFormat.RGB10:
        return vl.rgb_float_to_rgb10(rgb, width, height)
    if fmt == vl.PixelFormat.RGB12:
        return vl.rgb_float_to_rgb12(rgb, width, height)
    if fmt == vl.PixelFormat.BGRA:
        return vl.rgb_to_bgra(np.rint(np.clip(rgb, 0.0, 1.0) * 255).astype(np.uint8), width, height).reshape(-1)
    raise ValueError(f"no packer for pixel format {enum_name(fmt)}")


def carried_signal(rgb: Rgb, fmt: vl.PixelFormat) -> Rgb:
    """Signal values limited, component by component, to those whose codes in
    the format an SDI link carries (CODE_LIMITS): R12L's full range to codes
    16-4079, the others' foot and head room (reached only by pictures out of
    range) to what is not reserved. In a Y'CbCr format the colour
    differences of a picture strongly saturated beyond white can still reach
    the reserved codes, which a check reports."""
    limits = code_limits(fmt)
    # the packers round to the nearest code: the carried codes' own signals stay on them
    low, high = (np.float32(limits.signal(code)) for code in limits.carried)
    return np.clip(np.asarray(rgb, dtype=np.float32), low, high)


def relayout(packed: Bytes, height: int, row_bytes: int) -> Bytes:
    """Packed lines placed `row_bytes` apart (a card's padded lines), padding zero."""
    line = packed.size // height if height else 0
    if line == row_bytes:
        return packed
    rows = np.zeros((height, row_bytes), np.uint8)
    rows[:, :line] = packed.reshape(height, line)
    return rows.reshape(-1)


def decode_frame(
    data: Any, width: int, height: int, row_bytes: int, fmt: vl.PixelFormat, matrix: vl.Gamut = vl.Gamut.Rec709
) -> Rgb:
    """Frame bytes (a captured frame's data, a packer's output) to signal values."""
    if fmt == vl.PixelFormat.YUV10:
        return vl.yuv10_to_rgb_float(data, width, height, matrix=matrix, row_bytes=row_bytes)
    if fmt == vl.PixelFormat.YUV8:
        return vl.yuv8_to_rgb_float(data, width, height, matrix=matrix, row_bytes=row_bytes)
    if fmt == vl.PixelFormat.RGB10:
        return vl.rgb10_to_float(data, width, height, row_bytes=row_bytes)
    if fmt == vl.PixelFormat.RGB12:
        return vl.rgb12_to_float(data, width, height, row_bytes=row_bytes)
    if fmt == vl.PixelFormat.BGRA:
        rows = np.frombuffer(data, np.uint8, count=row_bytes * height).reshape(height, row_bytes)
        return (rows[:, : width * 4].reshape(height, width, 4)[..., 2::-1] / np.float32(255)).astype(np.float32)
    raise ValueError(f"no decoder for pixel format {enum_name(fmt)}")


def decode_captured(frame: vl.CapturedFrame) -> Rgb:
    """A captured frame's signal values, decoded with the matrix of its colour space."""
    return decode_frame(frame.data, frame.width, frame.height, frame.row_bytes, frame.format, frame.colorspace)


@functools.lru_cache(maxsize=64)
def packed_line_bytes(fmt: vl.PixelFormat, width: int) -> int:
    """The bytes of one line as the format's packer writes it (and its unpacker reads it)."""
    return int(pack_frame(np.zeros((1, width, 3), np.float32), fmt, vl.Gamut.Rec709).size)


def code_planes(
    data: Any, width: int, height: int, fmt: vl.PixelFormat, row_bytes: int | None = None
) -> list[npt.NDArray[np.uint16]]:
    """The code values of a frame's three components, as planes. `row_bytes`,
    when given, is the distance of the frame's lines (a card's lines can be
    padded); otherwise the lines are as the format's packer writes them."""
    if row_bytes is not None and fmt != vl.PixelFormat.BGRA and height > 0:
        line = packed_line_bytes(fmt, width)
        if row_bytes != line:
            lines = np.frombuffer(data, np.uint8, count=row_bytes * height).reshape(height, row_bytes)
            data = np.ascontiguousarray(lines[:, :line]).reshape(-1)
    if fmt == vl.PixelFormat.YUV10:
        planes: Mapping[str, npt.NDArray[Any]] = vl.unpack_v210(data, width, height)
    elif fmt == vl.PixelFormat.YUV8:
        planes = vl.unpack_2vuy(data, width, height)
    elif fmt == vl.PixelFormat.RGB10:
        planes = vl.unpack_rgb10(data, width, height)
    elif fmt == vl.PixelFormat.RGB12:
        planes = vl.unpack_rgb12(data, width, height)
    elif fmt == vl.PixelFormat.BGRA:
        rows = np.frombuffer(data, np.uint8).reshape(height, -1)[:, : width * 4].reshape(height, width, 4)
        return [rows[..., c].astype(np.uint16) for c in (2, 1, 0)]
    else:
        raise ValueError(f"no unpacker for pixel format {enum_name(fmt)}")
    return [np.asarray(plane, dtype=np.uint16) for plane in planes.values()]


@dataclasses.dataclass(frozen=True)
class CodeLimits:
    """The codes of a format's samples: black, white (luma or RGB), the largest
    colour-difference code, and the codes SDI reserves (as ranges)."""

    bits: int
    black: int
    white: int
    chroma_white: int
    reserved: tuple[tuple[int, int], ...]

    @property
    def carried(self) -> tuple[int, int]:
        """The lowest and the highest code a picture sample may take on the link."""
        low = max((high + 1 for low, high in self.reserved if low == 0), default=0)
        high = min((low - 1 for low, high in self.reserved if low > 0), default=(1 << self.bits) - 1)
        return low, high

    def signal(self, code: int) -> float:
        """The signal value of a luma or RGB code."""
        return (code - self.black) / (self.white - self.black)


# Each format's codes as an SDI link carries them. SDI keeps the codes of its
# timing references (the words of SAV and EAV) out of every picture sample;
# a sample there fails a check, and the pictures the tools pack stay clear of it.
# - v210 and R10l: 10-bit words, narrow range (64 to 940; R10l as the cards
#   define it, with SMPTE levels); reserved 0-3 and 1020-1023, in headroom a
#   picture in range never reaches.
# - 2vuy: 8-bit samples carried as the top 8 bits of 10-bit words, narrow
#   range; 0x00 and 0xFF would become the reserved words, so 0 and 255 are.
# - R12L: full range, 0 to 4095, as the cards define it (and the module's
#   converters default to), carried as 12-bit words, whose timing
#   references reserve 0-15 and 4080-4095. So a full-range picture on SDI
#   has codes 16 to 4079, as BT.2100 has full range on SDI: its black (0) and
#   peak (4095) cannot cross a link, and carried_signal limits R12L to 16-4079.
#   (Narrow range, 256 to 3760, would be another format than R12L.)
# - BGRA: not carried as such: a card turns it into Y'CbCr words for the
#   link, so its own codes, 0 black and 255 white, reserve none.
CODE_LIMITS: dict[vl.PixelFormat, CodeLimits] = {
    vl.PixelFormat.YUV10: CodeLimits(10, 64, 940, 960, ((0, 3), (1020, 1023))),
    vl.PixelFormat.RGB10: CodeLimits(10, 64, 940, 940, ((0, 3), (1020, 1023))),
    vl.PixelFormat.YUV8: CodeLimits(8, 16, 235, 240, ((0, 0), (255, 255))),
    vl.PixelFormat.RGB12: CodeLimits(12, 0, 4095, 4095, ((0, 15), (4080, 4095))),
    vl.PixelFormat.BGRA: CodeLimits(8, 0, 255, 255, ()),
}


def code_limits(fmt: vl.PixelFormat) -> CodeLimits:
    """The code limits of a format as cards carry it; ValueError for a format without them."""
    try:
        return CODE_LIMITS[fmt]
    except KeyError:
        raise ValueError(f"no code limits for pixel format {enum_name(fmt)}") from None


def reserved_text(fmt: vl.PixelFormat) -> str:
    """The codes SDI reserves in a format, in words: "0-15 and 4080-4095"."""
    return " and ".join(f"{low}-{high}" if high > low else str(low) for low, high in code_limits(fmt).reserved)


@dataclasses.dataclass
class Excursions:
    """Counts of samples outside the nominal code range, over any number of frames."""

    samples: int = 0
    below_black: int = 0
    above_white: int = 0
    reserved: int = 0
    reserved_in: dict[vl.PixelFormat, int] = dataclasses.field(default_factory=dict)  # by format

    def add(self, planes: list[npt.NDArray[np.uint16]], fmt: vl.PixelFormat) -> None:
        limits = code_limits(fmt)
        chroma = fmt in (vl.PixelFormat.YUV10, vl.PixelFormat.YUV8)
        for index, plane in enumerate(planes):
            white = limits.chroma_white if chroma and index > 0 else limits.white
            self.samples += plane.size
            self.below_black += int(np.count_nonzero(plane < limits.black))
            self.above_white += int(np.count_nonzero(plane > white))
            for low, high in limits.reserved:
                reserved = int(np.count_nonzero((plane >= low) & (plane <= high)))
                self.reserved += reserved
                if reserved:
                    self.reserved_in[fmt] = self.reserved_in.get(fmt, 0) + reserved

    def fractions(self) -> dict[str, float]:
        """below_black, above_white and reserved as fractions of the samples."""
        total = max(self.samples, 1)
        return {
            "below_black": self.below_black / total,
            "above_white": self.above_white / total,
            "reserved": self.reserved / total,
        }


def metadata_of(frame: vl.CapturedFrame) -> dict[str, float | None]:
    """The frame's HDR metadata items by field name; None where its flag says absent."""
    items: dict[str, float | None] = {}
    for flag, fields in METADATA_ITEMS:
        present = bool(getattr(frame, flag))
        for field in fields:
            items[field] = float(getattr(frame, field)) if present else None
    return items


def metadata_of_custom(custom: vl.HdrMetadataCustom) -> dict[str, float | None]:
    """Metadata sent with set_hdr_metadata_custom, by the same names."""
    return {field: float(getattr(custom, field)) for field in METADATA_FIELDS}


def frame_sidecar(frame: vl.CapturedFrame, name: str) -> dict[str, Any]:
    """What a captured frame is and carries, as a grab's sidecar gives it (and
    its images keep it): the file `name`, mode, format, layout, colour space,
    EOTF, the metadata items, timecode, the card's frame number and arrival time."""
    return {
        "file": name,
        "mode": enum_name(frame.mode),
        "pixel_format": enum_name(frame.format),
        "fourcc": int(frame.format).to_bytes(4, "big").decode("latin-1"),
        "width": frame.width,
        "height": frame.height,
        "row_bytes": frame.row_bytes,
        "colorspace": enum_name(frame.colorspace),
        "eotf": enum_name(frame.eotf),
        "has_metadata": frame.has_metadata,
        "metadata": metadata_of(frame),
        "timecode": timecode_of(frame),
        "timecode_drop_frame": bool(frame.has_timecode and frame.timecode_is_drop_frame),
        "frame_number": frame.sequence,
        "arrival_ns": frame.arrival_ns,
    }


def timecode_of(frame: vl.CapturedFrame) -> str | None:
    """The frame's timecode as "HH:MM:SS:FF", or None without one."""
    if not frame.has_timecode:
        return None
    return (
        f"{frame.timecode_hours:02}:{frame.timecode_minutes:02}:{frame.timecode_seconds:02}:{frame.timecode_frames:02}"
    )
