"""The packed layouts through the module's entry points: worked examples,
line sizes (v210's packed and aligned lines, R12L's groups), and round trips
from RGB through each format and back."""

import numpy as np
import pytest
import vidlane

R709 = vidlane.Gamut.Rec709


def grey(w, h, value, dtype=np.float32):
    return np.full((h, w, 3), value, dtype=dtype)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: vidlane.rgb_to_bgra(np.array([[[10, 20, 30]]], np.uint8), 1, 1), [30, 20, 10, 255]),
        (lambda: vidlane.rgb_float_to_yuv8(grey(2, 1, 0) + [1, 0, 0], 2, 1), [102, 63, 240, 63]),
        (lambda: vidlane.yuv8_to_rgb_uint16(np.array([102, 63, 240, 63], np.uint8), 2, 1), [65535, 150, 0] * 2),
        (
            lambda: vidlane.yuv8_to_rgb_uint16(np.array([102, 63, 240, 63], np.uint8), 2, 1, output_narrow_range=True),
            [60272, 4224, 4052] * 2,
        ),
        (lambda: vidlane.rgb_float_to_yuv10(grey(6, 1, 0.5), 6, 1), bytes.fromhex("00DA0720F601681F00DA0720F601681F")),
        (
            lambda: vidlane.rgb_uint16_to_rgb10(np.array([[[940 << 6, 64 << 6, 502 << 6]]], np.uint16), 1, 1),
            bytes.fromhex("D80704EB"),
        ),
        (lambda: vidlane.rgb10_to_uint16(np.frombuffer(bytes.fromhex("D80704EB"), np.uint8), 1, 1), [65535, 0, 32767]),
        (lambda: vidlane.rgb10_to_float(np.frombuffer(bytes.fromhex("D80704EB"), np.uint8), 1, 1), [1.0, 0.0, 0.5]),
        (
            lambda: vidlane.rgb_uint16_to_rgb12(np.array([[[65535, 32768, 4096]]], np.uint16), 1, 1),
            bytes.fromhex("FF0F800001") + bytes(31),
        ),
        (
            lambda: vidlane.rgb12_to_uint16(np.frombuffer(bytes.fromhex("FF0F800001") + bytes(31), np.uint8), 1, 1),
            [65520, 32768, 4096],
        ),
    ],
)
def test_worked_examples(call, expected):
    got = call()
    if isinstance(expected, bytes):
        assert got.tobytes() == expected
    else:
        assert got.reshape(-1).tolist() == expected


def test_unpack_2vuy_repeats_the_pair_chroma():
    planes = vidlane.unpack_2vuy(np.array([100, 50, 200, 60], np.uint8), 2, 1)
    assert list(planes) == ["y", "cb", "cr"]
    assert [planes[k].tolist() for k in planes] == [[[50, 60]], [[100, 100]], [[200, 200]]]


# --- v210 line sizes ---------------------------------------------------------------


def test_v210_packers_write_packed_lines_and_decoders_default_to_aligned_ones():
    rgb = grey(1280, 720, 0.5)
    packed = vidlane.rgb_float_to_yuv10(rgb, 1280, 720)
    assert packed.shape == (3424 * 720,)
    with pytest.raises(RuntimeError, match="^Input array size too small for v210 format$"):
        vidlane.yuv10_to_rgb_float(packed, 1280, 720)
    assert np.array_equal(vidlane.yuv10_to_rgb_float(packed, 1280, 720, row_bytes=3424), rgb)

    # A captured frame's lines are aligned to 128 bytes: 3456 at this width.
    captured = np.zeros((720, 3456), np.uint8)
    captured[:, :3424] = packed.reshape(720, 3424)
    captured[:, 3424:] = 0xAB  # padding the decoders must skip
    assert np.array_equal(vidlane.yuv10_to_rgb_float(captured.reshape(-1), 1280, 720), rgb)


def test_v210_lines_of_1920_are_both_packed_and_aligned():
    packed = vidlane.rgb_float_to_yuv10(grey(1920, 2, 0.5), 1920, 2)
    assert packed.shape == (5120 * 2,)
    assert np.all(vidlane.yuv10_to_rgb_uint16(packed, 1920, 2) == 32767)


@pytest.mark.parametrize("w", [1280, 1281, 7])
def test_unpack_v210_reads_packed_or_aligned_lines_by_the_size(w):
    """A packer's output (exactly packed lines) and a captured frame (aligned
    lines, padding after each) unpack to the same planes; a size that is
    neither is refused."""
    h = 3
    packed_line, aligned_line = (w + 5) // 6 * 16, (w + 47) // 48 * 128
    rgb = np.random.default_rng(3).integers(0, 65536, size=(h, w, 3), dtype=np.uint16)
    packed = vidlane.rgb_uint16_to_yuv10(rgb, w, h)
    assert packed.shape == (packed_line * h,)
    from_packed = vidlane.unpack_v210(packed, w, h)

    aligned = np.full((h, aligned_line), 0xAB, np.uint8)  # padding the unpacker must skip
    aligned[:, :packed_line] = packed.reshape(h, packed_line)
    for frame in (aligned.reshape(-1), np.concatenate([aligned.reshape(-1), np.zeros(5, np.uint8)])):
        from_aligned = vidlane.unpack_v210(frame, w, h)
        assert list(from_aligned) == ["y", "cb", "cr"]
        for key in from_packed:
            assert np.array_equal(from_aligned[key], from_packed[key])
    # Every line reads the same codes as the first line of its own.
    for line in range(h):
        one = vidlane.unpack_v210(packed.reshape(h, packed_line)[line], w, 1)
        for key in from_packed:
            assert np.array_equal(from_packed[key][line], one[key][0])
    assert from_packed["y"].dtype == np.uint16 and from_packed["y"].max() <= 1023

    for size in (packed_line * h + 1, aligned_line * h - 1):
        with pytest.raises(RuntimeError, match="^Input array size too small for v210 format$"):
            vidlane.unpack_v210(np.zeros(size, np.uint8), w, h)


def test_rgb12_lines_are_whole_groups():
    assert vidlane.rgb_float_to_rgb12(grey(1920, 1, 0.5), 1920, 1).shape == (8640,)
    assert vidlane.rgb_float_to_rgb12(grey(1921, 1, 0.5), 1921, 1).shape == (8676,)


# --- round trips ---------------------------------------------------------------------

# (packer, decoder, keyword arguments of both, largest error in normalised units)
ROUND_TRIPS = [
    ("rgb_float_to_yuv8", "yuv8_to_rgb_float", {}, 0.012),
    ("rgb_float_to_yuv8", "yuv8_to_rgb_float", {"matrix": vidlane.Gamut.Rec2020}, 0.012),
    ("rgb_float_to_yuv10", "yuv10_to_rgb_float", {}, 0.003),
    ("rgb_float_to_yuv10", "yuv10_to_rgb_float", {"matrix": vidlane.Gamut.Rec601}, 0.003),
    ("rgb_float_to_rgb10", "rgb10_to_float", {}, 0.6 / 876),
    ("rgb_float_to_rgb12", "rgb12_to_float", {}, 0.6 / 4095),
]


@pytest.mark.parametrize("pack, decode, kwargs, tolerance", ROUND_TRIPS)
@pytest.mark.parametrize("width", [2, 7, 48, 53])
def test_round_trip_comes_back_close(pack, decode, kwargs, tolerance, width):
    # Both pixels of a pair equal, so 4:2:2 loses nothing but quantisation.
    half = np.random.default_rng(width).uniform(0.05, 0.95, size=(3, (width + 1) // 2, 3))
    rgb = np.repeat(half, 2, axis=1)[:, :width].astype(np.float32)
    packed = getattr(vidlane, pack)(rgb, width, 3, **kwargs)
    row = {"rgb_float_to_yuv10": (width + 5) // 6 * 16}.get(pack, -1)
    back = getattr(vidlane, decode)(packed, width, 3, row_bytes=row, **kwargs)
    if width % 2 and "yuv" in pack:  # the last pixel is paired with a fill pixel
        back, rgb = back[:, :-1], rgb[:, :-1]
    assert np.max(np.abs(back - rgb)) <= tolerance


@pytest.mark.parametrize(
    "pack, decode", [("rgb_uint16_to_rgb10", "rgb10_to_uint16"), ("rgb_uint16_to_rgb12", "rgb12_to_uint16")]
)
@pytest.mark.parametrize("narrow_in, narrow_out", [(False, True), (True, False)])
def test_cross_range_round_trip_keeps_the_range(pack, decode, narrow_in, narrow_out):
    """Pack from one range into the other and read back into the first."""
    rgb = np.random.default_rng(4).integers(4096, 60161, size=(2, 9, 3), dtype=np.uint16)
    packed = getattr(vidlane, pack)(rgb, 9, 2, input_narrow_range=narrow_in, output_narrow_range=narrow_out)
    back = getattr(vidlane, decode)(packed, 9, 2, input_narrow_range=narrow_out, output_narrow_range=narrow_in)
    step = 65536 / (876 if "10" in pack else 3504)
    assert np.max(np.abs(back.astype(int) - rgb)) <= step
