"""The examples, each run as a user runs it: a script started from a folder of its
own, on the default virtual card, with no set-up. (The demo has its own tests.)"""

import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def run_example(name: str, *args: str, cwd: pathlib.Path) -> list[str]:
    """The lines the example printed; it must succeed and write nothing to stderr."""
    result = subprocess.run(
        [sys.executable, str(EXAMPLES / name), *args], cwd=cwd, capture_output=True, text=True, timeout=120
    )
    assert (result.returncode, result.stderr) == (0, ""), result.stdout + result.stderr
    return result.stdout.splitlines()


def test_play_patterns_plays_every_pixel_format(tmp_path):
    lines = run_example("play_patterns.py", "--frames", "2", "--mode", "HD720p50", cwd=tmp_path)
    assert lines == [
        "device 0: Virtual DeckLink, HD720p50 (1280x720)",
        " BGRA: rgb_to_bgra wrote 3686400 bytes (5120 a line); shown 2 of 2 frames as 720p50, 8-bit BGRA",
        " YUV8: rgb_float_to_yuv8 wrote 1843200 bytes (2560 a line); shown 2 of 2 frames as 720p50, 8-bit YUV (2vuy)",
        "YUV10: rgb_float_to_yuv10 wrote 2465280 bytes (3424 a line); shown 2 of 2 frames as 720p50, 10-bit YUV (v210)",
        "RGB10: rgb_float_to_rgb10 wrote 3686400 bytes (5120 a line); shown 2 of 2 frames as 720p50, "
        "10-bit RGB LE (R10l), RGB 4:4:4",
        "RGB12: rgb_float_to_rgb12 wrote 4147200 bytes (5760 a line); shown 2 of 2 frames as 720p50, "
        "12-bit RGB LE (R12L), RGB 4:4:4",
    ]


def test_capture_frames_prints_timecode_and_hdr_metadata(tmp_path):
    lines = run_example("capture_frames.py", "--frames", "3", cwd=tmp_path)
    assert lines[0] == "signal: HD1080p50, 1920x1080 at 50 frames per second"
    frames = [line for line in lines if line.startswith("frame ")]
    assert len(frames) == 3 and lines[-1] == "3 of 3 frames captured"
    timecodes = [
        re.match(
            r"frame \d: (10:00:00:(\d\d)), YUV10 with 5120 bytes a line to RGB \(1080, 1920, 3\) "
            r"float32, mean \(0\.500, 0\.500, 0\.500\)$",
            line,
        )
        for line in frames
    ]
    assert all(timecodes), frames
    numbers = [int(match.group(2)) for match in timecodes]
    assert numbers == sorted(set(numbers)), frames  # running, one frame after the other
    assert lines[2:8] == [
        "  EOTF PQ, colour space Rec2020",
        "  mastering display primaries: red (0.7080, 0.2920), green (0.1700, 0.7970), blue (0.1310, 0.0460)",
        "  white point: (0.3127, 0.3290)",
        "  mastering luminance: 0.005 to 1000 cd/m²",
        "  MaxCLL: 1000 cd/m²",
        "  MaxFALL: 400 cd/m²",
    ]
    assert lines.count("  HDR metadata as before") == 2


def test_save_frame_writes_the_captured_picture(tmp_path):
    lines = run_example("save_frame.py", "--out", "frame.png", "--npy", "frame.npy", cwd=tmp_path)
    assert lines[0].startswith(
        "captured 1280x720 v210, 3456 bytes a line; decoded with Rec709 to float RGB (720, 1280, 3), values "
    )
    assert lines[1:] == ["image: frame.png", "float RGB: frame.npy"]
    rgb = np.load(tmp_path / "frame.npy")
    image = np.asarray(Image.open(tmp_path / "frame.png"))
    assert rgb.dtype == np.float32 and rgb.shape == image.shape == (720, 1280, 3)
    # The colour sweep: red grows to the right, green downwards, blue falls to the right.
    corners = {(0, 0): (0, 0, 255), (0, -1): (255, 0, 0), (-1, 0): (0, 255, 255), (-1, -1): (255, 255, 0)}
    for (y, x), colour in corners.items():
        assert np.abs(image[y, x].astype(int) - colour).max() <= 2, ((y, x), image[y, x])
    assert np.array_equal(image, np.rint(np.clip(rgb, 0, 1) * 255).astype(np.uint8))


def test_virtual_card_signal_arrives_as_scripted(tmp_path):
    lines = run_example("virtual_card_signal.py", cwd=tmp_path)
    assert lines[0] == "source: HD1080p2997 RGB12, HLG, timecode from 00:00:59;27 (drop-frame)"
    # Format detection: enabled for v210, re-enabled for the 12-bit RGB signal.
    assert lines[1].startswith("input enabled as Hp29 R12L after 1 format change; ")
    assert lines[2:4] == [
        "  EnableVideoInput(mode=Hp29 format=v210 flags=0x1)",
        "  EnableVideoInput(mode=Hp29 format=R12L flags=0x1)",
    ]
    assert lines[5:] == ["every frame as scripted"]
    timecodes = lines[4].removeprefix("captured 6 frames: ").split()
    assert len(timecodes) == 6 and timecodes == sorted(timecodes)
    # Drop-frame counting skips frames 00 and 01 of the minute.
    assert any(t.startswith("00:01:00;") for t in timecodes)
    assert not {"00:01:00;00", "00:01:00;01"} & set(timecodes)


def test_virtual_card_setup(tmp_path):
    lines = run_example("virtual_card_setup.py", cwd=tmp_path)
    assert lines[:2] == ["device 0: 'Studio A' input=True output=True", "device 1: 'Playout' input=False output=True"]
    assert lines[-1] == "card objects still referenced: 0"


def test_every_example_is_run_here():
    source = pathlib.Path(__file__).read_text()
    assert [p.name for p in EXAMPLES.glob("*.py") if p.name != "demo.py" and f'"{p.name}"' not in source] == []


@pytest.mark.parametrize("name", sorted(path.name for path in EXAMPLES.glob("*.py")))
def test_help_lists_the_options_and_runs_nothing(name, tmp_path):
    lines = run_example(name, "--help", cwd=tmp_path)
    assert lines[0].startswith(f"usage: {name}")
    assert list(tmp_path.iterdir()) == []  # nothing written
