"""Plays a test pattern in each pixel format.

75% colour bars over a grey ramp (Rec.709, SDR) are packed by each pixel
format's packer and shown on the device's output for a number of frames,
format after format; for each the output's own account of its configuration
is printed. On the virtual card this runs with no set-up.

    python examples/play_patterns.py [--device N] [--mode HD1080p25] [--frames N]
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Callable

import numpy as np
import numpy.typing as npt
import vidlane as vl

Rgb = npt.NDArray[np.float32]
Packer = Callable[[Rgb, int, int], npt.NDArray[np.uint8]]

# Each pixel format with the packer that writes its frames from float RGB.
# BGRA takes 8-bit samples; the YCbCr packers take the matrix of the signal.
PACKERS: dict[vl.PixelFormat, tuple[str, Packer]] = {
    vl.PixelFormat.BGRA: ("rgb_to_bgra", lambda rgb, w, h: vl.rgb_to_bgra(np.rint(rgb * 255).astype(np.uint8), w, h)),
    vl.PixelFormat.YUV8: (
        "rgb_float_to_yuv8",
        lambda rgb, w, h: vl.rgb_float_to_yuv8(rgb, w, h, matrix=vl.Matrix.Rec709),
    ),
    vl.PixelFormat.YUV10: (
        "rgb_float_to_yuv10",
        lambda rgb, w, h: vl.rgb_float_to_yuv10(rgb, w, h, matrix=vl.Matrix.Rec709),
    ),
    vl.PixelFormat.RGB10: ("rgb_float_to_rgb10", vl.rgb_float_to_rgb10),
    vl.PixelFormat.RGB12: ("rgb_float_to_rgb12", vl.rgb_float_to_rgb12),
}

BARS = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1)]  # white to blue


def colour_bars(width: int, height: int) -> Rgb:
    """Float RGB (height, width, 3): seven bars at 75% over a ramp from black to white."""
    rgb = np.empty((height, width, 3), np.float32)
    columns = np.arange(width) * len(BARS) // width
    rgb[:] = np.array(BARS, np.float32)[columns] * 0.75
    rgb[height * 3 // 4 :] = np.linspace(0.0, 1.0, width, dtype=np.float32)[:, None]
    return rgb


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--device", type=int, default=0, help="device index (default 0)")
    parser.add_argument(
        "--mode",
        default="HD1080p25",
        choices=list(vl.DisplayMode.__members__),
        metavar="MODE",
        help="display mode, as DisplayMode names it (default HD1080p25)",
    )
    parser.add_argument("--frames", type=int, default=25, help="frames to show in each format (default 25)")
    args = parser.parse_args(argv)

    output = vl.DeckLinkOutput()
    if not output.initialize(args.device):
        return 1  # the module has said why on stderr
    mode = vl.DisplayMode.__members__[args.mode]
    settings = output.get_video_settings(mode)
    width, height = settings.width, settings.height
    bars = colour_bars(width, height)
    print(f"device {args.device}: {output.get_device_list()[args.device]}, {args.mode} ({width}x{height})")

    failed = 0
    for pixel_format, (packer_name, pack) in PACKERS.items():
        if not output.is_pixel_format_supported(mode, pixel_format):
            print(f"{pixel_format.name:>5}: not offered in this mode")
            continue
        settings.format = pixel_format
        frame = pack(bars, width, height)
        if not (output.setup_output(settings) and output.set_frame_data(frame)):
            failed += 1  # the module has said why on stderr
            continue
        shown = sum(output.display_frame() for _ in range(args.frames))
        info = output.get_current_output_info()
        print(
            f"{pixel_format.name:>5}: {packer_name} wrote {frame.nbytes} bytes ({frame.nbytes // height} a line); "
            f"shown {shown} of {args.frames} frames as {info.display_mode_name}, {info.pixel_format_name}"
            f"{', RGB 4:4:4' if info.rgb444_mode_enabled else ''}"
        )
        failed += shown != args.frames
        output.stop_output()
    output.cleanup()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
