"""Image files of signal values, with what the signal is: reading, writing,
fitting to a picture size.

Pixels are the normalised non-linear signal (0.0 black, 1.0 white), as the
card carries it: no transfer function is applied on reading or writing,
except for an OpenEXR image of display light (below).

- PNG, 8 or 16 bits a sample (pypng): code / 255 or / 65535;
- TIFF, 8 or 16 bits or float (tifffile);
- OpenEXR, half or float (the OpenEXR bindings): the values themselves.

Grey and grey-with-alpha images read as RGB; alpha is dropped.

What the signal is and carries (ImageMetadata: transfer function, colour
space, the twelve HDR metadata items, timecode) is written with the pixels
where given, as each kind of file keeps it, and read back:

- PNG: the cICP chunk (ITU-T H.273 colour primaries, transfer
  characteristics, matrix 0 for RGB, full range), and mDCv (mastering
  display) and cLLi (content light levels) where the metadata has them,
  as the third edition of the PNG standard lays them out; a PNG whose
  cICP says narrow range reads with its black and white codes at 0 and 1;
- TIFF: the metadata as JSON (a grab's sidecar) in the ImageDescription tag;
- OpenEXR: the standard chromaticities (the colour space's primaries and
  D65) and timeCode attributes, and the JSON in the string attribute
  `vidlane`. With `linear`, the pixels are each component's display light
  in cd/m² on the reference display of the transfer function
  (transfer.display_light; whiteLuminance 1.0), as compositing programs
  expect, and read back as signal values.

An image is read only when its header declares at most MAX_IMAGE_PIXELS
pixels and the memory to read it (about READ_BYTES_PER_PIXEL a pixel) is at
hand (vidlane_tools.memory); a larger one is refused from its header, before
its pixels are decoded.
"""

from __future__ import annotations

import contextlib
import dataclasses
import errno
import io
import json
import logging
import math
import os
import pathlib
import re
import struct
import tempfile
from collections.abc import Iterator, Mapping
from typing import Any

import numpy as np
import numpy.typing as npt

from . import transfer as tf
from .arguments import picture_size, whole_number
from .frames import METADATA_FIELDS
from .memory import memory_at_hand

Rgb = npt.NDArray[np.float32]

SUFFIXES = {".png": "png", ".tif": "tiff", ".tiff": "tiff", ".exr": "exr"}
# The TIFF colour models refused, by the names people know them by.
TIFF_MODELS = {"SEPARATED": "CMYK", "PALETTE": "palette", "YCBCR": "Y'CbCr", "MINISWHITE": "inverted grey"}

# ITU-T H.273 code points of the colour spaces (ColourPrimaries) and transfer
# functions (TransferCharacteristics) as cICP carries them: the first of each
# list is written, all are read. BT.601 is written as its 525-line primaries
# (SMPTE 170M); the 625-line ones read as Rec601 too. SDR is BT.709's (1) and
# the same curve under BT.601's and BT.2020's numbers.
CICP_PRIMARIES: dict[str, tuple[int, ...]] = {"Rec709": (1,), "Rec601": (6, 5), "Rec2020": (9,)}
CICP_TRANSFER: dict[tf.Transfer, tuple[int, ...]] = {"sdr": (1, 6, 14, 15), "pq": (16,), "hlg": (18,)}
CICP_RGB = 0  # MatrixCoefficients of RGB (identity), the only one PNG allows
# mDCv chromaticities in units of 0.00002 (16 bits) and luminances in units of
# 0.0001 cd/m² (32 bits); cLLi light levels in units of 0.0001 cd/m² (32 bits).
CHROMATICITY_UNIT = 0.00002
LUMINANCE_UNIT = 0.0001
# The mDCv items in the chunk's order: red, green and blue primaries, white point, then luminances.
MASTERING_ITEMS = METADATA_FIELDS[:10]
LIGHT_LEVEL_ITEMS = METADATA_FIELDS[10:]
EXR_ATTRIBUTE = "vidlane"  # the OpenEXR string attribute holding the JSON
DISPLAY_LIGHT = "display_light_cd_m2"  # the JSON's "values" of an OpenEXR image of display light
TIMECODE = re.compile(r"(\d\d):(\d\d):(\d\d)[:;](\d\d)")


def _no_items() -> dict[str, float | None]:
    return dict.fromkeys(METADATA_FIELDS)


@dataclasses.dataclass(frozen=True)
class ImageMetadata:
    """What an image's signal is and carried, as image files keep it.

    `transfer` ("pq", "hlg", "sdr") and `colorspace` (the Gamut name of its
    primaries and matrix: "Rec601", "Rec709", "Rec2020"), None where the file
    does not say; `metadata`, the twelve HDR metadata items by their
    CapturedFrame names, None where absent; `timecode` ("HH:MM:SS:FF") and
    `timecode_drop_frame`; `description`, everything else of the JSON written
    with it (a grab's sidecar: mode, pixel format, frame number, ...)."""

    transfer: tf.Transfer | None = None
    colorspace: str | None = None
    metadata: Mapping[str, float | None] = dataclasses.field(default_factory=_no_items)
    timecode: str | None = None
    timecode_drop_frame: bool = False
    description: Mapping[str, Any] = dataclasses.field(default_factory=dict)

    @classmethod
    def from_sidecar(cls, sidecar: Mapping[str, Any]) -> ImageMetadata:
        """The metadata of a grab's sidecar (its JSON as a dict). What is missing
        or not of its kind (a file's JSON is anyone's) counts as not said."""
        eotf = sidecar.get("eotf")
        transfer = next((name for name in tf.TRANSFERS if isinstance(eotf, str) and eotf == name.upper()), None)
        colorspace = sidecar.get("colorspace")
        items = sidecar.get("metadata")
        items = items if isinstance(items, Mapping) else {}
        timecode = sidecar.get("timecode")
        return cls(
            transfer=transfer,
            colorspace=colorspace if colorspace in tf.LUMA else None,
            metadata={field: _item(items.get(field)) for field in METADATA_FIELDS},
            timecode=timecode if isinstance(timecode, str) and TIMECODE.fullmatch(timecode) else None,
            timecode_drop_frame=sidecar.get("timecode_drop_frame") is True,
            description=dict(sidecar),
        )

    def sidecar(self) -> dict[str, Any]:
        """The JSON written with the pixels: the description with this metadata's values."""
        return {
            **self.description,
            "colorspace": self.colorspace,
            "eotf": None if self.transfer is None else self.transfer.upper(),
            "metadata": {field: self.metadata.get(field) for field in METADATA_FIELDS},
            "timecode": self.timecode,
            "timecode_drop_frame": self.timecode_drop_frame,
        }


def _item(value: object) -> float | None:
    """A metadata item read from a file: a finite number from 0, or absent."""
    if isinstance(value, bool) or not isinstance(value, int | float) or not math.isfinite(value) or value < 0:
        return None
    return float(value)


# The largest picture read: 8192 × 8192, several times any picture a card
# carries (8K DCI is 8192 × 4320), and what reading it takes at most.
MAX_IMAGE_PIXELS = 8192 * 8192
# Memory reading takes per pixel, at most: the decoded samples (up to four of
# 32 bits), their conversion and the float RGB result.
READ_BYTES_PER_PIXEL = 48


class ImageError(ValueError):
    """An image that cannot be read or written, with what to do about it;
    `reason` is the cause alone (a failed write's: "No space left on device")."""

    def __init__(self, message: str, reason: str | None = None) -> None:
        super().__init__(message)
        self.reason = reason


def reason_of(error: BaseException) -> str:
    """A failure's cause in words, never empty."""
    if isinstance(error, MemoryError):
        return f"not enough memory ({error})" if str(error) else "not enough memory"
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(error) or type(error).__name__


@contextlib.contextmanager
def library_log(name: str) -> Iterator[list[str]]:
    """Takes what the library logging as `name` (tifffile) logs inside the
    block into the yielded list instead of the terminal."""
    lines: list[str] = []

    class Keep(logging.Handler):
        def emit(self, record: logging.LogRecord) -> None:
            lines.append(record.getMessage())

    logger = logging.getLogger(name)
    handler, propagate = Keep(), logger.propagate
    logger.addHandler(handler)
    logger.propagate = False
    try:
        yield lines
    finally:
        logger.removeHandler(handler)
        logger.propagate = propagate


def _check_declared_size(path: pathlib.Path, width: int, height: int) -> None:
    """Refuses an image whose header declares more pixels than MAX_IMAGE_PIXELS,
    or than the memory at hand can read."""
    pixels = width * height
    if pixels > MAX_IMAGE_PIXELS:
        raise ImageError(
            f"{path}: declares {width}x{height} pixels, more than the {MAX_IMAGE_PIXELS:,} (8192x8192) an image "
            "may have here; give a smaller image"
        )
    need, have = pixels * READ_BYTES_PER_PIXEL, memory_at_hand()
    if need > have:
        raise ImageError(
            f"{path}: its {width}x{height} pixels need about {need / 2**20:,.0f} MiB to read, and "
            f"{have / 2**20:,.0f} MiB are at hand; give a smaller image, or free memory"
        )


@contextlib.contextmanager
def stderr_lines() -> Iterator[list[str]]:
    """Catches what native code writes to the standard error stream (file
    descriptor 2) inside the block; its lines are in the yielded list afterwards."""
    lines: list[str] = []
    with tempfile.TemporaryFile() as sink:
        saved = os.dup(2)
        os.dup2(sink.fileno(), 2)
        try:
            yield lines
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            sink.seek(0)
            lines.extend(line for line in sink.read().decode(errors="replace").splitlines() if line)


def _kind(path: pathlib.Path) -> str:
    try:
        return SUFFIXES[path.suffix.lower()]
    except KeyError:
        raise ImageError(f"{path}: unknown image type {path.suffix!r}; use .png, .tif, .tiff or .exr") from None


def _openexr() -> Any:
    try:
        import OpenEXR
    except ImportError:  # pragma: no cover - the package depends on it
        raise ImageError("OpenEXR images need the OpenEXR package: pip install OpenEXR") from None
    return OpenEXR


def _to_rgb(pixels: npt.NDArray[Any], path: pathlib.Path) -> Rgb:
    if pixels.dtype.kind not in "uf":  # signed, complex, 1-bit
        raise ImageError(f"{path}: samples of type {pixels.dtype}; give unsigned integer or float samples")
    if pixels.ndim == 2:
        pixels = pixels[..., None]
    if pixels.ndim != 3 or pixels.shape[2] not in (1, 2, 3, 4):
        raise ImageError(f"{path}: not an RGB or grey image (shape {pixels.shape})")
    if pixels.shape[0] == 0 or pixels.shape[1] == 0:
        raise ImageError(f"{path}: the image has no pixels ({pixels.shape[1]}x{pixels.shape[0]})")
    channels = pixels.shape[2]
    if channels in (1, 2):
        pixels = np.repeat(pixels[..., :1], 3, axis=2)
    pixels = pixels[..., :3]
    if np.issubdtype(pixels.dtype, np.integer):
        return (pixels.astype(np.float32) / np.float32(np.iinfo(pixels.dtype).max)).astype(np.float32)
    rgb = np.ascontiguousarray(pixels, dtype=np.float32)
    _refuse_non_finite(rgb, path, "give an image of finite signal values")
    return rgb


RGB_SHAPE = "a height × width × 3 array of RGB"


def _signal_values(rgb: Any, what: str) -> Rgb:
    """Float signal values as float32; TypeError for integer codes (which
    would be taken as values far above white), booleans, complex numbers and
    objects."""
    array = np.asarray(rgb)
    if array.dtype.kind != "f":
        raise TypeError(
            f"{what} from float signal values 0 to 1, not {array.dtype}: divide integer codes by their largest value"
        )
    return np.asarray(array, dtype=np.float32)


def _is_rgb(rgb: npt.NDArray[Any]) -> bool:
    return rgb.ndim == 3 and rgb.shape[2] == 3


def _refuse_non_finite(rgb: Rgb, path: pathlib.Path, fix: str) -> None:
    bad = rgb.size - int(np.count_nonzero(np.isfinite(rgb)))
    if bad:
        raise ImageError(f"{path}: {bad} samples are not numbers (NaN) or infinite: {fix}")


def read_image(path: str | pathlib.Path) -> Rgb:
    """An image file's pixels as float RGB (height, width, 3) signal values.

    Raises ImageError (a ValueError) for a file that is missing, unreadable,
    of an unknown type, in another colour model than RGB or grey (a CMYK or
    palette TIFF), without pixels, with samples that are neither unsigned
    integers nor floats, or with samples that are not finite numbers (NaN,
    infinity: float TIFF and OpenEXR can hold them).
    """
    return read_image_with_metadata(path)[0]


def read_image_with_metadata(path: str | pathlib.Path) -> tuple[Rgb, ImageMetadata]:
    """read_image's pixels, and what the file says of their signal (an
    ImageMetadata with nothing said for a file that says nothing). An
    OpenEXR image of display light reads as signal values. Raises as read_image."""
    if path == "":  # pathlib would take it for the current folder
        raise ImageError("an empty file name: give an image file")
    path = pathlib.Path(path)
    if path.is_dir():
        raise ImageError(f"{path}: a directory, not an image file")
    kind = _kind(path)
    if not path.is_file():
        raise ImageError(f"{path}: no such image file")
    log: list[str] = []  # what a library says besides its exception
    try:
        if kind == "png":
            return _read_png(path)
        if kind == "tiff":
            with library_log("tifffile") as log:
                return _read_tiff(path)
        # On a damaged file the OpenEXR library also writes a line to the
        # error stream and its bindings a warning to sys.stdout (which would
        # corrupt a JSON report); the exception says the same.
        with stderr_lines() as log, contextlib.redirect_stdout(io.StringIO()):
            return _read_exr(path)
    except ImageError:
        raise
    except Exception as error:  # the libraries raise their own kinds for damaged files
        reason = reason_of(error) if str(error) or not log else "; ".join(log)
        raise ImageError(f"{path}: cannot read the image ({reason})", reason) from None


def _read_png(path: pathlib.Path) -> tuple[Rgb, ImageMetadata]:
    import png

    with open(path, "rb") as f:
        chunks = _png_chunks_before_pixels(png.Reader(file=f))
        f.seek(0)
        reader = png.Reader(file=f)
        reader.preamble()
        _check_declared_size(path, reader.width, reader.height)
        width, height, rows, info = reader.asDirect()
        dtype = np.uint16 if info["bitdepth"] > 8 else np.uint8
        pixels = np.vstack([np.asarray(row, dtype) for row in rows]).reshape(height, width, info["planes"])
    metadata, narrow = _png_metadata(chunks)
    if narrow and info["bitdepth"] in (8, 16):
        # H.273's narrow range: black at 16 and white at 235, scaled to the depth
        shift = info["bitdepth"] - 8
        black, white = 16 << shift, 235 << shift
        rgb = _to_rgb(pixels, path) * np.float32((1 << info["bitdepth"]) - 1)
        return ((rgb - np.float32(black)) / np.float32(white - black)).astype(np.float32), metadata
    if info["bitdepth"] not in (8, 16):
        pixels = (pixels.astype(np.float32) / np.float32((1 << info["bitdepth"]) - 1)).astype(np.float32)
    return _to_rgb(pixels, path), metadata


def _png_chunks_before_pixels(reader: Any) -> dict[bytes, bytes]:
    """The first cICP, mDCv and cLLi chunks of a PNG, which come before its pixels."""
    found: dict[bytes, bytes] = {}
    while True:
        kind, data = reader.chunk()
        if kind in (b"IDAT", b"IEND"):
            return found
        if kind in (b"cICP", b"mDCv", b"cLLi"):
            found.setdefault(kind, data)


def _png_metadata(chunks: Mapping[bytes, bytes]) -> tuple[ImageMetadata, bool]:
    """What a PNG's chunks say, and whether its cICP says narrow range. A chunk
    of the wrong length or a code point not known here says nothing."""
    transfer: tf.Transfer | None = None
    colorspace = None
    narrow = False
    cicp = chunks.get(b"cICP", b"")
    if len(cicp) == 4:
        primaries, characteristics, _, full_range = cicp
        transfer = next((name for name, codes in CICP_TRANSFER.items() if characteristics in codes), None)
        colorspace = next((name for name, codes in CICP_PRIMARIES.items() if primaries in codes), None)
        narrow = full_range == 0
    items = _no_items()
    mastering = chunks.get(b"mDCv", b"")
    if len(mastering) == 24:
        values = struct.unpack(">8H2I", mastering)
        for field, code in zip(MASTERING_ITEMS, values):
            items[field] = _from_units(code, CHROMATICITY_UNIT if field in MASTERING_ITEMS[:8] else LUMINANCE_UNIT)
    levels = chunks.get(b"cLLi", b"")
    if len(levels) == 8:
        for field, code in zip(LIGHT_LEVEL_ITEMS, struct.unpack(">2I", levels)):
            items[field] = _from_units(code, LUMINANCE_UNIT)
    return ImageMetadata(transfer, colorspace, items), narrow


def _from_units(code: int, unit: float) -> float:
    """A chunk's whole number of units as the value, to the unit's decimals."""
    return round(code * unit, round(-math.log10(unit)))


def _units(value: float | None, unit: float, bits: int) -> int | None:
    """A value in whole units of a chunk's field, or None where the field cannot hold it."""
    if value is None or not math.isfinite(value):
        return None
    code = round(value / unit)
    return code if 0 <= code < 1 << bits else None


def _png_chunks(metadata: ImageMetadata) -> list[tuple[bytes, bytes]]:
    """The cICP, mDCv and cLLi chunks of the metadata: cICP with the transfer
    function and colour space known, mDCv with every mastering display item
    present, cLLi with MaxCLL or MaxFALL (an absent one as 0, unknown), each
    where its fields can hold the values."""
    chunks = []
    if metadata.transfer in CICP_TRANSFER and metadata.colorspace in CICP_PRIMARIES:
        codes = (CICP_PRIMARIES[metadata.colorspace][0], CICP_TRANSFER[metadata.transfer][0], CICP_RGB, 1)
        chunks.append((b"cICP", bytes(codes)))
    items = metadata.metadata
    mastering = [
        _units(items.get(field), CHROMATICITY_UNIT, 16) if index < 8 else _units(items.get(field), LUMINANCE_UNIT, 32)
        for index, field in enumerate(MASTERING_ITEMS)
    ]
    if all(code is not None for code in mastering):
        chunks.append((b"mDCv", struct.pack(">8H2I", *mastering)))
    if any(items.get(field) is not None for field in LIGHT_LEVEL_ITEMS):
        levels = [_units(items.get(field) or 0.0, LUMINANCE_UNIT, 32) for field in LIGHT_LEVEL_ITEMS]
        if all(code is not None for code in levels):
            chunks.append((b"cLLi", struct.pack(">2I", *levels)))
    return chunks


def _read_tiff(path: pathlib.Path) -> tuple[Rgb, ImageMetadata]:
    import tifffile

    with tifffile.TiffFile(path) as tiff:
        page = tiff.pages.first
        _check_declared_size(path, int(page.imagewidth), int(page.imagelength))
        # Other colour models (CMYK, palette, Y'CbCr, inverted grey)
        # would read as numbers that are not R'G'B' signals.
        if page.photometric not in (tifffile.PHOTOMETRIC.RGB, tifffile.PHOTOMETRIC.MINISBLACK):
            name = tifffile.PHOTOMETRIC(page.photometric).name
            model = TIFF_MODELS.get(name, name)
            raise ImageError(f"{path}: a {model} TIFF; give an RGB or grey image")
        pixels = np.asarray(page.asarray())
        if page.planarconfig == tifffile.PLANARCONFIG.SEPARATE and page.samplesperpixel > 1:
            pixels = np.moveaxis(pixels, 0, -1)  # planes first: samples last, as the others
        description = _json_object(page.description)
    return _to_rgb(pixels, path), ImageMetadata() if description is None else ImageMetadata.from_sidecar(description)


def _json_object(text: object) -> dict[str, Any] | None:
    """A JSON object from a file's text, or None for anything else."""
    if not isinstance(text, str):
        return None
    try:
        value = json.loads(text)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def _read_exr(path: pathlib.Path) -> tuple[Rgb, ImageMetadata]:
    low, high = _openexr().File(str(path), header_only=True).header()["dataWindow"]
    _check_declared_size(path, int(high[0]) - int(low[0]) + 1, int(high[1]) - int(low[1]) + 1)
    with _openexr().File(str(path)) as exr:
        channels = exr.channels()
        if "RGB" in channels:
            rgb = _to_rgb(np.asarray(channels["RGB"].pixels), path)
        elif "RGBA" in channels:
            rgb = _to_rgb(np.asarray(channels["RGBA"].pixels), path)
        elif all(c in channels for c in "RGB"):
            rgb = _to_rgb(np.stack([np.asarray(channels[c].pixels) for c in "RGB"], axis=-1), path)
        elif "Y" in channels:
            rgb = _to_rgb(np.asarray(channels["Y"].pixels), path)
        else:
            raise ImageError(f"{path}: no RGB or Y channels in the OpenEXR image")
        # read while the file is open: closing it empties the header
        header = exr.header()
        description = _json_object(header.get(EXR_ATTRIBUTE))
        if description is None:
            return rgb, _exr_metadata(header)
    metadata = ImageMetadata.from_sidecar(description)
    if description.get("values") == DISPLAY_LIGHT and metadata.transfer is not None:
        signal = tf.signal_of_display_light(rgb, metadata.transfer, metadata.colorspace or "Rec2020")
        rgb = signal.astype(np.float32)
    return rgb, metadata


def _exr_metadata(header: Mapping[str, Any]) -> ImageMetadata:
    """The colour space and timecode of an OpenEXR image's standard attributes."""
    from .report import D65, PRIMARIES

    colorspace = None
    chromaticities = header.get("chromaticities")
    if isinstance(chromaticities, tuple) and len(chromaticities) == 8:
        for name, primaries in EXR_PRIMARIES.items():
            expected = [value for xy in (*PRIMARIES[primaries], D65) for value in xy]
            if np.allclose(chromaticities, expected, atol=1e-4):
                colorspace = name
    timecode = None
    drop = False
    code = header.get("timeCode")
    if code is not None and hasattr(code, "hours"):
        timecode = f"{code.hours:02}:{code.minutes:02}:{code.seconds:02}:{code.frame:02}"
        drop = bool(code.dropFrame)
    return ImageMetadata(colorspace=colorspace, timecode=timecode, timecode_drop_frame=drop)


# The colour spaces OpenEXR's chromaticities name: the primaries (by their
# names in report.PRIMARIES) with a D65 white.
EXR_PRIMARIES = {"Rec709": "rec709", "Rec2020": "rec2020"}


def _exr_header(exr: Any, metadata: ImageMetadata, linear: bool) -> dict[str, Any]:
    """The attributes of an OpenEXR image of the metadata."""
    from .modes import frames_per_second
    from .report import D65, PRIMARIES

    header: dict[str, Any] = {}
    if metadata.colorspace in EXR_PRIMARIES:
        primaries = PRIMARIES[EXR_PRIMARIES[metadata.colorspace]]
        header["chromaticities"] = tuple(float(value) for xy in (*primaries, D65) for value in xy)
    match = TIMECODE.fullmatch(metadata.timecode or "")
    if match:
        hours, minutes, seconds, frames = map(int, match.groups())
        # Above 30 frames a second SMPTE ST 12-1 counts frame pairs, the field
        # phase flag marking the second frame of a pair.
        rate = frames_per_second(metadata.description.get("mode"))
        pairs = frames >= 30 or (rate is not None and rate > 30)
        code = exr.TimeCode()
        try:
            code.hours, code.minutes, code.seconds = hours, minutes, seconds
            code.frame = frames // 2 if pairs else frames
            code.fieldPhase = pairs and frames % 2 == 1
            code.dropFrame = metadata.timecode_drop_frame
        except RuntimeError:  # beyond what the attribute holds: the JSON keeps it
            code = None
        if code is not None:
            header["timeCode"] = code
    if linear:
        header["whiteLuminance"] = 1.0  # (1, 1, 1) is 1 cd/m²
    header[EXR_ATTRIBUTE] = json.dumps({**metadata.sidecar(), "values": DISPLAY_LIGHT if linear else "signal"})
    return header


def write_image(
    path: str | pathlib.Path,
    rgb: npt.NDArray[np.floating[Any]],
    bits: int | None = None,
    metadata: ImageMetadata | None = None,
    linear: bool = False,
) -> pathlib.Path:
    """Writes signal values (float RGB of any precision, clipped to 0..1 for
    integer files) to an image, with `metadata` as the kind of file keeps it
    (see the module's docstring).

    The type follows the suffix: .png (8 bits, or `bits=16`), .tif/.tiff (16 bits,
    or `bits=8`, or `bits=32` for float), .exr (float, or `bits=16` for half).
    `linear` writes an OpenEXR image of each component's display light in
    cd/m² instead, by the metadata's transfer function and colour space.
    Returns the path; raises ImageError when it cannot be written (its
    `reason` the cause: a full disk, a file too large; `linear` for another
    type or without a transfer function), MemoryError when the memory to
    encode it is short, TypeError for integer codes instead of signal values,
    a `bits` that is not a whole number or `metadata` that is not an
    ImageMetadata.
    """
    path = pathlib.Path(path)
    kind = _kind(path)
    bits = None if bits is None else whole_number(bits, "bits")
    if metadata is not None and not isinstance(metadata, ImageMetadata):
        raise TypeError(f"metadata is an ImageMetadata, not {type(metadata).__name__}")
    rgb = _signal_values(rgb, f"{path}: an image is written")
    if not _is_rgb(rgb) or rgb.size == 0:
        raise ImageError(f"{path}: an image is written from {RGB_SHAPE}, not {rgb.shape}")
    if linear and kind != "exr":
        raise ImageError(f"{path}: display light is written to OpenEXR images (.exr), not {kind.upper()}")
    if linear and (metadata is None or metadata.transfer is None):
        raise ImageError(f"{path}: display light needs the picture's transfer function (pq, hlg or sdr)")
    height, width = rgb.shape[:2]
    try:
        if kind == "png":
            import png

            depth = 8 if bits is None else bits
            if depth not in (8, 16):
                raise ImageError(f"{path}: PNG images hold 8 or 16 bits a sample, not {depth}")
            codes = _codes(rgb, depth, path)
            with open(path, "wb") as f:
                writer = png.Writer(width, height, greyscale=False, bitdepth=depth)
                chunks = [] if metadata is None else _png_chunks(metadata)
                if not chunks:
                    writer.write(f, codes.reshape(height, width * 3))
                else:  # after IHDR, before the pixels
                    written = io.BytesIO()
                    writer.write(written, codes.reshape(height, width * 3))
                    reader = png.Reader(bytes=written.getvalue())
                    header = reader.chunk()
                    png.write_chunks(f, [header, *chunks, *reader.chunks()])
        elif kind == "tiff":
            import tifffile

            depth = 16 if bits is None else bits
            if depth not in (8, 16, 32):
                raise ImageError(f"{path}: TIFF images here hold 8, 16 or 32 (float) bits a sample, not {depth}")
            data = rgb if depth == 32 else _codes(rgb, depth, path)
            if metadata is None:
                tifffile.imwrite(path, data, photometric="rgb", compression="zlib")
            else:
                description = json.dumps(metadata.sidecar())  # ASCII, as the tag holds it
                tifffile.imwrite(
                    path, data, photometric="rgb", compression="zlib", description=description, metadata=None
                )
        else:
            exr = _openexr()
            depth = 32 if bits is None else bits
            if depth not in (16, 32):
                raise ImageError(f"{path}: OpenEXR images here hold 16 (half) or 32 (float) bits a sample, not {depth}")
            if linear:
                assert metadata is not None and metadata.transfer is not None
                light = tf.display_light(rgb, metadata.transfer, metadata.colorspace or "Rec2020")
                rgb = light.astype(np.float32)
            if depth == 16:
                # Half's largest value is 65504; from 65520 up a finite sample
                # would round to infinity.
                over = int(np.count_nonzero(np.abs(rgb[np.isfinite(rgb)]) >= 65520.0))
                if over:
                    raise ImageError(f"{path}: {over} samples are beyond half floats' 65504: write float (bits=32)")
            pixels = rgb.astype(np.float16) if depth == 16 else rgb
            header = {"compression": exr.ZIP_COMPRESSION, "type": exr.scanlineimage}
            if metadata is not None:
                header |= _exr_header(exr, metadata, linear)
            with exr.File(header, {"RGB": np.ascontiguousarray(pixels)}) as f:
                f.write(str(path))
    except (ImageError, MemoryError):
        raise
    except Exception as error:  # OSError, and the libraries' own kinds (OpenEXR's RuntimeError for a full disk)
        reason = _system_cause(error) or reason_of(error)
        raise ImageError(f"{path}: cannot write the image ({reason})", reason) from None
    return path


def _system_cause(error: Exception) -> str | None:
    """The system's error a library's message ends with ("... No space left on
    device."), alone; None when it ends with none."""
    text = str(error).rstrip(". ")
    causes = (os.strerror(number) for number in sorted(errno.errorcode))
    return next((cause for cause in causes if text.endswith(cause)), None)


def _codes(rgb: Rgb, bits: int, path: pathlib.Path) -> npt.NDArray[Any]:
    _refuse_non_finite(rgb, path, "integer images cannot hold them")
    top = (1 << bits) - 1
    dtype = np.uint8 if bits == 8 else np.uint16
    return np.rint(np.clip(rgb, 0.0, 1.0) * top).astype(dtype)


def fit_image(rgb: Rgb, width: int, height: int) -> Rgb:
    """The image scaled to fit a picture of width × height, keeping its shape,
    centred on black (nearest pixel: every value is one of the image's).

    Raises ValueError when the image is not RGB or it or the picture has no
    pixels, TypeError for a size that is not whole numbers or samples that
    are not float signal values."""
    width, height = picture_size(width, height)
    rgb = _signal_values(rgb, "an image is fitted")
    if not _is_rgb(rgb):
        raise ValueError(f"an image is fitted from {RGB_SHAPE}, not {rgb.shape}")
    h, w = rgb.shape[:2]
    if min(w, h, width, height) < 1:
        raise ValueError(f"cannot fit a {w}x{h} image to {width}x{height}: both need at least one pixel")
    if (w, h) == (width, height):
        return np.ascontiguousarray(rgb, dtype=np.float32)
    scale = min(width / w, height / h)
    fw, fh = max(1, round(w * scale)), max(1, round(h * scale))
    rows = np.minimum((np.arange(fh) + 0.5) * h / fh, h - 1).astype(np.intp)
    cols = np.minimum((np.arange(fw) + 0.5) * w / fw, w - 1).astype(np.intp)
    out = np.zeros((height, width, 3), np.float32)
    top, left = (height - fh) // 2, (width - fw) // 2
    out[top : top + fh, left : left + fw] = rgb[rows][:, cols]
    return out
