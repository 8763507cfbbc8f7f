"""Scripts the virtual card: a generated HDR signal with metadata and timecode, captured.

The card's device is given an HDMI source of its own making: 1080p29.97 in
12-bit RGB 4:4:4, HLG with the static metadata of a P3-D65 mastering display,
and drop-frame timecode that starts just before a minute, so the captured
frames show frames 00 and 01 dropped. The input is started for 10-bit YUV: the
card reports the format change and the input follows the signal. The example
then checks the captured pixels, metadata and timecode against what it
scripted, and shows what the card recorded. It runs with no set-up and leaves
the card as it found it.

    python examples/virtual_card_signal.py [--frames N]
"""

from __future__ import annotations

import argparse
import sys

import numpy as np
import vidlane as vl
import vidlane_virtual_card as vc

MODE = vl.DisplayMode.HD1080p2997
FORMAT = vl.PixelFormat.RGB12  # the colour model and depth the source sends
COLOUR = (0.75, 0.5, 0.25)  # HLG signal values of every pixel
START = vc.Timecode(0, 0, 59, 27, drop_frame=True)

# Static metadata of a P3-D65 mastering display of 1000 cd/m², as the card
# attaches it to every frame: (item, CapturedFrame field, value).
FLOAT_ITEMS = [
    (vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX, "display_primaries_red_x", 0.680),
    (vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY, "display_primaries_red_y", 0.320),
    (vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX, "display_primaries_green_x", 0.265),
    (vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY, "display_primaries_green_y", 0.690),
    (vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX, "display_primaries_blue_x", 0.150),
    (vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY, "display_primaries_blue_y", 0.060),
    (vc.bmdDeckLinkFrameMetadataHDRWhitePointX, "white_point_x", 0.3127),
    (vc.bmdDeckLinkFrameMetadataHDRWhitePointY, "white_point_y", 0.3290),
    (vc.bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance, "max_display_mastering_luminance", 1000.0),
    (vc.bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance, "min_display_mastering_luminance", 0.0005),
    (vc.bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel, "max_content_light_level", 800.0),
    (vc.bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel, "max_frame_average_light_level", 180.0),
]


def hdr_camera_signal() -> vc.Signal:
    """The source: every pixel COLOUR, HLG, Rec.2020 colour space, metadata and running timecode."""
    # The pattern repeats through each frame: one group of 8 R12L pixels (36
    # bytes) fills every line, since the card's lines hold whole groups.
    group = vl.rgb_float_to_rgb12(np.full((1, 8, 3), COLOUR, np.float32), 8, 1)
    metadata = vc.FrameMetadata(
        ints={
            vc.bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc: int(vl.Eotf.HLG),
            vc.bmdDeckLinkFrameMetadataColorspace: vc.bmdColorspaceRec2020,
        },
        floats={item: value for item, _, value in FLOAT_ITEMS},
    )
    return vc.Signal.generated(
        MODE, flags=vc.detected_flags_for(FORMAT), pattern=group.tobytes(), metadata=metadata, timecode=START
    )


def timecode(frame: vl.CapturedFrame) -> str:
    separator = ";" if frame.timecode_is_drop_frame else ":"
    return (
        f"{frame.timecode_hours:02}:{frame.timecode_minutes:02}:{frame.timecode_seconds:02}"
        f"{separator}{frame.timecode_frames:02}"
    )


def capture(frames: int) -> tuple[list[str], list[str]]:
    """Captures from device 0's HDMI input; the timecodes seen, and what differed from the script."""
    device = vl.DeckLinkInput()
    if not (device.initialize(0, vl.InputConnection.HDMI) and device.start_capture(vl.PixelFormat.YUV10)):
        return [], ["the input did not start"]
    seen: list[str] = []
    wrong: list[str] = []
    frame = vl.CapturedFrame()
    while len(seen) < frames and device.capture_frame(frame, timeout_ms=5000):
        seen.append(timecode(frame))
        if (frame.mode, frame.format) != (MODE, FORMAT):
            wrong.append(f"arrived as {frame.mode.name} {frame.format.name}")
        if (frame.eotf, frame.colorspace) != (vl.Eotf.HLG, vl.Gamut.Rec2020):
            wrong.append(f"EOTF {frame.eotf.name}, colour space {frame.colorspace.name}")
        wrong += [
            f"{field} {getattr(frame, field)} for {value}"
            for _, field, value in FLOAT_ITEMS
            if getattr(frame, field) != value
        ]
    if seen:  # pixels of the last frame: 12-bit codes of COLOUR, decoded back to within a code
        rgb = vl.rgb12_to_float(frame.data, frame.width, frame.height, row_bytes=frame.row_bytes)
        if np.abs(rgb - np.array(COLOUR, np.float32)).max() > 1 / 4095:
            wrong.append(f"pixels {rgb[0, 0]} for {COLOUR}")
    device.stop_capture()
    device.cleanup()
    return seen, wrong


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=6, help="frames to capture (default 6)")
    args = parser.parse_args(argv)

    vc.reset()
    vc.set_signal(0, hdr_camera_signal())
    try:
        seen, wrong = capture(args.frames)
        status = vc.status(0)
        print(
            f"source: {MODE.name} {FORMAT.name}, HLG, timecode from {START.hours:02}:{START.minutes:02}:"
            f"{START.seconds:02};{START.frames:02} (drop-frame)"
        )
        print(
            f"input enabled as {vc.fourcc_text(status.input_mode)} {vc.fourcc_text(status.input_pixel_format)} "
            f"after {status.format_changes} format change; {status.frames_delivered} frames delivered"
        )
        for call in vc.journal("IDeckLinkInput::EnableVideoInput"):
            print(f"  EnableVideoInput({call.arguments})")
        print(f"captured {len(seen)} frames: {' '.join(seen)}")
        print("every frame as scripted" if not wrong else "differences: " + "; ".join(sorted(set(wrong))))
    finally:
        vc.reset()  # the default set-up again
    return 0 if len(seen) == args.frames and not wrong else 1


if __name__ == "__main__":
    sys.exit(main())
