"""Image files that carry what their signal is: written by vidlane_tools.images
and `vidlane grab`, read back by independent readers (the PNG chunks by a
reader here, TIFF and OpenEXR by their libraries) and by read_image, and sent
again with their own metadata by `check --send`."""

import dataclasses
import json
import math
import struct
import zlib

import colour
import numpy as np
import OpenEXR
import png
import pytest
import tifffile
import vidlane as vl
from vidlane_tools import frames, images
from vidlane_tools.cli.main import main
from vidlane_tools.frames import METADATA_FIELDS
from vidlane_tools.images import ImageMetadata

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunks(path):
    """A PNG's chunks as (type, data), their lengths and checksums checked."""
    data = path.read_bytes()
    assert data[:8] == SIGNATURE
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length : at + 12 + length])
        assert crc == zlib.crc32(kind + body), kind
        chunks.append((kind.decode("ascii"), body))
        at += 12 + length
    return chunks


def png_file(path, codes, bits, extra):
    """A PNG of RGB codes with `extra` chunks after its IHDR, put together here."""
    height, width = codes.shape[:2]

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, bits, 2, 0, 0, 0)
    rows = b"".join(b"\0" + row.astype(">u2" if bits == 16 else "u1").tobytes() for row in codes)
    path.write_bytes(
        SIGNATURE
        + chunk(b"IHDR", header)
        + b"".join(chunk(kind, body) for kind, body in extra)
        + chunk(b"IDAT", zlib.compress(rows))
        + chunk(b"IEND", b"")
    )


ITEMS = dict(
    zip(METADATA_FIELDS, (0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290, 4000.0, 0.005, 1234, 321.5))
)
HDR = ImageMetadata("pq", "Rec2020", ITEMS, "10:00:01:17", False, {"mode": "HD1080p25", "frame_number": 7})
PICTURE = np.random.default_rng(5).random((6, 10, 3), dtype=np.float32)


def with_items(**items):
    return dict(ITEMS, **items)


# (metadata, the cICP, mDCv and cLLi chunks written), the values in the units the PNG specification gives
PNG_CASES = {
    "pq, every item": (
        HDR,
        [
            ("cICP", bytes([9, 16, 0, 1])),
            ("mDCv", struct.pack(">8H2I", 35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450, 40_000_000, 50)),
            ("cLLi", struct.pack(">2I", 12_340_000, 3_215_000)),
        ],
    ),
    "sdr Rec.709, no items": (ImageMetadata("sdr", "Rec709"), [("cICP", bytes([1, 1, 0, 1]))]),
    "hlg, MaxCLL alone": (
        ImageMetadata(
            "hlg", "Rec2020", with_items(**dict.fromkeys(METADATA_FIELDS[:10]), max_frame_average_light_level=None)
        ),
        [("cICP", bytes([9, 18, 0, 1])), ("cLLi", struct.pack(">2I", 12_340_000, 0))],
    ),
    "no white point": (
        ImageMetadata("pq", "Rec601", with_items(white_point_x=None)),
        [("cICP", bytes([6, 16, 0, 1])), ("cLLi", struct.pack(">2I", 12_340_000, 3_215_000))],
    ),
    "beyond what the chunks hold": (
        ImageMetadata(
            None, "Rec2020", with_items(max_display_mastering_luminance=1e6, max_content_light_level=math.nan)
        ),
        [],
    ),
}


@pytest.mark.parametrize("metadata, expected", PNG_CASES.values(), ids=PNG_CASES)
@pytest.mark.parametrize("bits", [8, 16])
def test_png_carries_its_signal_in_cicp_mdcv_and_clli(tmp_path, metadata, expected, bits):
    path = images.write_image(tmp_path / "a.png", PICTURE, bits=bits, metadata=metadata)
    chunks = png_chunks(path)
    kinds = [kind for kind, _ in chunks]
    # after the header and before the pixels, as the specification orders them
    assert kinds == ["IHDR", *(kind for kind, _ in expected), "IDAT", "IEND"]
    assert chunks[1 : 1 + len(expected)] == expected
    assert chunks[0][1][8] == bits
    back, read = images.read_image_with_metadata(path)
    np.testing.assert_allclose(back, PICTURE, atol=0.5 / ((1 << bits) - 1) + 1e-7)
    with open(path, "rb") as f:  # another reader takes it whole
        width, height, rows, info = png.Reader(file=f).asDirect()
        assert (width, height, info["bitdepth"], len(list(rows))) == (10, 6, bits, 6)


@pytest.mark.parametrize("suffix", [".png", ".tiff", ".exr"])
def test_metadata_reads_back_as_written(tmp_path, suffix):
    _, read = images.read_image_with_metadata(images.write_image(tmp_path / f"a{suffix}", PICTURE, metadata=HDR))
    assert (read.transfer, read.colorspace) == ("pq", "Rec2020")
    assert read.metadata == {field: pytest.approx(value, abs=1e-12) for field, value in ITEMS.items()}
    if suffix != ".png":  # PNG's chunks hold no timecode
        assert (read.timecode, read.timecode_drop_frame) == ("10:00:01:17", False)
        assert read.description["frame_number"] == 7


def test_a_png_without_chunks_says_nothing(tmp_path):
    _, read = images.read_image_with_metadata(images.write_image(tmp_path / "a.png", PICTURE))
    assert read == ImageMetadata()
    assert [kind for kind, _ in png_chunks(tmp_path / "a.png")] == ["IHDR", "IDAT", "IEND"]


@pytest.mark.parametrize("bits, black, white", [(8, 16, 235), (16, 4096, 60160)])
def test_a_narrow_range_png_reads_with_black_at_0_and_white_at_1(tmp_path, bits, black, white):
    codes = np.array([[[black] * 3, [white] * 3, [(black + white) // 2] * 3]])
    png_file(tmp_path / "narrow.png", codes, bits, [(b"cICP", bytes([9, 18, 0, 0]))])
    rgb, read = images.read_image_with_metadata(tmp_path / "narrow.png")
    np.testing.assert_allclose(rgb[0, :2, 0], [0.0, 1.0], atol=1e-6)
    assert (read.transfer, read.colorspace) == ("hlg", "Rec2020")


# (file, how it is made, what reads back): what others write, or damaged, says nothing wrong
FOREIGN = [
    ("short_cicp.png", lambda path: png_file(path, np.zeros((1, 1, 3), int), 8, [(b"cICP", b"\x09\x10\x00")]), None),
    (
        "srgb_cicp.png",  # sRGB's transfer characteristics (13): primaries known, transfer not
        lambda path: png_file(path, np.zeros((1, 1, 3), int), 8, [(b"cICP", bytes([1, 13, 0, 1]))]),
        ImageMetadata(None, "Rec709"),
    ),
    ("text.tiff", lambda path: tifffile.imwrite(path, np.zeros((2, 2, 3), np.uint8), description="hello"), None),
    ("shape.tiff", lambda path: tifffile.imwrite(path, np.zeros((2, 2, 3), np.uint8)), None),
    (
        "odd.tiff",
        lambda path: tifffile.imwrite(
            path,
            np.zeros((2, 2, 3), np.uint8),
            metadata=None,
            description=json.dumps(
                {"eotf": 2, "colorspace": "Rec2020", "metadata": {"max_content_light_level": "1000"}}
            ),
        ),
        "Rec2020",
    ),
]


@pytest.mark.parametrize("name, make, expected", FOREIGN, ids=[case[0] for case in FOREIGN])
def test_files_from_elsewhere_say_only_what_they_hold(tmp_path, name, make, expected):
    make(tmp_path / name)
    _, read = images.read_image_with_metadata(tmp_path / name)
    if isinstance(expected, ImageMetadata):
        assert read == expected
    else:
        assert read.transfer is None and read.colorspace == expected
        assert set(read.metadata.values()) == {None}


def test_tiff_holds_the_sidecar_as_its_description(tmp_path):
    path = images.write_image(tmp_path / "a.tiff", PICTURE, metadata=HDR)
    with tifffile.TiffFile(path) as tiff:
        description = json.loads(tiff.pages.first.description)
    assert description == {
        "mode": "HD1080p25",
        "frame_number": 7,
        "colorspace": "Rec2020",
        "eotf": "PQ",
        "metadata": ITEMS,
        "timecode": "10:00:01:17",
        "timecode_drop_frame": False,
    }


@pytest.mark.parametrize(
    "mode, timecode, frame, second_of_pair",
    [
        ("HD1080p25", "10:00:01:17", 17, False),
        ("HD1080p50", "10:00:01:37", 18, True),  # SMPTE ST 12-1: frame pairs above 30 frames a second
        ("HD1080p50", "10:00:01:06", 3, False),
        ("HD1080i50", "10:00:01:24", 24, False),  # 25 frames a second
    ],
)
def test_exr_holds_chromaticities_and_timecode(tmp_path, mode, timecode, frame, second_of_pair):
    metadata = dataclasses.replace(HDR, timecode=timecode, description={"mode": mode})
    path = images.write_image(tmp_path / "a.exr", PICTURE, metadata=metadata)
    with OpenEXR.File(str(path)) as exr:
        header = exr.header()
        chromaticities = header["chromaticities"]
        code = header["timeCode"]
        assert (code.hours, code.minutes, code.seconds, code.frame) == (10, 0, 1, frame)
        assert (code.fieldPhase, code.dropFrame) == (second_of_pair, False)
        assert json.loads(header["vidlane"])["values"] == "signal"
        assert "whiteLuminance" not in header
    rec2020 = colour.RGB_COLOURSPACES["ITU-R BT.2020"]
    expected = [*rec2020.primaries.ravel(), *rec2020.whitepoint]
    np.testing.assert_allclose(chromaticities, expected, atol=1e-6)
    assert images.read_image_with_metadata(path)[1].timecode == timecode


def published_display_light(rgb, transfer):
    if transfer == "pq":
        return colour.models.eotf_ST2084(rgb)
    if transfer == "hlg":  # BT.2100's OOTF on the Rec.2020 luminance
        return colour.models.eotf_BT2100_HLG(rgb, L_W=1000)
    return colour.models.eotf_BT1886(rgb, L_B=0, L_W=100)


@pytest.mark.parametrize("transfer", ["pq", "hlg", "sdr"])
def test_linear_exr_holds_display_light_and_reads_back_as_signal(tmp_path, transfer):
    metadata = ImageMetadata(transfer, "Rec2020")
    path = images.write_image(tmp_path / "a.exr", PICTURE, metadata=metadata, linear=True)
    with OpenEXR.File(str(path)) as exr:
        light = np.asarray(exr.channels()["RGB"].pixels)
        assert exr.header()["whiteLuminance"] == 1.0  # (1, 1, 1) is 1 cd/m²
    np.testing.assert_allclose(light, published_display_light(PICTURE.astype(np.float64), transfer), rtol=1e-5)
    back, read = images.read_image_with_metadata(path)
    np.testing.assert_allclose(back, PICTURE, atol=2e-5)
    assert read.transfer == transfer


@pytest.mark.parametrize(
    "name, metadata, message",
    [
        ("a.png", HDR, "display light is written to OpenEXR images"),
        ("a.exr", ImageMetadata(None, "Rec2020"), "display light needs the picture's transfer function"),
        ("a.exr", None, "display light needs the picture's transfer function"),
    ],
)
def test_display_light_needs_an_exr_and_a_transfer_function(tmp_path, name, metadata, message):
    with pytest.raises(images.ImageError, match=message):
        images.write_image(tmp_path / name, PICTURE, metadata=metadata, linear=True)
    assert list(tmp_path.iterdir()) == []


def run(capsys, *argv):
    try:
        status = main(list(argv))
    except SystemExit as exit:  # argparse's usage errors
        status = exit.code
    out, err = capsys.readouterr()
    return status, out, err


GRABBED = [("f.png", []), ("f.tiff", []), ("f.exr", []), ("f.exr", ["--linear"])]  # file, grab's options
SIGNAL = ["--mode", "HD720p50", "--virtual-card-signal", "window:500"]
SENT = ["--hdr", "hlg", "--max-cll", "800", "--max-fall", "80", "--primaries", "p3d65", "--mastering", "2000,0.001"]


@pytest.mark.parametrize("argv, bits", [([], 16), (["--bits", "8"], 8)])
def test_grab_writes_16_bit_png_by_default(capsys, tmp_path, argv, bits):
    status, _, err = run(capsys, "grab", "--out", str(tmp_path / "f.png"), *argv, *SIGNAL, *SENT)
    assert status == 0, err
    chunks = dict(png_chunks(tmp_path / "f.png"))
    assert chunks["IHDR"][8] == bits
    assert chunks["cICP"] == bytes([9, 18, 0, 1])
    assert chunks["cLLi"] == struct.pack(">2I", 8_000_000, 800_000)


@pytest.mark.parametrize(
    "fmt, name, grab",
    [
        *((fmt, name, grab) for fmt in ("v210", "R12L") for name, grab in GRABBED),
        ("v210", "f.exr", ["--bits", "16"]),  # half holds 11 bits: 10-bit codes whole, 12-bit ones not
    ],
)
def test_a_grabbed_image_packs_back_to_the_frames_codes(capsys, tmp_path, fmt, name, grab):
    ramp = ["--mode", "HD720p50", "--format", fmt, "--hdr", "hlg", "--virtual-card-signal", "ramp"]
    for out, options in ((tmp_path / "f.raw", []), (tmp_path / name, grab)):
        status, _, err = run(capsys, "grab", "--out", str(out), *options, *ramp)
        assert status == 0, err
    sidecar = json.loads((tmp_path / "f.json").read_text())
    pixel_format = frames.pixel_format(fmt)
    raw = np.fromfile(tmp_path / "f.raw", np.uint8)
    packed = frames.pack_frame(images.read_image(tmp_path / name), pixel_format, vl.Gamut.Rec2020)
    codes = frames.code_planes(raw, 1280, 720, pixel_format, sidecar["row_bytes"])
    for grabbed, sent in zip(codes, frames.code_planes(packed, 1280, 720, pixel_format)):
        np.testing.assert_array_equal(grabbed, sent)


@pytest.mark.parametrize("name, grab", GRABBED)
def test_check_send_of_a_grabbed_file_restores_its_metadata(capsys, default_card, tmp_path, name, grab):
    path = str(tmp_path / name)
    status, _, err = run(capsys, "grab", "--out", path, *grab, *SIGNAL, *SENT)
    assert status == 0, err
    default_card.reset()  # the input back to the loopback: what check sends, it captures
    # sent again with no signal options: as grabbed
    status, out, _ = run(capsys, "check", "--send", path, "--frames", "1", "--json", "--mode", "HD720p50")
    report = json.loads(out)
    assert status == 0, report["failures"]
    assert (report["eotf"], report["colorspace"]) == ("HLG", "Rec2020")
    assert report["metadata"] == pytest.approx(
        {
            **dict(zip(METADATA_FIELDS[:6], (0.680, 0.320, 0.265, 0.690, 0.150, 0.060))),
            "white_point_x": 0.3127,
            "white_point_y": 0.3290,
            "max_display_mastering_luminance": 2000.0,
            "min_display_mastering_luminance": 0.001,
            "max_content_light_level": 800.0,
            "max_frame_average_light_level": 80.0,
        }
    )
    assert report["comparison"]["metadata_matches"] is True
    assert report["comparison"]["max_code_error"] <= 1
    # an option overrides what the file says; its light levels are of another transfer function then
    status, out, _ = run(
        capsys, "check", "--send", path, "--frames", "1", "--json", "--mode", "HD720p50", "--hdr", "pq"
    )
    report = json.loads(out)
    assert report["eotf"] == "PQ"
    assert report["metadata"]["max_display_mastering_luminance"] == 2000.0
    assert report["metadata"]["max_content_light_level"] == math.ceil(report["measured"]["max_cll"])


@pytest.mark.parametrize(
    "argv, message",
    [
        (["--out", "f.png", "--bits", "32"], "--bits 32 does not suit png files: bits a sample are 16 or 8"),
        (["--out", "f.raw", "--bits", "16"], "--bits 16 does not suit raw files"),
        (["--out", "f.tiff", "--linear"], "--linear writes OpenEXR files"),
    ],
)
def test_grab_refuses_bits_and_display_light_its_files_cannot_hold(capsys, tmp_path, monkeypatch, argv, message):
    monkeypatch.chdir(tmp_path)
    status, _, err = run(capsys, "grab", *argv, *SIGNAL)
    assert status == 2 and message in err and len(err.strip().splitlines()) == 1, err
    assert list(tmp_path.iterdir()) == []
