"""Image files of signal values: reading, writing, fitting to a picture size.

Pixels are the normalised non-linear signal (0.0 black, 1.0 white), as the
card carries it: no transfer function is applied on reading or writing.

- PNG, 8 or 16 bits a sample (pypng): code / 255 or / 65535;
- TIFF, 8 or 16 bits or float (tifffile);
- OpenEXR, half or float (the OpenEXR bindings): the values themselves.

Grey and grey-with-alpha images read as RGB; alpha is dropped.

An image is read only when its header declares at most MAX_IMAGE_PIXELS
pixels and the memory to read it (about READ_BYTES_PER_PIXEL a pixel) is at
hand (vidlane_tools.memory); a larger one is refused from its header, before
its pixels are decoded.
"""

from __future__ import annotations

import contextlib
import errno
import io
import logging
import os
import pathlib
import tempfile
from collections.abc import Iterator
from typing import Any

import numpy as np
import numpy.typing as npt

from .arguments import picture_size, whole_number
from .memory import memory_at_hand

Rgb = npt.NDArray[np.float32]

SUFFIXES = {".png": "png", ".tif": "tiff", ".tiff": "tiff", ".exr": "exr"}
# The TIFF colour models refused, by the names people know them by.
TIFF_MODELS = {"SEPARATED": "CMYK", "PALETTE": "palette", "YCBCR": "Y'CbCr", "MINISWHITE": "inverted grey"}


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
            import png

            with open(path, "rb") as f:
                reader = png.Reader(file=f)
                reader.preamble()
                _check_declared_size(path, reader.width, reader.height)
                width, height, rows, info = reader.asDirect()
                dtype = np.uint16 if info["bitdepth"] > 8 else np.uint8
                pixels = np.vstack([np.asarray(row, dtype) for row in rows]).reshape(height, width, info["planes"])
            if info["bitdepth"] not in (8, 16):
                pixels = (pixels.astype(np.float32) / np.float32((1 << info["bitdepth"]) - 1)).astype(np.float32)
            return _to_rgb(pixels, path)
        if kind == "tiff":
            import tifffile

            with library_log("tifffile") as log, tifffile.TiffFile(path) as tiff:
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
            return _to_rgb(pixels, path)
        # On a damaged file the OpenEXR library also writes a line to the
        # error stream and its bindings a warning to sys.stdout (which would
        # corrupt a JSON report); the exception says the same.
        with stderr_lines() as log, contextlib.redirect_stdout(io.StringIO()):
            low, high = _openexr().File(str(path), header_only=True).header()["dataWindow"]
            _check_declared_size(path, int(high[0]) - int(low[0]) + 1, int(high[1]) - int(low[1]) + 1)
            with _openexr().File(str(path)) as exr:
                channels = exr.channels()
                if "RGB" in channels:
                    return _to_rgb(np.asarray(channels["RGB"].pixels), path)
                if "RGBA" in channels:
                    return _to_rgb(np.asarray(channels["RGBA"].pixels), path)
                if all(c in channels for c in "RGB"):
                    return _to_rgb(np.stack([np.asarray(channels[c].pixels) for c in "RGB"], axis=-1), path)
                if "Y" in channels:
                    return _to_rgb(np.asarray(channels["Y"].pixels), path)
                raise ImageError(f"{path}: no RGB or Y channels in the OpenEXR image")
    except ImageError:
        raise
    except Exception as error:  # the libraries raise their own kinds for damaged files
        reason = reason_of(error) if str(error) or not log else "; ".join(log)
        raise ImageError(f"{path}: cannot read the image ({reason})", reason) from None


def write_image(path: str | pathlib.Path, rgb: npt.NDArray[np.floating[Any]], bits: int | None = None) -> pathlib.Path:
    """Writes signal values (float RGB of any precision, clipped to 0..1 for
    integer files) to an image.

    The type follows the suffix: .png (8 bits, or `bits=16`), .tif/.tiff (16 bits,
    or `bits=8`, or `bits=32` for float), .exr (float, or `bits=16` for half).
    Returns the path; raises ImageError when it cannot be written (its
    `reason` the cause: a full disk, a file too large), MemoryError when the
    memory to encode it is short, TypeError for integer codes instead of
    signal values or a `bits` that is not a whole number.
    """
    path = pathlib.Path(path)
    kind = _kind(path)
    bits = None if bits is None else whole_number(bits, "bits")
    rgb = _signal_values(rgb, f"{path}: an image is written")
    if not _is_rgb(rgb) or rgb.size == 0:
        raise ImageError(f"{path}: an image is written from {RGB_SHAPE}, not {rgb.shape}")
    height, width = rgb.shape[:2]
    try:
        if kind == "png":
            import png

            depth = 8 if bits is None else bits
            if depth not in (8, 16):
                raise ImageError(f"{path}: PNG images hold 8 or 16 bits a sample, not {depth}")
            codes = _codes(rgb, depth, path)
            with open(path, "wb") as f:
                png.Writer(width, height, greyscale=False, bitdepth=depth).write(f, codes.reshape(height, width * 3))
        elif kind == "tiff":
            import tifffile

            depth = 16 if bits is None else bits
            if depth not in (8, 16, 32):
                raise ImageError(f"{path}: TIFF images here hold 8, 16 or 32 (float) bits a sample, not {depth}")
            data = rgb if depth == 32 else _codes(rgb, depth, path)
            tifffile.imwrite(path, data, photometric="rgb", compression="zlib")
        else:
            exr = _openexr()
            depth = 32 if bits is None else bits
            if depth not in (16, 32):
                raise ImageError(f"{path}: OpenEXR images here hold 16 (half) or 32 (float) bits a sample, not {depth}")
            if depth == 16:
                # Half's largest value is 65504; from 65520 up a finite sample
                # would round to infinity.
                over = int(np.count_nonzero(np.abs(rgb[np.isfinite(rgb)]) >= 65520.0))
                if over:
                    raise ImageError(f"{path}: {over} samples are beyond half floats' 65504: write float (bits=32)")
            pixels = rgb.astype(np.float16) if depth == 16 else rgb
            header = {"compression": exr.ZIP_COMPRESSION, "type": exr.scanlineimage}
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
