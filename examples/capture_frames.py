"""Captures frames into numpy and prints their timecode and HDR metadata.

Opens the device's input with format detection, takes a number of frames and,
for each, prints its RP188 timecode and the HDR static metadata that came with
it, and decodes it into a float RGB numpy array, whatever its pixel format.

On the virtual card (no hardware) nothing arrives at an input until something
feeds it; the example then gives it what a camera would send: 1080p50, 10-bit
4:2:2, PQ with its mastering metadata, and timecode from 10:00:00:00.

    python examples/capture_frames.py [--device N] [--frames N] [--input SDI|HDMI|...]
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Callable
from dataclasses import dataclass

import numpy as np
import numpy.typing as npt
import vidlane as vl

Rgb = npt.NDArray[np.float32]


@dataclass
class Frame:
    """A captured frame's bytes and what came with them. The bytes are a numpy view of the
    frame's own memory, which stays valid after the CapturedFrame is refilled."""

    data: npt.NDArray[np.uint8]
    width: int
    height: int
    row_bytes: int
    format: vl.PixelFormat
    colorspace: vl.Gamut
    timecode: str
    metadata: list[str]


def bgra_to_float(f: Frame) -> Rgb:
    bgra = f.data.reshape(f.height, f.row_bytes)[:, : f.width * 4].reshape(f.height, f.width, 4)
    return (bgra[..., 2::-1] / 255).astype(np.float32)  # B, G, R to R, G, B


# The decoder of each pixel format, given the frame's own line size. The
# YCbCr formats decode with the matrix of the frame's colour space.
DECODERS: dict[vl.PixelFormat, Callable[[Frame], Rgb]] = {
    vl.PixelFormat.YUV10: lambda f: vl.yuv10_to_rgb_float(
        f.data, f.width, f.height, matrix=f.colorspace, row_bytes=f.row_bytes
    ),
    vl.PixelFormat.YUV8: lambda f: vl.yuv8_to_rgb_float(
        f.data, f.width, f.height, matrix=f.colorspace, row_bytes=f.row_bytes
    ),
    vl.PixelFormat.RGB10: lambda f: vl.rgb10_to_float(f.data, f.width, f.height, row_bytes=f.row_bytes),
    vl.PixelFormat.RGB12: lambda f: vl.rgb12_to_float(f.data, f.width, f.height, row_bytes=f.row_bytes),
    vl.PixelFormat.BGRA: bgra_to_float,
}


def timecode(frame: vl.CapturedFrame) -> str:
    if not frame.has_timecode:
        return "no timecode"
    separator = ";" if frame.timecode_is_drop_frame else ":"  # drop-frame is written with a semicolon
    return (
        f"{frame.timecode_hours:02}:{frame.timecode_minutes:02}:{frame.timecode_seconds:02}"
        f"{separator}{frame.timecode_frames:02}"
    )


def hdr_metadata(frame: vl.CapturedFrame) -> list[str]:
    """The HDR static metadata of the frame, item by item; absent items are said to be."""
    if not frame.has_metadata:
        return ["no HDR metadata (SDR)"]

    def item(present: bool, text: str) -> str:
        return text if present else "absent"

    f = frame
    return [
        f"EOTF {f.eotf.name}, colour space {f.colorspace.name}",
        "mastering display primaries: "
        + item(
            f.has_display_primaries,
            f"red ({f.display_primaries_red_x:.4f}, {f.display_primaries_red_y:.4f}), "
            f"green ({f.display_primaries_green_x:.4f}, {f.display_primaries_green_y:.4f}), "
            f"blue ({f.display_primaries_blue_x:.4f}, {f.display_primaries_blue_y:.4f})",
        ),
        "white point: " + item(f.has_white_point, f"({f.white_point_x:.4f}, {f.white_point_y:.4f})"),
        "mastering luminance: "
        + item(
            f.has_mastering_luminance,
            f"{f.min_display_mastering_luminance:g} to {f.max_display_mastering_luminance:g} cd/m²",
        ),
        "MaxCLL: " + item(f.has_max_cll, f"{f.max_content_light_level:g} cd/m²"),
        "MaxFALL: " + item(f.has_max_fall, f"{f.max_frame_average_light_level:g} cd/m²"),
    ]


def feed_the_virtual_card(device: int) -> None:
    """On the virtual card, sends the device's input what a PQ camera would; elsewhere does nothing."""
    try:
        import vidlane_virtual_card as vc
    except ImportError:  # a real card: the signal comes in at its connector
        return
    grey = vl.rgb_float_to_yuv10(np.full((1, 6, 3), 0.5, np.float32), 6, 1, matrix=vl.Matrix.Rec2020)
    floats = {
        vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX: 0.708,
        vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY: 0.292,
        vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX: 0.170,
        vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY: 0.797,
        vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX: 0.131,
        vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY: 0.046,
        vc.bmdDeckLinkFrameMetadataHDRWhitePointX: 0.3127,
        vc.bmdDeckLinkFrameMetadataHDRWhitePointY: 0.3290,
        vc.bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance: 1000.0,
        vc.bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance: 0.005,
        vc.bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel: 1000.0,
        vc.bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel: 400.0,
    }
    ints = {
        vc.bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc: int(vl.Eotf.PQ),
        vc.bmdDeckLinkFrameMetadataColorspace: vc.bmdColorspaceRec2020,
    }
    vc.set_signal(
        device,
        vc.Signal.generated(
            vl.DisplayMode.HD1080p50,
            flags=vc.detected_flags_for(vl.PixelFormat.YUV10),
            pattern=grey.tobytes(),
            metadata=vc.FrameMetadata(ints=ints, floats=floats),
            timecode=vc.Timecode(10, 0, 0, 0),
        ),
    )


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--device", type=int, default=0, help="device index (default 0)")
    parser.add_argument("--frames", type=int, default=5, help="frames to capture (default 5)")
    parser.add_argument(
        "--input",
        choices=list(vl.InputConnection.__members__),
        default=None,
        help="input connection (default: the device's present one)",
    )
    args = parser.parse_args(argv)

    feed_the_virtual_card(args.device)
    device = vl.DeckLinkInput()
    connection = vl.InputConnection.__members__[args.input] if args.input else None
    if not (device.initialize(args.device, connection) and device.start_capture(vl.PixelFormat.YUV10)):
        return 1  # the module has said why on stderr

    # Take the frames first and decode them after: a decode takes longer than a
    # frame lasts, and capture_frame hands over the newest frame.
    record = vl.CapturedFrame()
    frames: list[Frame] = []
    while len(frames) < args.frames and device.capture_frame(record, timeout_ms=5000):
        frames.append(
            Frame(
                np.frombuffer(record.data, np.uint8),
                record.width,
                record.height,
                record.row_bytes,
                record.format,
                record.colorspace,
                timecode(record),
                hdr_metadata(record),
            )
        )
    detected = device.get_detected_format()
    device.stop_capture()
    device.cleanup()
    print(
        f"signal: {detected.mode.name}, {detected.width}x{detected.height} at {detected.framerate:g} frames per second"
    )

    previous: list[str] = []
    for number, frame in enumerate(frames, 1):
        rgb = DECODERS[frame.format](frame)
        mean = ", ".join(f"{v:.3f}" for v in rgb.reshape(-1, 3).mean(axis=0))
        print(
            f"frame {number}: {frame.timecode}, {frame.format.name} with {frame.row_bytes} bytes a line "
            f"to RGB {rgb.shape} {rgb.dtype}, mean ({mean})"
        )
        for line in ["HDR metadata as before"] if frame.metadata == previous else frame.metadata:
            print(f"  {line}")
        previous = frame.metadata
    print(f"{len(frames)} of {args.frames} frames captured")
    return 0 if len(frames) == args.frames else 1


if __name__ == "__main__":
    sys.exit(main())
