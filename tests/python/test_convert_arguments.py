"""The conversion functions at the Python boundary: argument names and
defaults, element-type casts, the exact error messages and their order, and
sizes that are zero, negative or too large to multiply in 32 bits."""

import array
import mmap

import numpy as np
import pytest
import vidlane

INT32_MAX = 2**31 - 1

PACKERS = {
    "rgb_to_bgra": np.uint8,
    "rgb_uint16_to_yuv10": np.uint16,
    "rgb_float_to_yuv10": np.float32,
    "rgb_uint16_to_rgb10": np.uint16,
    "rgb_float_to_rgb10": np.float32,
    "rgb_uint16_to_rgb12": np.uint16,
    "rgb_float_to_rgb12": np.float32,
    "rgb_uint8_to_yuv8": np.uint8,
    "rgb_uint16_to_yuv8": np.uint16,
    "rgb_float_to_yuv8": np.float32,
}

# Decoders and unpackers with the format their messages name and the bytes a
# width-6 line takes by default.
PACKED_INPUT = {
    "yuv10_to_rgb_uint16": ("v210", 128),
    "yuv10_to_rgb_float": ("v210", 128),
    "unpack_v210": ("v210", 128),
    "yuv8_to_rgb_uint16": ("2vuy", 12),
    "yuv8_to_rgb_float": ("2vuy", 12),
    "unpack_2vuy": ("2vuy", 12),
    "rgb10_to_uint16": ("RGB10", 24),
    "rgb10_to_float": ("RGB10", 24),
    "unpack_rgb10": ("RGB10", 24),
    "rgb12_to_uint16": ("RGB12", 36),
    "rgb12_to_float": ("RGB12", 36),
    "unpack_rgb12": ("RGB12", 36),
}
DECODERS = [name for name in PACKED_INPUT if not name.startswith("unpack")]

# Every keyword argument after width and height, with its default.
DEFAULTS = {
    "rgb_uint16_to_yuv10": dict(matrix=vidlane.Gamut.Rec709, input_narrow_range=False, output_narrow_range=True),
    "rgb_float_to_yuv10": dict(matrix=vidlane.Gamut.Rec709, output_narrow_range=True),
    "rgb_uint16_to_rgb10": dict(input_narrow_range=True, output_narrow_range=True),
    "rgb_float_to_rgb10": dict(output_narrow_range=True),
    "rgb_uint16_to_rgb12": dict(input_narrow_range=False, output_narrow_range=False),
    "rgb_float_to_rgb12": dict(output_narrow_range=False),
    "rgb_uint8_to_yuv8": dict(matrix=vidlane.Gamut.Rec709, input_narrow_range=False, output_narrow_range=True),
    "rgb_uint16_to_yuv8": dict(matrix=vidlane.Gamut.Rec709, input_narrow_range=False, output_narrow_range=True),
    "rgb_float_to_yuv8": dict(matrix=vidlane.Gamut.Rec709, output_narrow_range=True),
    "yuv10_to_rgb_uint16": dict(
        matrix=vidlane.Gamut.Rec709, input_narrow_range=True, output_narrow_range=False, row_bytes=-1
    ),
    "yuv10_to_rgb_float": dict(matrix=vidlane.Gamut.Rec709, input_narrow_range=True, row_bytes=-1),
    "yuv8_to_rgb_uint16": dict(
        matrix=vidlane.Gamut.Rec709, input_narrow_range=True, output_narrow_range=False, row_bytes=-1
    ),
    "yuv8_to_rgb_float": dict(matrix=vidlane.Gamut.Rec709, input_narrow_range=True, row_bytes=-1),
    "rgb10_to_uint16": dict(input_narrow_range=True, output_narrow_range=False, row_bytes=-1),
    "rgb10_to_float": dict(input_narrow_range=True, row_bytes=-1),
    "rgb12_to_uint16": dict(input_narrow_range=False, output_narrow_range=False, row_bytes=-1),
    "rgb12_to_float": dict(input_narrow_range=False, row_bytes=-1),
}


def rgb_input(dtype, w=6, h=2, seed=1):
    rng = np.random.default_rng(seed)
    if dtype == np.float32:
        return rng.uniform(-0.2, 1.2, size=(h, w, 3)).astype(np.float32)
    return rng.integers(0, np.iinfo(dtype).max, size=(h, w, 3), endpoint=True, dtype=dtype)


def packed_input(name, h=2, extra=0, seed=2):
    return np.random.default_rng(seed).integers(0, 256, size=h * PACKED_INPUT[name][1] + extra, dtype=np.uint8)


def call(name, array, w=6, h=2, **kwargs):
    return getattr(vidlane, name)(array, w, h, **kwargs)


def input_name(name):
    return "yuv_array" if name.startswith(("yuv", "unpack_v210", "unpack_2vuy")) else "rgb_array"


def same(a, b):
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return a.dtype == b.dtype and a.shape == b.shape and np.array_equal(a, b, equal_nan=True)


# --- names and defaults --------------------------------------------------------


@pytest.mark.parametrize("name", DEFAULTS)
def test_defaults_are_the_documented_ones_and_matter(name):
    """The call without options equals the call with the documented defaults,
    and flipping any one option changes the result (so the default is used)."""
    array = rgb_input(PACKERS[name]) if name in PACKERS else packed_input(name)
    defaults = DEFAULTS[name]
    plain = call(name, array)
    assert same(plain, call(name, array, **defaults))
    for option, value in defaults.items():
        if option == "row_bytes":
            continue
        flipped = vidlane.Gamut.Rec601 if option == "matrix" else not value
        assert not same(plain, call(name, array, **{**defaults, option: flipped})), option


@pytest.mark.parametrize("name", [*PACKERS, *PACKED_INPUT])
def test_every_argument_can_be_passed_by_keyword(name):
    array = rgb_input(PACKERS[name]) if name in PACKERS else packed_input(name)
    by_keyword = getattr(vidlane, name)(**{input_name(name): array, "width": 6, "height": 2}, **DEFAULTS.get(name, {}))
    assert same(by_keyword, call(name, array))


def test_matrix_values_other_than_rec601_and_rec2020_act_as_rec709():
    rgb = rgb_input(np.float32)
    rec709 = vidlane.rgb_float_to_yuv10(rgb, 6, 2, vidlane.Gamut.Rec709)
    assert same(vidlane.rgb_float_to_yuv10(rgb, 6, 2, vidlane.Gamut(5)), rec709)
    assert same(vidlane.rgb_float_to_yuv10(rgb, 6, 2, vidlane.Matrix.Rec709), rec709)
    assert not same(vidlane.rgb_float_to_yuv10(rgb, 6, 2, vidlane.Gamut.Rec2020), rec709)


# --- element types -------------------------------------------------------------


@pytest.mark.parametrize("name", PACKERS)
def test_other_element_types_are_cast(name):
    dtype = PACKERS[name]
    rgb = rgb_input(dtype)
    expected = call(name, rgb)
    assert same(call(name, rgb.astype(np.float64)), expected)
    assert same(call(name, rgb.tolist()), expected)


@pytest.mark.parametrize("name", DECODERS)
def test_packed_input_of_another_type_or_read_only_is_taken(name):
    packed = packed_input(name)
    expected = call(name, packed)
    assert same(call(name, packed.astype(np.int64)), expected)
    read_only = packed.copy()
    read_only.flags.writeable = False
    assert same(call(name, memoryview(read_only)), expected)


def raw_buffers(packed, tmp_path):
    """The bytes of a packed frame in the one-dimensional byte buffers users
    hold them in."""
    raw = packed.tobytes()
    spread = bytearray(2 * len(raw))
    spread[::2] = raw
    (tmp_path / "frame").write_bytes(raw)
    with open(tmp_path / "frame", "rb") as file:
        mapped = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
    return {
        "bytes": raw,
        "bytearray": bytearray(raw),
        "memoryview": memoryview(raw),
        "memoryview of chars": memoryview(raw).cast("c"),
        "memoryview of signed bytes": memoryview(raw).cast("b"),
        "array.array of bytes": array.array("B", raw),
        "strided memoryview": memoryview(spread)[::2],
        "mmap": mapped,
    }


@pytest.mark.parametrize("name", PACKED_INPUT)
def test_packed_input_in_a_byte_buffer_is_taken_as_its_raw_bytes(name, tmp_path):
    packed = packed_input(name)
    expected = call(name, packed)
    buffers = raw_buffers(packed, tmp_path)
    for kind, buffer in buffers.items():
        assert same(call(name, buffer), expected), kind
    buffers["mmap"].close()


def test_every_other_buffer_follows_the_array_rules():
    """Words are words in every container: cast to bytes element by element,
    as the numpy array of the same words is; a buffer of two dimensions is
    refused as the array is."""
    words = np.array([100, 50, 200, 60, 300, 70], np.uint16)
    expected = vidlane.unpack_2vuy(words, 3, 1)
    assert expected["y"].tolist() == [[50, 60, 70]]
    for kind, buffer in {
        "memoryview of 16-bit words": memoryview(words),
        "array.array of 16-bit words": array.array("H", words.tolist()),
        "array.array of 32-bit words": array.array("I", words.tolist()),
        "memoryview of floats": memoryview(words.astype(np.float64)),
    }.items():
        assert same(vidlane.unpack_2vuy(buffer, 3, 1), expected), kind
    for buffer in (memoryview(words.astype(np.uint8).reshape(2, 3)), memoryview(words.reshape(2, 3))):
        with pytest.raises(RuntimeError, match="^Input array must be 1D 2vuy format$"):
            vidlane.unpack_2vuy(buffer, 3, 1)


def test_raw_bytes_and_numpy_values():
    """bytes are bytes (b"12" is two bytes, not the number 12), while a numpy
    array is still cast element by element and a numpy scalar is no frame."""
    planes = vidlane.unpack_2vuy(b"12", 1, 1)
    assert [planes[k].tolist() for k in planes] == [[[ord("2")]], [[ord("1")]], [[128]]]
    values = np.array([100, 50, 200, 60], np.uint16)
    assert vidlane.unpack_2vuy(values, 2, 1)["y"].tolist() == [[50, 60]]
    with pytest.raises(RuntimeError, match="^Input array must be 1D 2vuy format$"):
        vidlane.unpack_2vuy(np.uint32(7), 1, 1)


@pytest.mark.parametrize("name", ["rgb_float_to_yuv8", "yuv10_to_rgb_float"])
def test_arguments_that_cannot_convert_raise_type_error(name):
    array = rgb_input(np.float32) if name in PACKERS else packed_input(name)
    with pytest.raises(TypeError):
        call(name, "not an array")
    with pytest.raises(TypeError):
        call(name, array, w=6.0)
    with pytest.raises(TypeError):
        call(name, array, w=INT32_MAX + 1)
    with pytest.raises(TypeError):
        call(name, array, matrix=1)
    for option in ("matrix", "row_bytes"):
        if option in DEFAULTS[name]:
            with pytest.raises(TypeError):
                call(name, array, **{option: None})


@pytest.mark.parametrize("name", ["rgb_float_to_yuv10", "rgb_uint16_to_rgb12", "yuv8_to_rgb_float", "rgb10_to_float"])
@pytest.mark.parametrize(
    "value, taken_as",
    [(True, True), (False, False), (None, False), (0, False), (2, True), (0.0, False), (np.float32(0.5), True)],
)
def test_a_range_flag_takes_what_every_boolean_takes(name, value, taken_as):
    """True and False, None as False (full range, not the default) and numbers
    by their truth value; other objects are refused."""
    array = rgb_input(np.float32 if "float" in name else np.uint16) if name in PACKERS else packed_input(name)
    option = next(option for option in DEFAULTS[name] if option.endswith("narrow_range"))
    assert same(call(name, array, **{option: value}), call(name, array, **{option: taken_as}))
    with pytest.raises(TypeError):
        call(name, array, **{option: "yes"})


# --- messages --------------------------------------------------------------------

SHAPE = "Input array must be HxWx3 RGB format"
DIMENSIONS = "Array dimensions don't match specified width/height"


@pytest.mark.parametrize("name", PACKERS)
@pytest.mark.parametrize(
    "shape, w, h, message",
    [
        ((2, 6), 6, 2, SHAPE),
        ((2, 6, 4), 6, 2, SHAPE),
        ((2, 6, 3, 1), 6, 2, SHAPE),
        ((2, 6, 3), 6, 3, DIMENSIONS),
        ((2, 6, 3), 2, 6, DIMENSIONS),  # the same pixel count, transposed
        ((2, 6, 3), -6, 2, DIMENSIONS),
        ((2, 6, 3), 6, -2, DIMENSIONS),
        ((2, 6, 3), INT32_MAX, INT32_MAX, DIMENSIONS),
        ((2, 6, 4), 6, 3, SHAPE),  # the shape is checked first
    ],
)
def test_packer_messages(name, shape, w, h, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        call(name, np.zeros(shape, dtype=PACKERS[name]), w, h)


def packed_cases():
    for name, (fmt, row) in PACKED_INPUT.items():
        small = f"Input array size too small for {fmt} format"
        yield name, np.zeros((2, row), np.uint8), 6, 2, f"Input array must be 1D {fmt} format"
        yield name, np.zeros(0, np.uint8).reshape(0, 0), 0, 0, f"Input array must be 1D {fmt} format"
        yield name, np.zeros(2 * row - 1, np.uint8), 6, 2, small
        yield name, np.zeros(16, np.uint8), INT32_MAX, INT32_MAX, small
        yield name, np.zeros(16, np.uint8), 1, INT32_MAX, small
        yield name, np.zeros(2 * row, np.uint8), -6, 2, "Width and height must not be negative"
        yield name, np.zeros(2 * row, np.uint8), 6, -1, "Width and height must not be negative"


@pytest.mark.parametrize("name, array, w, h, message", list(packed_cases()))
def test_packed_input_messages(name, array, w, h, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        call(name, array, w, h)


@pytest.mark.parametrize("name", DECODERS)
def test_explicit_rows_smaller_than_a_line_are_refused(name):
    fmt = PACKED_INPUT[name][0]
    line = {"v210": 16, "2vuy": 12, "RGB10": 24, "RGB12": 36}[fmt]  # width 6
    frame = np.zeros(1000, np.uint8)
    with pytest.raises(RuntimeError, match=f"^Row bytes too small for {fmt} format$"):
        call(name, frame, row_bytes=line - 1)
    with pytest.raises(RuntimeError, match=f"^Row bytes too small for {fmt} format$"):
        call(name, frame, row_bytes=0)
    assert call(name, frame, row_bytes=line).shape == (2, 6, 3)
    # a row of the exact line size needs exactly height lines
    with pytest.raises(RuntimeError, match=f"^Input array size too small for {fmt} format$"):
        call(name, np.zeros(2 * line - 1, np.uint8), row_bytes=line)


# --- sizes -------------------------------------------------------------------------


@pytest.mark.parametrize("name", PACKERS)
def test_empty_frames_give_empty_results(name):
    out = call(name, np.zeros((0, 0, 3), PACKERS[name]), 0, 0)
    assert out.dtype == np.uint8
    assert out.shape == ((0, 0, 4) if name == "rgb_to_bgra" else (0,))
    assert call(name, np.zeros((0, 5, 3), PACKERS[name]), 5, 0).size == 0


@pytest.mark.parametrize("name", PACKED_INPUT)
@pytest.mark.parametrize("w, h", [(0, 0), (0, 3), (7, 0)])
def test_empty_packed_frames_give_empty_results(name, w, h):
    out = call(name, np.zeros(0, np.uint8), w, h)
    for result in out.values() if isinstance(out, dict) else [out]:
        assert result.shape[:2] == (h, w)
