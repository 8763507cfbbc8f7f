"""Every conversion function against the numpy model of convert_reference,
compared exactly on random frames: odd widths and widths around the group
sizes (2, 6, 8, 48), out-of-range samples, NaN and infinities, padded rows,
and inputs in every memory layout (strided, reversed, Fortran, unaligned);
packed input also as raw bytes (bytes, bytearray, memoryview)."""

import math

import convert_reference as ref
import numpy as np
import pytest
import vidlane
from hypothesis import given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

MATRICES = [vidlane.Gamut.Rec601, vidlane.Gamut.Rec709, vidlane.Gamut.Rec2020]

# (function, input element type, reference, keyword arguments it takes)
PACKERS = [
    ("rgb_to_bgra", np.uint8, ref.rgb_to_bgra, ()),
    ("rgb_uint8_to_yuv8", np.uint8, ref.rgb_to_yuv8, ("matrix", "input_narrow_range", "output_narrow_range")),
    ("rgb_uint16_to_yuv8", np.uint16, ref.rgb_to_yuv8, ("matrix", "input_narrow_range", "output_narrow_range")),
    ("rgb_float_to_yuv8", np.float32, ref.rgb_to_yuv8, ("matrix", "output_narrow_range")),
    ("rgb_uint16_to_yuv10", np.uint16, ref.rgb_to_yuv10, ("matrix", "input_narrow_range", "output_narrow_range")),
    ("rgb_float_to_yuv10", np.float32, ref.rgb_to_yuv10, ("matrix", "output_narrow_range")),
    ("rgb_uint16_to_rgb10", np.uint16, ref.rgb_to_rgb10, ("input_narrow_range", "output_narrow_range")),
    ("rgb_float_to_rgb10", np.float32, ref.rgb_to_rgb10, ("output_narrow_range",)),
    ("rgb_uint16_to_rgb12", np.uint16, ref.rgb_to_rgb12, ("input_narrow_range", "output_narrow_range")),
    ("rgb_float_to_rgb12", np.float32, ref.rgb_to_rgb12, ("output_narrow_range",)),
]

# Bytes of one line: (the least a row may hold, the default row).
LINES = {
    "2vuy": (lambda w: 2 * w, lambda w: 2 * w),
    "v210": (lambda w: (w + 5) // 6 * 16, ref.v210_aligned_row),
    "RGB10": (lambda w: 4 * w, lambda w: 4 * w),
    "RGB12": (ref.rgb12_row, ref.rgb12_row),
}

# (function, format, reference, keyword arguments besides row_bytes)
DECODERS = [
    ("yuv8_to_rgb_uint16", "2vuy", ref.yuv8_to_rgb_uint16, ("matrix", "input_narrow_range", "output_narrow_range")),
    ("yuv8_to_rgb_float", "2vuy", ref.yuv8_to_rgb_float, ("matrix", "input_narrow_range")),
    ("yuv10_to_rgb_uint16", "v210", ref.yuv10_to_rgb_uint16, ("matrix", "input_narrow_range", "output_narrow_range")),
    ("yuv10_to_rgb_float", "v210", ref.yuv10_to_rgb_float, ("matrix", "input_narrow_range")),
    ("rgb10_to_uint16", "RGB10", ref.rgb10_to_uint16, ("input_narrow_range", "output_narrow_range")),
    ("rgb10_to_float", "RGB10", ref.rgb10_to_float, ("input_narrow_range",)),
    ("rgb12_to_uint16", "RGB12", ref.rgb12_to_uint16, ("input_narrow_range", "output_narrow_range")),
    ("rgb12_to_float", "RGB12", ref.rgb12_to_float, ("input_narrow_range",)),
]

UNPACKERS = [
    ("unpack_2vuy", "2vuy", ref.unpack_2vuy),
    ("unpack_v210", "v210", ref.unpack_v210),
    ("unpack_rgb10", "RGB10", ref.unpack_rgb10),
    ("unpack_rgb12", "RGB12", ref.unpack_rgb12),
]

WIDTHS = st.one_of(st.integers(0, 20), st.sampled_from([23, 41, 47, 48, 49, 95, 96, 97, 101]))
HEIGHTS = st.integers(0, 3)
LAYOUTS = ["c", "fortran", "reversed", "strided", "unaligned"]
# Packed input also comes as raw bytes in other buffer objects.
PACKED_FORMS = LAYOUTS[:4] + ["bytes", "bytearray", "memoryview"]

# Each exactly a float32 (1e30 is not), as hypothesis requires of an array's elements.
SPECIAL_FLOATS = [float(np.float32(v)) for v in (math.nan, math.inf, -math.inf, 1e30, -1e30, 3e9, -0.0, 0.5, 1.0)]
FLOATS = st.one_of(st.floats(-0.75, 1.75, width=32), st.sampled_from(SPECIAL_FLOATS))


def elements(dtype):
    if dtype == np.float32:
        return FLOATS
    return st.integers(0, np.iinfo(dtype).max)


def relaid(a, layout):
    """The same values in another memory layout."""
    if layout == "fortran":
        return np.asfortranarray(a)
    if layout == "reversed":
        flip = (slice(None, None, -1),) * a.ndim
        return a[flip].copy()[flip]
    if layout == "strided":
        wide = np.zeros(a.shape[:-1] + (2 * a.shape[-1],), dtype=a.dtype)
        wide[..., ::2] = a
        return wide[..., ::2]
    if layout in ("bytes", "bytearray", "memoryview"):
        return {"bytes": bytes, "bytearray": bytearray, "memoryview": memoryview}[layout](a.tobytes())
    if layout == "unaligned":
        raw = np.zeros(a.nbytes + 1, dtype=np.uint8)
        out = raw[1:].view(a.dtype).reshape(a.shape)
        out[...] = a
        return out
    return a


def options(data, names):
    drawn = {}
    for name in names:
        if name == "matrix":
            drawn[name] = data.draw(st.sampled_from(MATRICES), label=name)
        else:
            drawn[name] = data.draw(st.booleans(), label=name)
    return drawn


def assert_same(got, expected):
    assert got.dtype == expected.dtype
    assert got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("name, dtype, reference, names", PACKERS, ids=[p[0] for p in PACKERS])
@settings(max_examples=60, deadline=None)
@given(data=st.data())
def test_packer_matches_reference(name, dtype, reference, names, data):
    w, h = data.draw(WIDTHS, label="width"), data.draw(HEIGHTS, label="height")
    rgb = data.draw(hnp.arrays(dtype, (h, w, 3), elements=elements(dtype)), label="rgb")
    kwargs = options(data, names)
    layout = data.draw(st.sampled_from(LAYOUTS), label="layout")
    got = getattr(vidlane, name)(relaid(rgb, layout), w, h, **kwargs)
    assert_same(got, reference(rgb, **kwargs))


def as_array(packed):
    """The bytes of a packed input as a numpy array, whatever holds them."""
    return np.array(packed) if isinstance(packed, np.ndarray) else np.frombuffer(packed, np.uint8)


def packed_input(data, fmt, w, h, explicit_row, exact_lines=False):
    """Random packed bytes: rows of the default size or of a line and some
    padding, with some bytes after the last; or exactly height lines."""
    line, default = LINES[fmt]
    if exact_lines:
        row, extra = line(w), 0
    else:
        row = line(w) + data.draw(st.integers(0, 40), label="padding") if explicit_row else default(w)
        extra = data.draw(st.integers(0, 7), label="extra bytes")
    size = h * row + extra
    packed = np.frombuffer(data.draw(st.binary(min_size=size, max_size=size), label="bytes"), dtype=np.uint8)
    return relaid(packed, data.draw(st.sampled_from(PACKED_FORMS), label="layout")), row


@pytest.mark.parametrize("name, fmt, reference, names", DECODERS, ids=[d[0] for d in DECODERS])
@settings(max_examples=60, deadline=None)
@given(data=st.data())
def test_decoder_matches_reference(name, fmt, reference, names, data):
    w, h = data.draw(WIDTHS, label="width"), data.draw(HEIGHTS, label="height")
    explicit_row = data.draw(st.booleans(), label="explicit row")
    packed, row = packed_input(data, fmt, w, h, explicit_row)
    kwargs = options(data, names)
    row_bytes = row if explicit_row else data.draw(st.sampled_from([-1, -5]), label="row_bytes")
    got = getattr(vidlane, name)(packed, w, h, row_bytes=row_bytes, **kwargs)
    assert_same(got, reference(as_array(packed), w, h, row_bytes=row, **kwargs))


@pytest.mark.parametrize("name, fmt, reference", UNPACKERS, ids=[u[0] for u in UNPACKERS])
@settings(max_examples=40, deadline=None)
@given(data=st.data())
def test_unpacker_matches_reference(name, fmt, reference, data):
    w, h = data.draw(WIDTHS, label="width"), data.draw(HEIGHTS, label="height")
    # a captured frame's rows, or a packer's output: exactly height lines
    exact_lines = data.draw(st.booleans(), label="exact lines")
    packed, _ = packed_input(data, fmt, w, h, explicit_row=False, exact_lines=exact_lines)
    got = getattr(vidlane, name)(packed, w, h)
    expected = reference(as_array(packed), w, h)
    assert list(got) == list(expected)
    for key in expected:
        assert_same(got[key], expected[key])


@pytest.mark.parametrize(
    "pack, read, low_bits",
    [
        ("rgb_uint16_to_rgb10", "rgb10_to_uint16", 6),
        ("rgb_uint16_to_rgb12", "rgb12_to_uint16", 4),
    ],
)
@settings(max_examples=30, deadline=None)
@given(data=st.data())
def test_same_range_round_trip_clears_the_low_bits(pack, read, low_bits, data):
    w, h = data.draw(WIDTHS, label="width"), data.draw(HEIGHTS, label="height")
    narrow = data.draw(st.booleans(), label="narrow")
    rgb = data.draw(hnp.arrays(np.uint16, (h, w, 3)), label="rgb")
    flags = dict(input_narrow_range=narrow, output_narrow_range=narrow)
    back = getattr(vidlane, read)(getattr(vidlane, pack)(rgb, w, h, **flags), w, h, **flags)
    np.testing.assert_array_equal(back, rgb & ~np.uint16((1 << low_bits) - 1))


def large_frame(dtype, w, h, rng):
    """Random samples over and beyond the whole range, with some specials."""
    if dtype == np.float32:
        rgb = rng.uniform(-0.25, 1.25, size=(h, w, 3)).astype(np.float32)
        rgb.flat[rng.integers(0, rgb.size, 64)] = rng.choice(np.array(SPECIAL_FLOATS, dtype=np.float32), 64)
        return rgb
    return rng.integers(0, np.iinfo(dtype).max, size=(h, w, 3), endpoint=True, dtype=dtype)


# Last-bit differences in the float arithmetic show only where a value lands
# next to a rounding boundary; a large frame gets there where small ones don't.
@pytest.mark.parametrize("name, dtype, reference, names", PACKERS, ids=[p[0] for p in PACKERS])
def test_packer_matches_reference_on_a_large_frame(name, dtype, reference, names):
    rng = np.random.default_rng(sum(map(ord, name)))
    w, h = 1283, 23
    rgb = large_frame(dtype, w, h, rng)
    for matrix in MATRICES if "matrix" in names else [None]:
        for narrow in (False, True):
            kwargs = {k: narrow for k in names if k != "matrix"}
            if matrix is not None:
                kwargs["matrix"] = matrix
            if "input_narrow_range" in kwargs:  # the cross-range paths too
                kwargs["input_narrow_range"] = not narrow
            assert_same(getattr(vidlane, name)(rgb, w, h, **kwargs), reference(rgb, **kwargs))


@pytest.mark.parametrize("name, fmt, reference, names", DECODERS, ids=[d[0] for d in DECODERS])
def test_decoder_matches_reference_on_a_large_frame(name, fmt, reference, names):
    rng = np.random.default_rng(sum(map(ord, name)))
    w, h = 1283, 23
    row = LINES[fmt][1](w)
    packed = rng.integers(0, 256, size=h * row, dtype=np.uint8)
    for matrix in MATRICES if "matrix" in names else [None]:
        for narrow in (False, True):
            kwargs = {k: narrow for k in names if k != "matrix"}
            if matrix is not None:
                kwargs["matrix"] = matrix
            if "output_narrow_range" in kwargs:
                kwargs["output_narrow_range"] = not narrow
            assert_same(getattr(vidlane, name)(packed, w, h, **kwargs), reference(packed, w, h, **kwargs))
