"""The tools package: light levels against the published transfer functions,
patterns, image files, and every command on the virtual card."""

import json
import math
import os
import pathlib
import re
import time

import colour
import numpy as np
import pytest
import vidlane as vl
import vidlane_virtual_card as vc
from conftest import make_device
from vidlane_tools import devices, frames, images, measure, modes, patterns
from vidlane_tools.cli.main import main
from vidlane_tools.commands import COMMANDS, grab, monitor
from vidlane_tools.frames import code_limits, code_planes, pack_frame
from vidlane_tools.patterns import window_bounds
from vidlane_tools.report import Tolerance, check_report

WIDTH, HEIGHT = 1920, 1080


def reference_light(signal: float, transfer: str) -> float:
    """Display light of an achromatic signal by colour-science, from the published formulas."""
    if transfer == "pq":
        return float(colour.models.eotf_ST2084(signal))
    if transfer == "hlg":
        return float(colour.models.eotf_BT2100_HLG(np.array([signal] * 3), L_W=1000)[0])
    return float(colour.models.eotf_BT1886(signal, L_B=0, L_W=100))


# (pattern, transfer, nominal MaxCLL, nominal MaxFALL): the light the pattern
# asks for, which the 10-bit signal carries to within its quantisation step.
LIGHT_CASES = [
    ("window:1000", "pq", 1000.0, 100.0),
    ("window:1000:25", "pq", 1000.0, 250.0),
    ("window:4000:1", "pq", 4000.0, 40.0),
    ("flat:203", "pq", 203.0, 203.0),
    ("window:203", "hlg", 203.0, 20.3),
    ("window:1000", "hlg", 1000.0, 100.0),
    ("window:100", "sdr", 100.0, 10.0),
    ("flat:50", "sdr", 50.0, 50.0),
]


@pytest.mark.parametrize(
    "fmt", [vl.PixelFormat.YUV10, vl.PixelFormat.RGB10, vl.PixelFormat.RGB12, vl.PixelFormat.YUV8], ids=str
)
@pytest.mark.parametrize("pattern, transfer, max_cll, max_fall", LIGHT_CASES)
def test_light_levels_of_patterns_match_the_published_formulas(pattern, transfer, max_cll, max_fall, fmt):
    rgb = patterns.make_pattern(pattern, WIDTH, HEIGHT, transfer)
    packed = pack_frame(rgb, fmt, vl.Gamut.Rec2020)
    eotf = {"pq": vl.Eotf.PQ, "hlg": vl.Eotf.HLG, "sdr": vl.Eotf.SDR}[transfer]
    light = measure.measure_light(packed, WIDTH, HEIGHT, packed.size // HEIGHT, fmt, vl.Gamut.Rec2020, eotf)
    # The independent value: the window's code as packed (luma, or red of an
    # achromatic RGB pixel), in the range the format is carried in, through colour-science.
    first = code_planes(packed, WIDTH, HEIGHT, fmt)[0]
    limits = code_limits(fmt)
    code = int(first.max())
    expected = reference_light((code - limits.black) / (limits.white - limits.black), transfer)
    lit = int(np.count_nonzero(first == code))
    assert light.max == pytest.approx(expected, rel=1e-3, abs=1e-3)
    assert light.mean == pytest.approx(expected * lit / first.size, rel=1e-3, abs=1e-3)
    # and the nominal light to within the code step of 10 bits and more (about 1 %)
    if limits.bits >= 10:
        assert light.max == pytest.approx(max_cll, rel=0.012)
        assert light.mean == pytest.approx(max_fall, rel=0.015)


@pytest.mark.parametrize("fmt", [vl.PixelFormat.YUV10, vl.PixelFormat.YUV8, vl.PixelFormat.RGB12], ids=str)
@pytest.mark.parametrize("pattern", ["flat:0.01", "flat:0.5", "flat:203"])
def test_the_mean_light_of_a_flat_picture_is_not_above_its_largest(pattern, fmt):
    # the largest is exact, the mean carries the polynomials' error
    packed = pack_frame(patterns.make_pattern(pattern, WIDTH, HEIGHT, "pq"), fmt, vl.Gamut.Rec2020)
    light = measure.measure_light(packed, WIDTH, HEIGHT, packed.size // HEIGHT, fmt, vl.Gamut.Rec2020, vl.Eotf.PQ)
    assert 0 < light.mean <= light.max


def test_measurement_refuses_what_it_cannot_measure():
    with pytest.raises(ValueError, match="EOTF"):
        measure.measure_light(b"", 0, 0, 0, vl.PixelFormat.YUV10, vl.Gamut.Rec709, vl.Eotf.HDR_Traditional)
    with pytest.raises(ValueError, match=r"pixel format \d+ \(8-bit BGRA\)"):
        measure.measure_light(b"", 0, 0, 0, vl.PixelFormat.BGRA, vl.Gamut.Rec709, vl.Eotf.PQ)
    with pytest.raises(RuntimeError, match="too small"):
        measure.measure_light(b"\0" * 100, 48, 2, 128, vl.PixelFormat.YUV10, vl.Gamut.Rec709, vl.Eotf.PQ)


@pytest.mark.parametrize(
    "text, message",
    [
        ("windows:100", "unknown pattern 'windows:100': use bars, ramp"),
        ("window:abc", "NITS is a light in cd/m² from 0, not 'abc'"),
        ("window:nan", "NITS is a light in cd/m² from 0, not 'nan'"),
        ("flat:-5", "NITS is a light in cd/m² from 0, not '-5'"),
        ("window:100:0", "PERCENT is above 0 and at most 100, not '0'"),
        ("window:1000:150", "PERCENT is above 0 and at most 100, not '150'"),
        # the pattern as typed, and the number as read
        ("window:1e3:0150", "^'window:1e3:0150': PERCENT is above 0 and at most 100, not '150'$"),
        ("window:1:2:3", "is not a window pattern: write window:NITS\\[:PERCENT\\]"),
        ("flat", "is not a flat pattern: write flat:NITS"),
        ("bars:1", "is not a bars pattern: write bars"),
    ],
)
def test_malformed_patterns_say_what_is_wrong(text, message):
    with pytest.raises(ValueError, match=message):
        patterns.parse_pattern(text)


@pytest.mark.parametrize(
    "pattern, transfer, size, message",
    [
        ("window:2000", "hlg", (64, 36), "outside 0 to 1000"),
        ("bars", "PQ", (64, 36), "unknown transfer function 'PQ': use pq, hlg, sdr"),
        ("ramp", "pq", (0, 36), "has none"),
    ],
)
def test_patterns_refuse_what_they_cannot_build(pattern, transfer, size, message):
    with pytest.raises(ValueError, match=message):
        patterns.make_pattern(pattern, *size, transfer)


@pytest.mark.parametrize("pattern", [1000, None, b"bars"])
def test_patterns_are_named_by_str(pattern):
    with pytest.raises(TypeError, match="named by a str"):
        patterns.make_pattern(pattern, 64, 36, "pq")


def test_window_covers_its_share_of_the_picture():
    rows, cols = window_bounds(3840, 2160, 10)
    area = (rows.stop - rows.start) * (cols.stop - cols.start) / (3840 * 2160)
    assert area == pytest.approx(0.10, rel=0.002)


@pytest.mark.parametrize(
    "name, bits, step",
    [
        ("a.png", 8, 1 / 255),
        ("a.png", 16, 1 / 65535),
        ("a.tif", 8, 1 / 255),
        ("a.tiff", 16, 1 / 65535),
        ("a.tif", 32, 0),
        ("a.exr", 16, 1e-3),
        ("a.exr", 32, 0),
    ],
)
def test_images_round_trip(tmp_path, name, bits, step):
    rgb = np.random.default_rng(1).random((9, 13, 3), dtype=np.float32)
    path = images.write_image(tmp_path / name, rgb, bits=bits)
    back = images.read_image(path)
    assert back.shape == rgb.shape and back.dtype == np.float32
    np.testing.assert_allclose(back, rgb, atol=step / 2 + 1e-7)


def truncated_exr(path):
    images.write_image(path, np.ones((64, 64, 3), np.float32))
    path.write_bytes(path.read_bytes()[:400])


def tiff(path, pixels, **options):
    import tifffile

    tifffile.imwrite(path, pixels, **options)


def non_finite_tiff(value):
    def write(path):
        rgb = np.full((4, 4, 3), 0.5, np.float32)
        rgb[1, 2, 0] = value
        images.write_image(path, rgb, bits=32)

    return write


def declaring(size):
    """A writer of an image file whose header declares `size` × `size` pixels,
    its pixel data that of a small one."""

    def write(path):
        import struct
        import zlib

        import tifffile

        if path.suffix == ".png":

            def chunk(kind, data):
                return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

            header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
            pixels = zlib.compress(b"\0" * 1000)
            path.write_bytes(
                b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")
            )
            return
        if path.suffix == ".tiff":
            tifffile.imwrite(path, np.zeros((2, 2, 3), np.uint16), photometric="rgb")
            with tifffile.TiffFile(path) as small:
                offsets = [small.pages.first.tags[name].valueoffset for name in ("ImageWidth", "ImageLength")]
            data = bytearray(path.read_bytes())
            for offset in offsets:
                struct.pack_into("<I", data, offset, size)
        else:
            images.write_image(path, np.zeros((4, 6, 3), np.float32))
            data = bytearray(path.read_bytes())
            window = data.find(b"dataWindow\0box2i\0") + len(b"dataWindow\0box2i\0") + 4
            struct.pack_into("<iiii", data, window, 0, 0, size - 1, size - 1)
        path.write_bytes(bytes(data))

    return write


# (file name, how the file is made, the error's words)
BAD_IMAGES = [
    ("broken.png", lambda path: path.write_bytes(b"not a png"), "cannot read"),
    ("missing.tiff", lambda path: None, "no such image"),
    ("picture.jpg", lambda path: path.write_bytes(b"\xff\xd8"), "unknown image type"),
    ("folder.png", lambda path: path.mkdir(), "a directory, not an image file"),
    ("cut.exr", truncated_exr, "cannot read"),
    ("nan.tiff", non_finite_tiff(np.nan), "1 samples are not numbers \\(NaN\\) or infinite"),
    ("inf.exr", lambda path: images.write_image(path, np.full((2, 3, 3), np.inf, np.float32)), "18 samples"),
    ("cmyk.tiff", lambda path: tiff(path, np.zeros((2, 2, 4), np.uint8), photometric="separated"), "a CMYK TIFF"),
    (
        "complex.tiff",
        lambda path: tiff(path, np.zeros((2, 2, 3), np.complex64), photometric="rgb"),
        "samples of type complex64",
    ),
    # refused from the header, before anything is decoded
    *[
        (f"huge.{kind}", declaring(30000), "declares 30000x30000 pixels, more than the 67,108,864 \\(8192x8192\\)")
        for kind in ("png", "tiff", "exr")
    ],
]


@pytest.mark.parametrize("name, make, message", BAD_IMAGES, ids=[case[0] for case in BAD_IMAGES])
def test_unreadable_images_name_the_problem(tmp_path, capfd, name, make, message):
    make(tmp_path / name)
    with pytest.raises(images.ImageError, match=message) as error:
        images.read_image(tmp_path / name)
    assert str(tmp_path / name) in str(error.value)
    assert capfd.readouterr() == ("", "")  # nothing from the libraries themselves


def test_an_image_is_refused_when_the_memory_to_read_it_is_not_at_hand(tmp_path, monkeypatch):
    path = images.write_image(tmp_path / "wide.png", np.zeros((1000, 1000, 3), np.float32))
    monkeypatch.setattr(images, "memory_at_hand", lambda: 1 << 20)
    with pytest.raises(images.ImageError, match="pixels need about 46 MiB to read, and 1 MiB are at hand"):
        images.read_image(path)


def test_a_failure_without_words_gets_a_reason_and_library_warnings_stay_off_the_terminal(tmp_path, capfd, monkeypatch):
    import struct

    import png
    import tifffile

    # a tag of a type TIFF does not have: tifffile logs it and reads the picture
    tifffile.imwrite(tmp_path / "tag.tiff", np.zeros((4, 4, 3), np.uint16), photometric="rgb", description="x")
    with tifffile.TiffFile(tmp_path / "tag.tiff") as tiff:
        offset = tiff.pages.first.tags["ImageDescription"].offset
    data = bytearray((tmp_path / "tag.tiff").read_bytes())
    struct.pack_into("<H", data, offset + 2, 99)
    (tmp_path / "tag.tiff").write_bytes(bytes(data))
    assert images.read_image(tmp_path / "tag.tiff").shape == (4, 4, 3)

    def exhausted(*args, **kwargs):
        raise MemoryError

    monkeypatch.setattr(png.Reader, "asDirect", exhausted)
    images.write_image(tmp_path / "any.png", PICTURE)
    with pytest.raises(images.ImageError, match=r"cannot read the image \(not enough memory\)$"):
        images.read_image(tmp_path / "any.png")
    assert capfd.readouterr() == ("", "")


def test_an_empty_file_name_is_not_the_current_folder():
    with pytest.raises(images.ImageError, match="an empty file name"):
        images.read_image("")


@pytest.mark.parametrize(
    "name, shape, fill, bits, message",
    [
        ("grey.png", (4, 4), 0.5, None, r"height × width × 3 array of RGB, not \(4, 4\)"),
        ("rgba.tiff", (4, 4, 4), 0.5, None, r"not \(4, 4, 4\)"),
        ("empty.png", (0, 0, 3), 0.5, None, r"not \(0, 0, 3\)"),
        ("nan.png", (2, 2, 3), np.nan, None, "12 samples are not numbers"),
        ("inf.tiff", (2, 2, 3), np.inf, None, "integer images cannot hold them"),
        ("byte.exr", (2, 2, 3), 0.5, 8, r"16 \(half\) or 32 \(float\) bits a sample, not 8"),
        ("over.exr", (2, 2, 3), -65520.0, 16, "12 samples are beyond half floats' 65504"),
    ],
)
def test_unwritable_pictures_are_refused_and_leave_no_file(tmp_path, name, shape, fill, bits, message):
    with pytest.raises(images.ImageError, match=message):
        images.write_image(tmp_path / name, np.full(shape, fill, np.float32), bits=bits)
    assert list(tmp_path.iterdir()) == []


def test_half_exr_takes_what_rounds_to_its_largest_value(tmp_path):
    path = images.write_image(tmp_path / "top.exr", np.full((2, 2, 3), 65519.0, np.float32), bits=16)
    assert np.all(images.read_image(path) == 65504.0)


def test_planar_tiff_reads_as_the_same_picture(tmp_path):
    import tifffile

    codes = np.arange(4 * 5 * 3, dtype=np.uint16).reshape(4, 5, 3) * 1000
    tifffile.imwrite(tmp_path / "planar.tiff", np.moveaxis(codes, -1, 0), photometric="rgb", planarconfig="separate")
    np.testing.assert_array_equal(images.read_image(tmp_path / "planar.tiff"), codes / np.float32(65535))


def test_fitting_keeps_the_shape_on_black():
    fitted = images.fit_image(np.ones((10, 10, 3), np.float32), 40, 20)
    assert fitted.shape == (20, 40, 3)
    assert fitted[:, 10:30].min() == 1.0 and fitted[:, :10].max() == 0.0


@pytest.mark.parametrize(
    "shape, size, message",
    [
        ((0, 0, 3), (40, 20), "at least one pixel"),
        ((10, 0, 3), (40, 20), "at least one pixel"),
        ((10, 10, 3), (0, 20), "at least one pixel"),
        ((10, 10), (40, 20), r"height × width × 3 array of RGB, not \(10, 10\)"),
        ((10, 10, 4), (40, 20), r"not \(10, 10, 4\)"),
    ],
)
def test_fitting_refuses_what_is_not_an_rgb_picture(shape, size, message):
    with pytest.raises(ValueError, match=message):
        images.fit_image(np.ones(shape, np.float32), *size)


EMPTY = np.zeros(0, np.uint8)
PICTURE = np.ones((4, 4, 3), np.float32)
P, G, E = vl.PixelFormat, vl.Gamut, vl.Eotf


@pytest.mark.parametrize(
    "call, raised, message",
    [
        (lambda: patterns.make_pattern("bars", "64", 36, "pq"), TypeError, "width is a whole number, not str"),
        (lambda: patterns.make_pattern("bars", 64.0, 36, "pq"), TypeError, "width is a whole number, not float"),
        (lambda: patterns.make_pattern("bars", 64, True, "pq"), TypeError, "height is a whole number, not bool"),
        (lambda: images.fit_image(PICTURE, 64, None), TypeError, "height is a whole number, not NoneType"),
        (
            lambda: measure.measure_light(EMPTY, 0, 0, 0, "v210", G.Rec709, E.PQ),
            TypeError,
            "fmt is a vidlane.PixelFormat, not str",
        ),
        (
            lambda: measure.measure_light(EMPTY, 0, 0, 0, P.YUV10, "Rec709", E.PQ),
            TypeError,
            "colorspace is a vidlane.Gamut, not str",
        ),
        (
            lambda: measure.measure_light(EMPTY, 0, 0, 0, P.YUV10, G.Rec709, 2.0),
            TypeError,
            "eotf is a vidlane.Eotf, not float",
        ),
        (lambda: check_report([1]), TypeError, "is a vidlane.CapturedFrame, not int"),
        (lambda: check_report([], arrived="3"), TypeError, "arrived is a whole number, not str"),
        (lambda: check_report([], lost=-1), ValueError, "lost counts frames, from 0, not -1"),
        (lambda: check_report([vl.CapturedFrame()], arrived=0), ValueError, "arrived counts the 1 frames given"),
        (lambda: check_report([], tolerance=1), TypeError, "tolerance is a Tolerance, not int"),
        (lambda: Tolerance(light_percent=math.nan), ValueError, "light_percent is a finite number, not nan"),
        (lambda: Tolerance(max_code_error=-1), ValueError, "max_code_error is from 0, not -1"),
        (
            lambda: measure.measure_light(EMPTY, "6", 0, 0, P.YUV10, G.Rec709, E.PQ),
            TypeError,
            "width is a whole number",
        ),
        (
            lambda: measure.measure_light(EMPTY, 0, 0, 0, P.YUV10, 99, E.PQ),
            ValueError,
            "colorspace 99 is no vidlane.Gamut: use Rec601, Rec709, Rec2020",
        ),
        (
            lambda: measure.measure_light(EMPTY, 0, 0, 0, P.YUV10, E.PQ, E.PQ),
            TypeError,
            "colorspace is a vidlane.Gamut, not Eotf",
        ),
        (
            lambda: measure.measure_light(np.zeros(256, np.uint8), 0, 2, 128, P.YUV10, G.Rec709, E.PQ),
            ValueError,
            "a frame of 0x2 has no pixels to measure",
        ),
        (
            lambda: measure.measure_light(np.zeros(256, np.uint8), 48, 0, 128, P.YUV10, G.Rec709, E.PQ),
            ValueError,
            "a frame of 48x0 has no pixels to measure",
        ),
        (
            lambda: measure.measure_light(np.zeros(256, np.uint8), 48, 2, 128, P.YUV10, G.Rec709, E.PQ, narrow="yes"),
            TypeError,
            "^narrow is True, False or None, not str$",
        ),
        (
            lambda: measure._measure.LightModel(int(E.PQ), matrix=99),
            ValueError,
            r"no colour matrix 99: use 0 \(Rec601\), 1 \(Rec709\), 2 \(Rec2020\)",
        ),
        (lambda: measure.measure_frame(None), TypeError, "frame is a vidlane.CapturedFrame, not NoneType"),
        (
            lambda: patterns.Pattern("window", 1000, 250),
            ValueError,
            "'window:1000:250': PERCENT is above 0 and at most 100, not '250'",
        ),
        (lambda: patterns.Pattern("flat", "x"), TypeError, "nits is a number, not str"),
        (lambda: patterns.Pattern("flat", math.inf), ValueError, "'flat:inf': NITS is a light in cd/m² from 0"),
        (lambda: patterns.Pattern("spiral"), ValueError, "unknown pattern 'spiral'"),
        (
            lambda: images.write_image("never.png", (PICTURE * 255).astype(np.uint8)),
            TypeError,
            "float signal values 0 to 1, not uint8",
        ),
        (lambda: images.write_image("never.png", PICTURE, bits=0), images.ImageError, "8 or 16 bits a sample, not 0"),
        (lambda: images.write_image("never.tif", PICTURE, bits="16"), TypeError, "bits is a whole number, not str"),
        (
            lambda: images.fit_image(PICTURE.astype(np.uint16), 8, 8),
            TypeError,
            "float signal values 0 to 1, not uint16",
        ),
    ],
    ids=[
        "str width",
        "float width",
        "bool height",
        "None height",
        "str format",
        "str colour space",
        "float EOTF",
        "not a frame",
        "str count",
        "negative count",
        "fewer arrived than given",
        "int tolerance",
        "NaN light tolerance",
        "negative code tolerance",
        "str measured width",
        "colour space no member",
        "colour space of another kind",
        "no pixels across",
        "no lines",
        "str range",
        "kernel's matrix no member",
        "frame None",
        "window beyond the picture",
        "str light",
        "infinite light",
        "unknown kind",
        "integer codes written",
        "no bits",
        "str bits",
        "integer codes fitted",
    ],
)
def test_tool_functions_name_the_argument_they_cannot_use(call, raised, message):
    with pytest.raises(raised, match=message):
        call()


def test_tool_functions_take_numpy_integers_and_plain_enum_values():
    assert patterns.make_pattern("bars", np.int64(8), np.int32(4), "pq").shape == (4, 8, 3)
    assert images.fit_image(PICTURE, np.uint16(8), 8).shape == (8, 8, 3)
    # R12L is carried in full range: a plain number must not lose that
    frame = pack_frame(np.full((2, 48, 3), 0.5, np.float32), P.RGB12, G.Rec2020)
    by_member = measure.measure_light(frame, 48, 2, frame.size // 2, P.RGB12, G.Rec2020, E.PQ)
    by_value = measure.measure_light(frame, 48, 2, frame.size // 2, int(P.RGB12), int(G.Rec2020), np.int64(int(E.PQ)))
    assert by_value == by_member
    assert check_report([], arrived=np.int64(3))["frames"]["arrived"] == 3


# --- the commands -------------------------------------------------------------


def run(capsys, *argv):
    try:
        status = main(list(argv))
    except SystemExit as exit:  # argparse's usage errors
        status = exit.code
    out, err = capsys.readouterr()
    return status, out, err


@pytest.mark.parametrize("command", COMMANDS)
def test_every_command_has_help_with_examples(capsys, command):
    with pytest.raises(SystemExit) as exit:
        main([command, "--help"])
    assert exit.value.code == 0
    assert "examples:" in capsys.readouterr().out


def test_devices_json(capsys):
    status, out, _ = run(capsys, "devices", "--json", "--modes")
    assert status == 0
    (device,) = json.loads(out)
    assert device["name"] == "Virtual DeckLink" and device["input"] and device["output"]
    assert device["layer"] == "virtual card"  # what the plain build reaches its devices through
    modes = {m["name"]: m for m in device["modes"]}
    assert modes["HD1080p2997"]["frame_rate"] == "30000/1001"
    assert modes["HD1080p25"]["frame_rate"] == "25"
    # interlaced modes with their field rates, progressive ones without
    picked = {
        name: [modes[name][key] for key in ("short_name", "interlaced", "frame_rate", "field_rate")]
        for name in ("HD1080i50", "HD1080i5994", "NTSC", "PALp", "HD1080p2997")
    }
    assert picked == {
        "HD1080i50": ["1080i50", True, "25", "50"],
        "HD1080i5994": ["1080i59.94", True, "30000/1001", "60000/1001"],
        "NTSC": ["NTSC", True, "30000/1001", "60000/1001"],
        "PALp": ["PALp", False, "25", None],
        "HD1080p2997": ["1080p29.97", False, "30000/1001", None],
    }


def test_devices_modes_show_field_rates_of_interlaced_modes(capsys):
    status, out, _ = run(capsys, "devices", "--modes")
    assert status == 0
    assert "reached through the virtual card" in out
    rows = {cells[0]: cells[1:] for cells in (re.findall(r"[^│┃\s]+", line) for line in out.splitlines()) if cells}
    assert rows["HD1080i50"] == ["1080i50", "1920x1080", "25", "50"]
    assert rows["HD1080p50"] == ["1080p50", "1920x1080", "50", "-"]


@pytest.mark.parametrize(
    "name, mode",
    [
        ("2160p60", "Mode4K2160p60"),
        ("1080i50", "HD1080i50"),
        ("1080i25", "HD1080i50"),  # as 1080i/25 is written
        ("1080p23.98", "HD1080p2398"),
        ("1080p23.976", "HD1080p2398"),
        ("1080p29.97", "HD1080p2997"),
        ("1080P2997", "HD1080p2997"),
        ("720p59.94", "HD720p5994"),
        ("NTSC", "NTSC"),
        ("pal", "PAL"),
        ("hd1080p50", "HD1080p50"),
        ("2kDCI23.98", "Mode2kDCI2398"),
        ("640x480p60", "Mode640x480p60"),
    ],
)
def test_modes_answer_to_the_names_people_type(name, mode):
    assert modes.display_mode(name) == vl.DisplayMode.__members__[mode]


def test_every_mode_answers_to_its_names_and_no_name_to_two_modes():
    named = modes.mode_names()
    assert list(named) == list(vl.DisplayMode.__members__.values())
    for mode, described in named.items():
        for name in (mode.name, mode.name.upper(), described.short, *described.names):
            assert modes.display_mode(name) == mode, name


@pytest.mark.parametrize(
    "name, nearest",
    [("HD1080p49", "HD1080p48"), ("1080p23.97", "1080p23.976"), ("NTCS", "NTSC"), ("Foo", None)],
)
def test_an_unknown_mode_names_the_nearest(name, nearest):
    with pytest.raises(ValueError, match=f"unknown mode '{name}'") as error:
        modes.display_mode(name)
    hint = re.search(r"did you mean (.*)\? give", str(error.value))
    assert (nearest in re.split(r", | or ", hint.group(1))) if nearest else hint is None, str(error.value)


@pytest.mark.parametrize(
    "argv",
    [
        # capturing only: before, the mode was never looked at
        ["check", "--mode", "HD1080p49", "--frames", "1"],
        ["monitor", "--mode", "Foo", "--seconds", "0.5"],
        ["grab", "--mode", "1080p49", "--out", "never_{n}.png"],
        ["play", "bars", "--mode", "HD1080p51", "--seconds", "0.5"],
        ["check", "--send", "bars", "--mode", "1080i49"],
    ],
)
def test_every_command_refuses_an_unknown_mode_before_it_starts(capsys, tmp_path, monkeypatch, argv):
    monkeypatch.chdir(tmp_path)
    status, out, err = run(capsys, *argv)
    assert status == 2 and out == ""
    assert "argument --mode: unknown mode" in err and len(err.strip().splitlines()) == 1, err
    assert list(tmp_path.iterdir()) == []


def test_modes_as_people_write_them_work(capsys):
    status, out, _ = run(capsys, "check", "--send", "flat:100", "--mode", "720p59.94", "--frames", "1", "--json")
    assert status == 0 and json.loads(out)["mode"] == "HD720p5994"


def test_play_shows_frames_with_metadata(capsys, card):
    status, out, _ = run(capsys, "play", "window:1000", "--seconds", "0.2", "--hdr", "pq", "--mode", "HD1080p25")
    assert status == 0 and "MaxCLL" in out
    shown = card.shown_frames(0)
    assert shown and shown[-1].metadata.ints[card.bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc] == 2
    # one frame a period, also where the output would take more (the card unpaced)
    count = int(re.search(r"shown (\d+) frames?", out).group(1))
    assert 1 <= count <= 0.2 * 25 + 1


@pytest.mark.parametrize(
    "argv, message",
    [
        (["play", "bars", "--device", "4"], "no device 4"),
        (["play", "windw:3"], "neither a pattern"),
        (["play", "missing.png"], "no such image file"),
        (["play", "."], "'.' is a directory: give an image file"),
        (["play", ""], "an empty SOURCE: give an image file"),
        (["play", "window:1000:0"], "PERCENT is above 0 and at most 100, not '0'"),
        (["play", "bars", "--mode", "HD1080p51"], "unknown mode"),
        (["play", "window:20000"], "outside 0 to 10000"),
        (["play", "bars", "--format", "yuv99"], "unknown pixel format"),
        (["play", "bars", "--format", "BGRA", "--hdr", "pq"], "BGRA carries 8-bit SDR pictures"),
        (["check", "--frames", "0"], "argument --frames: a count of frames is a whole number from 1"),
        (["play", "bars", "--max-cll", "-5"], "a light level is 0 to 65535"),
        (["play", "bars", "--max-cll", "400", "--max-fall", "500"], "--max-fall 500 is above --max-cll 400"),
        (["grab", "--count", str(10**12)], "a count of frames is a whole number from 1 to 100000"),
        (["check", "--frames", "100001"], "a count of frames is a whole number from 1 to 100000"),
        (["monitor", "--seconds", "1e9"], "a time in seconds is above 0 and at most 604800"),
        (["play", "bars", "--mastering", "0.005,4000"], "0 <= MIN < MAX"),
        (["play", "bars", "--seconds", "0"], "a time in seconds is above 0"),
        (["grab", "--count", "2", "--out", "take.png"], "names one file for 2 frames"),
        (["grab", "--out", "take_{m}.png"], "not a file name pattern (field {m})"),
        # the pattern names files, and nothing else: no attributes, indexes, conversions or nested fields
        (["grab", "--out", "take_{n.__class__}.png"], "not a file name pattern (field {n.__class__})"),
        (["grab", "--out", "take_{n[0]}.png"], "not a file name pattern (field {n[0]})"),
        (["grab", "--out", "take_{0}.png"], "not a file name pattern (field {0})"),
        (["grab", "--out", "take_{n!r}.png"], "not a file name pattern (field {n})"),
        (["grab", "--out", "take_{n:{sequence}}.png"], "not a file name pattern (field {n})"),
        (["grab", "--out", "take_{n:s}.png"], "not a file name pattern (format 's')"),
        (["grab", "--out", "take_{n.png"], "not a file name pattern (expected '}' before end of string)"),
        (["grab", "--out", "take_{n:999999999999}.png"], "not a file name pattern (format '999999999999')"),
        (["grab", "--out", "x" * 300 + "_{n}.png"], "makes file names of up to 306 bytes"),
        (["grab", "--out", "take_{n}.jpg"], "no known file type"),
        (["grab", "--out", "/proc/no_folder/take_{n}.png"], "cannot make the folder '/proc/no_folder'"),
        (["check", "--out", "/proc/scopes"], "cannot make the folder '/proc/scopes'"),
        (["check", "--out", "/proc"], "cannot write in '/proc'"),
        (["grab", "--out", "take_{n}/frame.png"], "has a field in a folder's name"),
        (["grab", "--out", "/proc/take_{n}.png"], "cannot write in '/proc'"),
        (["grab", "--out", "take_{n}.png", "--as", "exr"], "end it in .exr"),
        (["monitor", "--virtual-card-signal", "bars", "--device", "2"], "no device 2"),
    ],
)
def test_errors_are_one_line_with_status_2(capsys, argv, message):
    status, _, err = run(capsys, *argv)
    assert status == 2
    assert message in err and len(err.strip().splitlines()) == 1, err


NO_DRIVER = (
    "no DeckLink driver found: the virtual card's library (vidlane_virtual_card/libvidlane_virtual_card.so) "
    "did not load: reinstall vidlane"
)
NO_DEVICE = "no DeckLink device found: connect a card and install its driver"


@pytest.mark.parametrize(
    "argv, without, status, out, line",
    [
        # no driver loads: an error, for a script too
        (["devices"], "driver", 2, "", NO_DRIVER),
        (["devices", "--json"], "driver", 2, "", NO_DRIVER),
        (["check"], "driver", 2, "", NO_DRIVER),
        # a driver without devices: a script gets the empty list
        (["devices"], "devices", 2, "", NO_DEVICE),
        (["devices", "--json"], "devices", 0, "[]\n", None),
        (["check"], "devices", 2, "", NO_DEVICE),
    ],
)
def test_without_a_driver_or_a_device(capsys, card, argv, without, status, out, line):
    if without == "driver":
        card.fail("CreateDeckLinkIteratorInstance", times=card.ALWAYS)
    else:
        card.configure([])
    assert run(capsys, *argv) == (status, out, f"vidlane {argv[0]}: {line}\n" if line else "")


@pytest.mark.parametrize(
    "name, make, message",
    [
        ("nan.tiff", non_finite_tiff(np.nan), "samples are not numbers (NaN) or infinite"),
        ("cut.exr", truncated_exr, "cannot read the image"),
    ],
)
def test_unusable_images_are_one_line_with_status_2(capfd, tmp_path, name, make, message):
    make(tmp_path / name)
    status, out, err = run(capfd, "play", str(tmp_path / name), "--seconds", "1")  # the libraries' own lines too
    assert status == 2 and out == ""
    assert message in err and name in err and len(err.strip().splitlines()) == 1, err


def test_usage_errors_are_one_line_with_status_2(capsys):
    with pytest.raises(SystemExit) as exit:
        main(["play"])
    assert exit.value.code == 2
    assert len(capsys.readouterr().err.strip().splitlines()) == 1


CHECK_KEYS = {"mode", "pixel_format", "colorspace", "eotf", "metadata", "timecode", "measured", "excursions", "frames"}


@pytest.mark.parametrize("transfer, nits", [("pq", 1000.0), ("hlg", 203.0)])
def test_check_send_round_trip(capsys, transfer, nits):
    status, out, _ = run(capsys, "check", "--send", f"window:{nits:g}", "--hdr", transfer, "--frames", "3", "--json")
    report = json.loads(out)
    assert status == 0, report["failures"]
    assert CHECK_KEYS | {"sent", "comparison", "passed"} <= report.keys()
    assert report["passed"] is True
    assert report["comparison"]["max_code_error"] == 0 and report["comparison"]["metadata_matches"] is True
    assert report["comparison"]["identical"] is True
    assert report["measured"]["max_cll"] == pytest.approx(nits, rel=0.012)
    assert report["measured"]["max_fall"] == pytest.approx(nits / 10, rel=0.015)
    assert set(report["metadata"]) == set(report["sent"])
    # declared from the sent frame, rounded up to whole cd/m²
    assert report["metadata"]["max_content_light_level"] == math.ceil(report["measured"]["max_cll"])
    assert report["metadata"]["max_frame_average_light_level"] == math.ceil(report["measured"]["max_fall"])
    assert {"below_black", "above_white", "reserved"} == report["excursions"].keys()
    assert {"arrived", "lost"} <= report["frames"].keys()


FORMATS = ["v210", "2vuy", "R10l", "R12L", "BGRA"]


@pytest.mark.parametrize("transfer", ["sdr", "pq", "hlg"])
@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("pattern", ["bars", "ramp", "flat:0", "flat:{peak}", "window:{peak}:50"])
def test_no_pattern_lands_in_the_codes_sdi_reserves(capsys, pattern, fmt, transfer):
    # black and peak of every format and transfer function, colours at reference white
    if fmt == "BGRA" and transfer != "sdr":
        pytest.skip("BGRA carries SDR only")
    source = pattern.format(peak=f"{transfer_peak(transfer):g}")
    argv = ["check", "--send", source, "--hdr", transfer, "--format", fmt, "--mode", "NTSC", "--frames", "1"]
    status, out, _ = run(capsys, *argv, "--json")
    report = json.loads(out)
    assert report["excursions"]["reserved"] == 0
    if fmt == "BGRA":  # the input takes an 8-bit RGB signal as R10l: no codes to compare with those sent
        assert report["failures"] == ["picture not compared: received RGB10 720x486, sent BGRA 720x486"]
        return
    assert status == 0, report["failures"]


def transfer_peak(transfer):
    from vidlane_tools.transfer import PEAK

    return PEAK[transfer]


def reserved_frame(fmt, width, height):
    """Frame bytes of the format whose samples are in SDI's reserved codes: all
    of them, or in v210 the luma, a third (the planes hold a pair's colour
    difference at each of its two pixels)."""
    if fmt == "2vuy":
        return np.full(width * height * 2, 0xFF, np.uint8), 1.0
    pack, value, share = {
        "v210": (vl.rgb_float_to_yuv10, -0.2, 1 / 3),  # luma 0
        "R10l": (vl.rgb_float_to_rgb10, 1.2, 1.0),  # 1023
        "R12L": (vl.rgb_float_to_rgb12, 0.0, 1.0),  # full-range black, 0
    }[fmt]
    return pack(np.full((height, width, 3), value, np.float32), width, height), share


@pytest.mark.parametrize("fmt", ["v210", "2vuy", "R10l", "R12L"])
def test_samples_in_the_reserved_codes_fail_the_check(capsys, fmt):
    width, height = 720, 486
    pixel_format = frames.pixel_format(fmt)
    packed, share = reserved_frame(fmt, width, height)
    signal = devices.Signal(
        np.zeros((height, width, 3), np.float32), packed, pixel_format, vl.Gamut.Rec709, vl.Eotf.SDR, None
    )
    devices.feed_virtual_card(0, vl.DisplayMode.NTSC, signal)
    status, out, _ = run(capsys, "check", "--format", fmt, "--frames", "1", "--json")
    report = json.loads(out)
    assert status == 1 and report["excursions"]["reserved"] == pytest.approx(share)
    reserved = frames.reserved_text(pixel_format)
    (failure,) = report["failures"]
    assert re.fullmatch(
        rf"\d+ samples \({share:.4%}\) are in SDI's reserved codes \({reserved} in {fmt}\): .*", failure
    ), failure


@pytest.mark.parametrize("fmt", ["v210", "2vuy", "R10l", "R12L"])
def test_check_send_reads_the_cards_padded_lines(capsys, fmt):
    # at 720 pixels the card's lines of some formats are longer than the packer's
    status, out, _ = run(
        capsys, "check", "--send", "bars", "--mode", "NTSC", "--format", fmt, "--frames", "1", "--json"
    )
    report = json.loads(out)
    assert status == 0, report["failures"]
    assert report["comparison"]["max_code_error"] == 0
    assert report["excursions"]["below_black"] == 0 and report["excursions"]["above_white"] == 0


def test_check_loses_no_frames_to_its_own_measuring(capsys):
    # more frames than the queue holds: two runs, each taken before it is measured
    status, out, _ = run(capsys, "check", "--send", "ramp", "--frames", "40", "--mode", "NTSC", "--json")
    assert status == 0
    assert json.loads(out)["frames"] == {"arrived": 40, "captured": 40, "lost": 0}


def test_check_fails_when_light_exceeds_the_metadata(capsys):
    status, out, _ = run(capsys, "check", "--send", "window:1000", "--max-cll", "800", "--frames", "2", "--json")
    assert status == 1
    assert not json.loads(out)["passed"]


def test_check_of_a_virtual_card_signal_with_scopes(capsys, tmp_path):
    status, out, _ = run(
        capsys,
        "check",
        "--virtual-card-signal",
        "bars",
        "--hdr",
        "pq",
        "--frames",
        "2",
        "--json",
        "--out",
        str(tmp_path),
    )
    report = json.loads(out)
    assert status == 0, report["failures"]
    assert report["timecode"] is not None and report["timecode"].startswith("10:00:00:")
    assert report["gamut"]["outside_rec709"] > 0  # Rec.2020 primaries at reference white
    assert report["metadata"]["max_content_light_level"] is not None
    for name in ("frame", "waveform", "vectorscope", "xy", "false_colour"):
        picture = images.read_image(tmp_path / f"{name}.png")
        assert picture.ndim == 3 and picture.max() > 0


def test_sdr_signals_have_no_light_levels_and_no_metadata(capsys):
    status, out, _ = run(capsys, "check", "--send", "bars", "--hdr", "sdr", "--frames", "2", "--json")
    report = json.loads(out)
    assert status == 0, report["failures"]
    assert report["measured"]["max_cll"] is None and report["measured"]["max_fall"] is None
    # SDR frames carry no HDR metadata, and the report says so for both sides: not a table of zeros
    assert report["metadata_carried"] is False and report["colorspace"] is None and report["eotf"] is None
    assert set(report["sent"].values()) == set(report["metadata"].values()) == {None}
    assert report["comparison"]["metadata_matches"] is True
    status, out, _ = run(capsys, "check", "--send", "bars", "--hdr", "sdr", "--frames", "1")
    assert status == 0 and "HDR metadata: none carried, none sent" in out and "metadata item" not in out


@pytest.mark.parametrize(
    "argv",
    [
        ["play", "bars", "--seconds", "0.1"],
        ["check", "--send", "bars", "--frames", "1"],
    ],
)
@pytest.mark.parametrize("transfer", ["sdr", "pq", "hlg"])
def test_only_hdr_signals_carry_hdr_metadata(capsys, card, argv, transfer):
    status, _, _ = run(capsys, *argv, "--hdr", transfer, "--mode", "NTSC")
    assert status == 0
    metadata = card.shown_frames(0)[-1].metadata
    if transfer == "sdr":  # a plain frame: neither EOTF nor colour space, nor any light level
        assert (metadata.ints, metadata.floats) == ({}, {})
    else:
        assert (
            metadata.ints[card.bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc] == {"pq": 2, "hlg": 3}[transfer]
        )
        assert metadata.floats[card.bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel] > 0


def test_an_sdr_virtual_card_signal_carries_no_metadata(capsys):
    status, out, _ = run(capsys, "check", "--virtual-card-signal", "ramp", "--hdr", "sdr", "--frames", "1", "--json")
    report = json.loads(out)
    assert status == 0 and report["metadata_carried"] is False


def sent_signal(source, fmt):
    from vidlane_tools.report import SentSignal

    signal = devices.build_signal(source, 720, 486, fmt, devices.SignalOptions(transfer="pq"))
    packed = signal.packed
    sent = SentSignal(
        packed, 720, 486, packed.size // 486, fmt, signal.colorspace, signal.eotf, signal.metadata_items()
    )
    return signal, sent


@pytest.mark.parametrize(
    "received, sent, fmt, identical, psnr, line",
    [
        ("flat:100", "flat:100", P.YUV10, True, False, "picture: identical to the one sent"),
        ("flat:100", "ramp", P.YUV10, False, True, r"picture: largest error \d+ code values, PSNR [0-9.]+ dB"),
        ("flat:100", "flat:100", P.RGB10, False, False, r"picture: not compared \(received YUV10 720x486, sent RGB10"),
    ],
    ids=["identical", "differing", "not compared"],
)
def test_a_comparison_says_whether_the_pictures_are_identical(received, sent, fmt, identical, psnr, line):
    import io

    from rich.console import Console
    from vidlane_tools.commands import check

    signal, _ = sent_signal(received, P.YUV10)
    devices.feed_virtual_card(0, vl.DisplayMode.NTSC, signal)
    capture = devices.Capture(0, P.YUV10)
    try:
        frame = capture.next()
    finally:
        capture.close()
    report = check_report([frame], sent=sent_signal(sent, fmt)[1])
    comparison = report["comparison"]
    # psnr_db is null for identical pictures: `identical` says why
    assert comparison["identical"] is identical and (comparison["psnr_db"] is not None) is psnr
    console = Console(file=io.StringIO(), width=200)
    check._print_report(report, console)
    assert re.search(f"^{line}", console.file.getvalue(), re.MULTILINE), console.file.getvalue()


@pytest.mark.parametrize("kind, suffix", [("png", ".png"), ("tiff", ".tiff"), ("exr", ".exr"), ("raw", ".raw")])
def test_grab_writes_frames(capsys, tmp_path, kind, suffix):
    pattern = str(tmp_path / f"f_{{n:02}}{suffix}")
    status, out, _ = run(
        capsys, "grab", "--count", "3", "--out", pattern, "--virtual-card-signal", "ramp", "--mode", "HD720p50"
    )
    assert status == 0
    arrived, written, lost = map(int, re.search(r"arrived (\d+), written (\d+), lost (\d+)", out).groups())
    assert written == 3 and arrived == written + lost
    files = sorted(tmp_path.glob(f"f_*{suffix}"))
    assert len(files) == 3
    if kind == "raw":
        sidecars = [json.loads(f.with_suffix(".json").read_text()) for f in files]
        assert sidecars[0]["row_bytes"] * sidecars[0]["height"] == files[0].stat().st_size
        assert sidecars[0]["timecode"].startswith("10:00:00:")
        numbers = [sidecar["frame_number"] for sidecar in sidecars]
        if lost == 0:  # consecutive frames, in order
            assert numbers == list(range(numbers[0], numbers[0] + 3))
    else:
        assert images.read_image(files[0]).shape == (720, 1280, 3)


def delayed_writes(monkeypatch, wait):
    """Each frame is written after `wait()` returns."""
    write = grab._write_frame

    def delayed(*args, **kwargs):
        wait()
        return write(*args, **kwargs)

    monkeypatch.setattr(grab, "_write_frame", delayed)


def grab_numbers(capsys, tmp_path, count):
    status, out, err = run(
        capsys,
        "grab",
        "--count",
        str(count),
        "--out",
        str(tmp_path / "f_{n:03}.raw"),
        "--virtual-card-signal",
        "ramp",
        "--mode",
        "NTSC",
    )
    counts = dict(
        zip(
            ("arrived", "written", "lost"),
            map(int, re.search(r"arrived (\d+), written (\d+), lost (\d+)", out).groups()),
        )
    )
    numbers = [json.loads(f.read_text())["frame_number"] for f in sorted(tmp_path.glob("f_*.json"))]
    return status, counts, numbers, err


def test_grab_writes_consecutive_frames_however_slow_writing_is(capsys, tmp_path, monkeypatch):
    # more frames than the card's queue holds (32), written three times slower than they arrive
    vc.configure([make_device(input_frame_rate=100)])
    delayed_writes(monkeypatch, lambda: time.sleep(0.03))
    status, counts, numbers, _ = grab_numbers(capsys, tmp_path, 36)
    assert status == 0
    assert counts == {"arrived": 36, "written": 36, "lost": 0}
    assert numbers == list(range(numbers[0], numbers[0] + 36))


def test_grab_counts_frames_lost_and_fails(capsys, tmp_path, monkeypatch):
    # frames held one at a time, and each write lasts until the card has
    # dropped a frame: however slowly a loaded machine delivers, frames are lost
    vc.configure([make_device(input_frame_rate=1000)])
    monkeypatch.setattr(devices, "memory_for_frames", lambda: 1)
    captures = []
    opened = grab.Capture.__init__

    def remember(self, *args, **kwargs):
        opened(self, *args, **kwargs)
        captures.append(self)

    monkeypatch.setattr(grab.Capture, "__init__", remember)

    def until_a_drop():
        deadline = time.monotonic() + 30
        while captures[-1].stats().frames_dropped == 0 and time.monotonic() < deadline:
            time.sleep(0.01)

    delayed_writes(monkeypatch, until_a_drop)
    status, counts, numbers, err = grab_numbers(capsys, tmp_path, 2)
    assert status == 1
    assert (
        counts["lost"] > 0 and counts["arrived"] == counts["written"] + counts["lost"] == numbers[-1] - numbers[0] + 1
    )
    assert "frames lost" in err and len(err.strip().splitlines()) == 1


def test_grab_refuses_to_overwrite_before_capturing(capsys, card, tmp_path):
    (tmp_path / "f_01.png").write_bytes(b"keep")
    argv = [
        "grab",
        "--count",
        "3",
        "--out",
        str(tmp_path / "f_{n:02}.png"),
        "--virtual-card-signal",
        "flat:100",
        "--mode",
        "NTSC",
    ]
    status, _, err = run(capsys, *argv)
    assert status == 2 and f"{tmp_path / 'f_01.png'} exists: give --force" in err
    assert sorted(p.name for p in tmp_path.iterdir()) == ["f_01.png"]  # nothing captured or written
    status, _, _ = run(capsys, *argv, "--force")
    assert status == 0 and images.read_image(tmp_path / "f_01.png").shape == (486, 720, 3)


OUT_COMMANDS = {
    "grab": (["grab", "--count", "2", "--mode", "NTSC", "--out"], "{folder}/f_{{n}}.png", ["f_0.png", "f_1.png"]),
    "check": (["check", "--frames", "1", "--mode", "NTSC", "--out"], "{folder}", ["frame.png", "waveform.png"]),
}


@pytest.mark.parametrize("command", sorted(OUT_COMMANDS))
def test_out_makes_missing_folders_before_capturing(capsys, tmp_path, command):
    argv, out, files = OUT_COMMANDS[command]
    folder = tmp_path / "new" / "deeper"
    status, _, err = run(capsys, *argv, out.format(folder=folder), "--virtual-card-signal", "ramp", "--hdr", "sdr")
    assert status == 0, err
    assert {p.name for p in folder.iterdir()} >= set(files)
    # a folder that cannot be made is a usage error before capturing: no
    # signal is fed, which a capture would wait for and fail on (status 1)
    (tmp_path / "file").write_bytes(b"")
    for folder, refusal in ((tmp_path / "file" / "sub", "cannot make the folder"), (tmp_path / "file", "not a folder")):
        status, _, err = run(capsys, *argv, out.format(folder=folder))
        assert status == 2 and refusal in err and str(folder) in err and len(err.splitlines()) == 1, err


def _interrupted(part):
    part.write_bytes(b"cut")
    raise KeyboardInterrupt


@pytest.mark.parametrize(
    "existing, write, force, raised, left",
    [
        # a file made after grab looked (by another grab, say) is kept without --force
        (b"theirs", lambda part: part.write_bytes(b"mine"), False, devices.ToolError, b"theirs"),
        (b"theirs", lambda part: part.write_bytes(b"mine"), True, None, b"mine"),
        (None, lambda part: part.write_bytes(b"mine"), False, None, b"mine"),
        # a write cut short leaves nothing under the name
        (None, _interrupted, False, KeyboardInterrupt, None),
        (b"theirs", _interrupted, True, KeyboardInterrupt, b"theirs"),
    ],
)
def test_grab_files_appear_whole_and_replace_only_with_force(tmp_path, existing, write, force, raised, left):
    path = tmp_path / "f_0.raw"
    if existing is not None:
        path.write_bytes(existing)
    if raised is None:
        grab._publish(path, write, force)
    else:
        with pytest.raises(raised):
            grab._publish(path, write, force)
    assert (path.read_bytes() if path.exists() else None) == left
    assert [p.name for p in tmp_path.iterdir()] == ([path.name] if left is not None else [])


@pytest.mark.parametrize("make", [os.mkfifo, os.mkdir], ids=["pipe", "folder"])
def test_grab_writes_only_files_even_with_force(capsys, card, tmp_path, make):
    # a device node or pipe replaced by a file would be harm (--out /dev/null)
    path = tmp_path / "f_0.raw"
    make(path)
    with pytest.raises(devices.ToolError, match="exists and is not a file"):
        grab._publish(path, lambda part: part.write_bytes(b"mine"), True)
    status, _, err = run(capsys, "grab", "--out", str(path), "--force", "--virtual-card-signal", "flat:100")
    assert status == 2 and "exists and is not a file" in err
    assert not path.is_file() and [p.name for p in tmp_path.iterdir()] == [path.name]


@pytest.mark.parametrize("target_exists", [True, False], ids=["link", "dangling link"])
def test_grab_writes_through_links_only_with_force(tmp_path, target_exists):
    target, link = tmp_path / "target.raw", tmp_path / "link.raw"
    if target_exists:
        target.write_bytes(b"theirs")
    link.symlink_to(target)
    with pytest.raises(devices.ToolError, match="exists: give --force"):
        grab._publish(link, lambda part: part.write_bytes(b"mine"), False)
    grab._publish(link, lambda part: part.write_bytes(b"mine"), True)
    assert link.is_symlink() and target.read_bytes() == b"mine"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.raw", "target.raw"]


def test_check_without_a_signal_fails(capsys):
    status, out, err = run(capsys, "check", "--frames", "3", "--json")
    report = json.loads(out)
    assert status == 1 and report["passed"] is False
    assert report["frames"] == {"arrived": 0, "lost": 0, "captured": 0}
    (line,) = err.strip().splitlines()
    assert "no signal at the input of device 0" in line and report["failures"] == [line.removeprefix("vidlane check: ")]


def test_monitor_lines_and_summary(capsys):
    status, out, _ = run(
        capsys, "monitor", "--seconds", "2", "--json", "--virtual-card-signal", "window:400", "--mode", "HD1080p25"
    )
    assert status == 0
    lines = [json.loads(line) for line in out.splitlines()]
    assert "summary" in lines[-1] and len(lines) == 3
    assert lines[0]["max_cll"] == pytest.approx(400, rel=0.012)
    assert lines[1]["frames_per_second"] >= 20


def test_monitor_honours_fractions_of_a_second(capsys):
    status, out, _ = run(capsys, "monitor", "--seconds", "0.5", "--json")
    assert status == 0
    second, summary = (json.loads(line) for line in out.splitlines())
    assert 0.5 <= summary["summary"]["seconds"] < 0.9


def test_monitor_summary_after_ctrl_c_adds_up(capsys, monkeypatch):
    measured = []

    def measure_until_ctrl_c(frame):
        if len(measured) == 2:
            raise KeyboardInterrupt
        measured.append(frame)
        return measure.measure_frame(frame)

    monkeypatch.setattr(monitor, "measure_frame", measure_until_ctrl_c)
    status, out, _ = run(capsys, "monitor", "--json", "--virtual-card-signal", "window:400", "--mode", "NTSC")
    summary = json.loads(out.splitlines()[-1])["summary"]
    assert status == 0
    assert summary["frames_measured"] == 2 <= summary["frames_taken"] <= summary["frames_arrived"]


def test_monitor_without_a_signal_keeps_reporting(capsys):
    status, out, _ = run(capsys, "monitor", "--seconds", "1", "--json")
    assert status == 0
    second, summary = (json.loads(line) for line in out.splitlines())
    assert second["signal"] is False and second["max_cll"] is None
    assert summary["summary"]["frames_taken"] == 0


def test_virtual_card_signal_is_for_the_virtual_card_only(capsys, monkeypatch):
    from vidlane_tools import devices

    monkeypatch.setattr(devices, "is_virtual_card", lambda device: False)
    status, _, err = run(capsys, "grab", "--virtual-card-signal", "bars")
    assert status == 2 and "virtual card only" in err


def console_command(*argv, **options):
    """The installed command (what `vidlane` runs), started as a process."""
    import subprocess
    import sys

    # Ctrl-C as at a terminal: a test run started in the background inherits
    # an ignored SIGINT, which Python would keep.
    command = (
        "import signal, sys; signal.signal(signal.SIGINT, signal.default_int_handler); "
        "from vidlane_tools.__main__ import run; sys.exit(run())"
    )
    return subprocess.Popen(
        [sys.executable, "-c", command, *argv],
        stderr=subprocess.PIPE,
        text=True,
        **options,
    )


def _ctrl_c():
    raise KeyboardInterrupt


def _import_failed_by_ctrl_c():
    # what an extension module's initialisation makes of a Ctrl-C inside it
    try:
        raise KeyboardInterrupt
    except KeyboardInterrupt:
        raise ImportError("initialization failed") from None


def test_the_exit_statuses_load_nothing_before_ctrl_c_is_handled():
    # __main__ takes them before its try: numpy, the card module or rich there
    # would let a Ctrl-C in their imports end in a traceback
    import subprocess
    import sys

    program = (
        "import sys, vidlane_tools.__main__, vidlane_tools.cli.status; "
        "print(sorted({name.split('.')[0] for name in sys.modules} & {'numpy', 'vidlane', 'rich'}))"
    )
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, check=True)
    assert result.stdout == "[]\n"


def test_every_module_of_the_package_imports_on_its_own():
    # each first in a fresh set of the package's modules: a circle of imports
    # fails whichever of its modules comes first
    import subprocess
    import sys

    program = """
import importlib, pkgutil, sys
import vidlane_tools
names = [module.name for module in pkgutil.walk_packages(vidlane_tools.__path__, "vidlane_tools.")]
for name in names:
    for loaded in [m for m in sys.modules if m.startswith("vidlane_tools.") and m != "vidlane_tools._measure"]:
        del sys.modules[loaded]
    importlib.import_module(name)
print(*names)
"""
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert {"vidlane_tools.cli.main", "vidlane_tools.commands.check"} <= set(result.stdout.split())


@pytest.mark.parametrize("ctrl_c", [_ctrl_c, _import_failed_by_ctrl_c])
def test_ctrl_c_during_the_imports_ends_without_a_traceback(monkeypatch, capsys, ctrl_c):
    import importlib.abc
    import sys

    from vidlane_tools.__main__ import run

    class CtrlC(importlib.abc.MetaPathFinder):
        def find_spec(self, name, path, target=None):
            if name == "vidlane_tools.cli.main":
                ctrl_c()
            return None

    monkeypatch.delitem(sys.modules, "vidlane_tools.cli.main")
    monkeypatch.setattr(sys, "meta_path", [CtrlC(), *sys.meta_path])
    monkeypatch.setattr(sys, "argv", ["vidlane", "devices"])
    assert run() == 130
    assert capsys.readouterr().err == "vidlane: interrupted\n"


def test_ctrl_c_while_waiting_ends_with_status_130():
    import signal
    import subprocess

    process = console_command("check", "--frames", "1", stdout=subprocess.DEVNULL)
    time.sleep(1.0)  # imported, and waiting for a frame that never comes
    process.send_signal(signal.SIGINT)
    _, err = process.communicate(timeout=30)
    assert process.returncode == 130 and re.fullmatch(r"vidlane( check)?: interrupted\n", err), err


def test_a_reader_gone_ends_quietly_with_status_141():
    import subprocess

    process = console_command("devices", "--modes", stdout=subprocess.PIPE)
    process.stdout.readline()
    process.stdout.close()  # as `| head -1` does
    _, err = process.communicate(timeout=30)
    assert process.returncode == 141 and err == ""


def test_a_closed_output_is_a_usage_error():
    # `vidlane devices >&-`: what it printed would vanish
    process = console_command("devices", preexec_fn=lambda: os.close(1))
    _, err = process.communicate(timeout=30)
    assert process.returncode == 2 and err.startswith("vidlane: standard output is closed")


def test_console_script_is_installed(tmp_path):
    import shutil
    import subprocess

    script = shutil.which("vidlane") or str(pathlib.Path(__import__("sys").executable).parent / "vidlane")
    result = subprocess.run(
        [script, "check", "--send", "flat:100", "--frames", "1", "--json"], capture_output=True, text=True, cwd=tmp_path
    )
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout)["passed"] is True
