"""Integer arguments and integer fields, in every part of the module, take
Python ints (bool included) and objects with __index__, within the signed
32-bit range, and refuse floats of every kind and other numbers."""

import decimal
import fractions
import operator

import numpy as np
import pytest
import vidlane


class Index:
    """Not an int, but usable as one."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def field(cls, name):
    def write(value):
        record = cls()
        setattr(record, name, value)
        return getattr(record, name)

    return write


def decoded_width(value):
    """A decoder's width: the decoded array has that many columns."""
    frame = np.zeros(2 * 128, np.uint8)
    return vidlane.yuv10_to_rgb_float(frame, value, 2).shape[1]


def packed_height(value):
    """A packer's height: two lines of 36 bytes for two lines of RGB."""
    return len(vidlane.rgb_float_to_rgb12(np.zeros((2, 6, 3), np.float32), 6, value)) // 36


def decoder_row_bytes(value):
    frame = np.zeros(4 * 200, np.uint8)
    vidlane.rgb10_to_float(frame, 6, 2, row_bytes=value)
    return operator.index(value)


def device_index(value):
    return 0 if vidlane.get_device_capabilities(value).name == "Virtual DeckLink" else None


def output_device_index(value):
    return 0 if vidlane.DeckLinkOutput().initialize(value) else None


def enum_value(value):
    return vidlane.Gamut(value).value


# (name, call taking the value, value to accept, what the call then gives)
SLOTS = [
    ("converter width", decoded_width, 6, 6),
    ("converter height", packed_height, 2, 2),
    ("converter row_bytes", decoder_row_bytes, 24, 24),
    ("VideoSettings.width", field(vidlane.VideoSettings, "width"), 1280, 1280),
    ("VideoSettings.height", field(vidlane.VideoSettings, "height"), 720, 720),
    ("DisplayModeInfo.width", field(vidlane.DisplayModeInfo, "width"), 7, 7),
    ("OutputInfo.height", field(vidlane.OutputInfo, "height"), 9, 9),
    ("get_device_capabilities", device_index, 0, 0),
    ("DeckLinkOutput.initialize", output_device_index, 0, 0),
    ("enumeration value", enum_value, 2, 2),
]

REFUSED = [
    1.0,
    1.9,
    np.float32(1.9),
    np.float32(2.0),
    np.float64(2.0),
    np.float16(2.0),
    np.longdouble(2.0),
    decimal.Decimal(2),
    fractions.Fraction(2, 1),
    complex(2, 0),
    "2",
    None,
    2**31,
    -(2**31) - 1,
    np.array([2.0], np.float32),
]


@pytest.mark.parametrize("name, call, value, result", SLOTS, ids=[s[0] for s in SLOTS])
def test_ints_and_index_objects_are_accepted(name, call, value, result):
    for given in [value, np.int32(value), np.int64(value), np.uint16(value), Index(value)]:
        assert call(given) == result, repr(given)


@pytest.mark.parametrize("name, call, value, result", SLOTS, ids=[s[0] for s in SLOTS])
@pytest.mark.parametrize("refused", REFUSED, ids=repr)
def test_floats_of_every_kind_are_refused(name, call, value, result, refused):
    with pytest.raises(TypeError):
        call(refused)


def test_a_bool_is_an_int():
    settings = vidlane.VideoSettings()
    settings.width = True
    assert settings.width == 1 and type(settings.width) is int
    assert vidlane.get_device_capabilities(False).name == "Virtual DeckLink"
    assert vidlane.rgb_to_bgra(np.zeros((1, 1, 3), np.uint8), True, True).shape == (1, 1, 4)


def test_the_signed_32_bit_range_is_taken_whole():
    settings = vidlane.VideoSettings()
    for value in [2**31 - 1, -(2**31), Index(2**31 - 1)]:
        settings.height = value
        assert settings.height == int(getattr(value, "value", value))
