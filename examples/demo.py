"""Plays an HDR test pattern out of a DeckLink device and captures it back.

The pattern (colour bars over a grey ramp, Rec.2020 primaries, PQ signal
values) is packed to 10-bit YUV (v210), shown on the device's output with HDR
static metadata, captured from the device's input with format detection, and
decoded again. On the virtual card the output is looped back to the input, so
this runs anywhere: the report shows what the card detected, every HDR
metadata item that arrived, the timecode, the largest round-trip error and
the time each step took. With Pillow installed, the pattern sent and the frame
captured are written as PNG images.

    python examples/demo.py [--device N] [--out DIR]
"""

from __future__ import annotations

import argparse
import pathlib
import sys
import time
from collections.abc import Callable
from typing import ParamSpec, SupportsInt, TypeVar

import numpy as np
import numpy.typing as npt
import vidlane as vl

MODE = vl.DisplayMode.HD1080p50
FORMAT = vl.PixelFormat.YUV10
MATRIX = vl.Matrix.Rec2020

# PQ signal levels: the bars at HDR reference white (203 cd/m², ITU-R BT.2408).
REFERENCE_WHITE = 0.58
BARS = [  # white, yellow, cyan, green, magenta, red, blue, black
    (1, 1, 1),
    (1, 1, 0),
    (0, 1, 1),
    (0, 1, 0),
    (1, 0, 1),
    (1, 0, 0),
    (0, 0, 1),
    (0, 0, 0),
]

# What set_hdr_metadata(Rec2020, PQ) sends, item by item: (label, flag, fields, values).
METADATA = [
    (
        "display primaries",
        "has_display_primaries",
        [
            "display_primaries_red_x",
            "display_primaries_red_y",
            "display_primaries_green_x",
            "display_primaries_green_y",
            "display_primaries_blue_x",
            "display_primaries_blue_y",
        ],
        [0.708, 0.292, 0.17, 0.797, 0.131, 0.046],
    ),
    ("white point", "has_white_point", ["white_point_x", "white_point_y"], [0.3127, 0.329]),
    (
        "mastering luminance",
        "has_mastering_luminance",
        ["max_display_mastering_luminance", "min_display_mastering_luminance"],
        [1000.0, 0.0001],
    ),
    ("max content light level", "has_max_cll", ["max_content_light_level"], [1000.0]),
    ("max frame-average light level", "has_max_fall", ["max_frame_average_light_level"], [50.0]),
]


def test_pattern(width: int, height: int) -> npt.NDArray[np.float32]:
    """Float RGB (height, width, 3): eight bars over a grey ramp from 0 to 1."""
    rgb = np.zeros((height, width, 3), np.float32)
    bars_end = height * 2 // 3
    edges = np.linspace(0, width, len(BARS) + 1).astype(int)
    for colour, left, right in zip(BARS, edges[:-1], edges[1:]):
        rgb[:bars_end, left:right] = np.array(colour, np.float32) * REFERENCE_WHITE
    rgb[bars_end:] = np.linspace(0.0, 1.0, width, dtype=np.float32)[None, :, None]
    return rgb


def fourcc(value: SupportsInt) -> str:
    """The four-character code of an SDK value ('v210')."""
    return int(value).to_bytes(4, "big").decode("latin-1")


def named(value: vl.DisplayMode | vl.PixelFormat | vl.Gamut | vl.Eotf) -> str:
    """An enumeration value by name, or its four-character code when it has none."""
    return value.name if value.name != "???" else repr(fourcc(value))


Args = ParamSpec("Args")
Result = TypeVar("Result")


class Steps:
    """Runs named steps, keeping the time each took."""

    def __init__(self) -> None:
        self.times: list[tuple[str, float]] = []

    def __call__(self, name: str, action: Callable[Args, Result], *args: Args.args, **kwargs: Args.kwargs) -> Result:
        start = time.perf_counter()
        result = action(*args, **kwargs)
        self.times.append((name, time.perf_counter() - start))
        return result


class DemoError(Exception):
    pass


def require(ok: bool, what: str) -> None:
    if not ok:
        raise DemoError(what)


def write_png(rgb: npt.NDArray[np.float32], path: pathlib.Path) -> None:
    """Float RGB signal values as an 8-bit PNG."""
    from PIL import Image

    pixels = np.rint(np.clip(rgb, 0.0, 1.0) * 255.0).astype(np.uint8)
    Image.fromarray(pixels, "RGB").save(path)


def round_trip(
    device: int, step: Steps
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8], vl.CapturedFrame, vl.VideoSettings]:
    """Plays the pattern out and captures it back; the pattern, the bytes sent and the frame captured."""
    output = vl.DeckLinkOutput()
    require(output.initialize(device), f"could not open device {device} for output")
    settings = output.get_video_settings(MODE)
    settings.format, settings.colorimetry, settings.eotf = FORMAT, vl.Gamut.Rec2020, vl.Eotf.PQ
    width, height = settings.width, settings.height

    pattern = step("build the pattern", test_pattern, width, height)
    sent = step("pack to v210", vl.rgb_float_to_yuv10, pattern, width, height, matrix=MATRIX)
    require(step("set up the output", output.setup_output, settings), "could not set up the output")
    output.set_hdr_metadata(vl.Gamut.Rec2020, vl.Eotf.PQ)
    require(output.set_frame_data(sent), "the frame does not fit the output")
    require(step("display the frame", output.display_frame), "could not display the frame")

    capture = vl.DeckLinkInput()
    require(capture.initialize(device), f"could not open device {device} for input")
    require(step("start capture", capture.start_capture, FORMAT), "could not start capture")
    frame = vl.CapturedFrame()
    require(step("capture a frame", capture.capture_frame, frame, 5000), "no frame arrived")
    detected = capture.get_detected_format()

    capture.stop_capture()
    capture.cleanup()
    output.stop_output()
    output.cleanup()
    return pattern, sent, frame, detected


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--device", type=int, default=0, help="device index (default 0)")
    parser.add_argument(
        "--out",
        type=pathlib.Path,
        default=pathlib.Path("demo_output"),
        help="folder for the PNG images (default ./demo_output)",
    )
    args = parser.parse_args(argv)

    devices = vl.DeckLinkOutput().get_device_list()
    if args.device >= len(devices):
        print(f"demo: no device {args.device}; devices: {devices}", file=sys.stderr)
        return 1
    print(f"vidlane {vl.__version__}, device {args.device}: {devices[args.device]}")

    step = Steps()
    try:
        pattern, sent, frame, detected = round_trip(args.device, step)
    except DemoError as error:
        print(f"demo: {error}", file=sys.stderr)
        return 1
    decoded = step(
        "decode to float RGB",
        vl.yuv10_to_rgb_float,
        frame.data,
        frame.width,
        frame.height,
        matrix=MATRIX,
        row_bytes=frame.row_bytes,
    )

    # The samples sent against the samples captured (the captured lines may be padded).
    sent_codes = vl.unpack_v210(sent, pattern.shape[1], pattern.shape[0])
    got_codes = vl.unpack_v210(frame.data, frame.width, frame.height)
    code_error = max(int(np.abs(sent_codes[k].astype(np.int32) - got_codes[k]).max()) for k in sent_codes)
    rgb_error = float(np.abs(decoded - pattern).max())

    print(
        f"detected: {named(detected.mode)}, {detected.width}x{detected.height} at {detected.framerate:g} "
        f"frames per second, pixel format {named(detected.format)} ({fourcc(detected.format)!r})"
    )
    print(
        f"captured: {frame.width}x{frame.height} in {named(frame.format)}, {frame.row_bytes} bytes a line, "
        f"mode {named(frame.mode)}"
    )
    print(
        f"colour space {named(frame.colorspace)}, EOTF {named(frame.eotf)}"
        f"{'' if frame.has_metadata else ' (no metadata)'}"
    )
    metadata_intact = frame.has_metadata and frame.colorspace == vl.Gamut.Rec2020 and frame.eotf == vl.Eotf.PQ
    for label, flag, fields, expected in METADATA:
        values = [getattr(frame, field) for field in fields]
        present = getattr(frame, flag)
        metadata_intact = metadata_intact and present and values == expected
        print(f"  {label}: {', '.join(f'{v:g}' for v in values) if present else 'absent'}")
    if frame.has_timecode:
        separator = ";" if frame.timecode_is_drop_frame else ":"
        print(
            f"timecode: {frame.timecode_hours:02}:{frame.timecode_minutes:02}:{frame.timecode_seconds:02}"
            f"{separator}{frame.timecode_frames:02}"
        )
    else:
        print("timecode: none (the output sends none)")
    print(f"largest round-trip error: {code_error} code values in the 10-bit Y'CbCr samples")
    print(
        f"largest RGB error after decoding: {rgb_error:.5f} ({rgb_error * 876:.2f} steps of 10-bit narrow "
        "range, from 4:2:2 chroma and 10-bit quantisation)"
    )
    print("time per step:")
    for name, seconds in step.times:
        print(f"  {name:22} {seconds * 1e3:8.2f} ms")

    try:
        args.out.mkdir(parents=True, exist_ok=True)
        write_png(pattern, args.out / "sent.png")
        write_png(decoded, args.out / "captured.png")
        print(f"images: {args.out / 'sent.png'}, {args.out / 'captured.png'}")
    except ImportError:
        print("images: not written (Pillow is not installed: pip install 'vidlane[examples]')")

    intact = code_error == 0 and metadata_intact
    print("result: picture and metadata came back intact" if intact else "result: the round trip changed something")
    return 0 if intact else 1


if __name__ == "__main__":
    sys.exit(main())
