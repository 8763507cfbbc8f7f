"""Converts a captured 10-bit YUV (v210) frame to float RGB and saves it as an image.

The frame is decoded with its own line size (a card's v210 lines are padded to
blocks of 48 pixels) and with the matrix of its colour space, and written as an
8-bit PNG of the signal values (no display transform). The float array can be
kept as well, as a .npy file.

Something has to arrive at the input: by default the example first shows a
colour sweep on the same device's output, which the virtual card loops back to
its input (on a real card, cable the output to the input); --no-playout
captures what is connected instead.

    python examples/save_frame.py [--device N] [--out captured.png] [--npy captured.npy] [--no-playout]
"""

from __future__ import annotations

import argparse
import pathlib
import sys

import numpy as np
import numpy.typing as npt
import vidlane as vl
from PIL import Image

MODE = vl.DisplayMode.HD720p50  # 1280 pixels: lines of 3456 bytes on a card, 3424 from the packer


def colour_sweep(width: int, height: int) -> npt.NDArray[np.float32]:
    """Float RGB (height, width, 3): red rising to the right, green downwards, blue falling to the right."""
    x = np.linspace(0.0, 1.0, width, dtype=np.float32)[None, :]
    y = np.linspace(0.0, 1.0, height, dtype=np.float32)[:, None]
    return np.stack(np.broadcast_arrays(x, y, 1 - x), axis=-1)


def play_out(device: int) -> vl.DeckLinkOutput | None:
    """Shows the colour sweep on the device's output, as v210; None when that fails."""
    output = vl.DeckLinkOutput()
    if not output.initialize(device):
        return None
    settings = output.get_video_settings(MODE)
    settings.format = vl.PixelFormat.YUV10
    sweep = vl.rgb_float_to_yuv10(
        colour_sweep(settings.width, settings.height), settings.width, settings.height, matrix=vl.Matrix.Rec709
    )
    if output.setup_output(settings) and output.set_frame_data(sweep) and output.display_frame():
        return output
    output.cleanup()
    return None


def capture_v210(device: int) -> vl.CapturedFrame | None:
    capture = vl.DeckLinkInput()
    frame = vl.CapturedFrame()
    ok = (
        capture.initialize(device)
        and capture.start_capture(vl.PixelFormat.YUV10)
        and capture.capture_frame(frame, timeout_ms=5000)
    )
    capture.stop_capture()
    capture.cleanup()
    return frame if ok else None


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--device", type=int, default=0, help="device index (default 0)")
    parser.add_argument(
        "--out",
        type=pathlib.Path,
        default=pathlib.Path("captured.png"),
        help="the PNG image to write (default captured.png)",
    )
    parser.add_argument("--npy", type=pathlib.Path, help="also keep the float RGB array in this .npy file")
    parser.add_argument("--no-playout", action="store_true", help="capture what is connected; show nothing")
    args = parser.parse_args(argv)

    output = None if args.no_playout else play_out(args.device)
    if output is None and not args.no_playout:
        return 1  # the module has said why on stderr
    frame = capture_v210(args.device)
    if output is not None:
        output.stop_output()
        output.cleanup()
    if frame is None:
        return 1
    if frame.format != vl.PixelFormat.YUV10:  # format detection follows the signal
        print(f"save_frame: the signal arrived as {frame.format.name}, not as v210", file=sys.stderr)
        return 1

    matrix = frame.colorspace if frame.has_metadata else vl.Matrix.Rec709
    rgb = vl.yuv10_to_rgb_float(frame.data, frame.width, frame.height, matrix=matrix, row_bytes=frame.row_bytes)
    print(
        f"captured {frame.width}x{frame.height} v210, {frame.row_bytes} bytes a line; decoded with "
        f"{matrix.name} to float RGB {rgb.shape}, values {rgb.min():.3f} to {rgb.max():.3f}"
    )

    pixels = np.rint(np.clip(rgb, 0.0, 1.0) * 255).astype(np.uint8)
    Image.fromarray(pixels, "RGB").save(args.out)
    print(f"image: {args.out}")
    if args.npy is not None:
        np.save(args.npy, rgb)
        print(f"float RGB: {args.npy}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
