"""The demo: an HDR test pattern played out and captured back on the virtual card."""

import pathlib

import numpy as np
import pytest
import vidlane_virtual_card as vc
from conftest import load_module
from PIL import Image

DEMO = pathlib.Path(__file__).resolve().parents[2] / "examples" / "demo.py"


@pytest.fixture(scope="module")
def demo():
    return load_module("demo", DEMO)


def test_round_trip_report_and_images(card, demo, tmp_path, capfd):
    assert demo.main(["--out", str(tmp_path)]) == 0
    report = capfd.readouterr()
    assert report.err == ""
    for line in [
        "vidlane 0.17.0b0, device 0: Virtual DeckLink",
        "detected: HD1080p50, 1920x1080 at 50 frames per second, pixel format YUV10 ('v210')",
        "captured: 1920x1080 in YUV10, 5120 bytes a line, mode HD1080p50",
        "colour space Rec2020, EOTF PQ",
        "  display primaries: 0.708, 0.292, 0.17, 0.797, 0.131, 0.046",
        "  white point: 0.3127, 0.329",
        "  mastering luminance: 1000, 0.0001",
        "  max content light level: 1000",
        "  max frame-average light level: 50",
        "timecode: none (the output sends none)",
        "largest round-trip error: 0 code values in the 10-bit Y'CbCr samples",
        "result: picture and metadata came back intact",
    ]:
        assert line in report.out.splitlines()
    for name in ["build the pattern", "pack to v210", "display the frame", "capture a frame", "decode to float RGB"]:
        assert f"  {name} " in report.out

    sent = np.asarray(Image.open(tmp_path / "sent.png"))
    captured = np.asarray(Image.open(tmp_path / "captured.png"))
    assert sent.shape == captured.shape == (1080, 1920, 3)
    # Eight bars at reference white over a ramp; the capture matches to 8-bit rounding.
    assert tuple(sent[100, 120]) == (148, 148, 148) and tuple(sent[100, 1800]) == (0, 0, 0)
    assert np.abs(sent.astype(int) - captured).max() <= 1


def test_the_metadata_check_has_teeth(card, demo, tmp_path, capfd):
    # The card drops one item of the shown frame: the report says so and the demo fails.
    vc.fail("IDeckLinkVideoFrameMetadataExtensions::GetFloat:hdwy", times=vc.ALWAYS)
    assert demo.main(["--out", str(tmp_path)]) == 1
    out = capfd.readouterr().out
    assert "  white point: absent" in out
    assert "result: the round trip changed something" in out


@pytest.mark.parametrize(
    "fault, message",
    [
        (
            "IDeckLinkOutput::DisplayVideoFrameSync",
            "Could not display video frame\ndemo: could not display the frame\n",
        ),
        ("IDeckLinkInput::StartStreams", "Could not start input streams\ndemo: could not start capture\n"),
    ],
)
def test_a_failing_step_ends_the_demo_with_its_reason(card, demo, tmp_path, capfd, fault, message):
    vc.fail(fault)
    assert demo.main(["--out", str(tmp_path)]) == 1
    assert capfd.readouterr().err == message


def test_no_such_device(card, demo, tmp_path, capfd):
    assert demo.main(["--device", "3", "--out", str(tmp_path)]) == 1
    assert capfd.readouterr().err == "demo: no device 3; devices: ['Virtual DeckLink']\n"
