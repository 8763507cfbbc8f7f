"""Enumerations: members, values, strictness, and what they refuse."""

import operator

import pytest
import vidlane
from vidlane import DisplayMode, Eotf, Gamut, InputConnection, PixelFormat


@pytest.mark.parametrize(
    "enum, count, first, last",
    [
        (PixelFormat, 5, "BGRA", "RGB12"),
        (DisplayMode, 110, "NTSC", "Mode2560x1600p60"),
        (Gamut, 3, "Rec601", "Rec2020"),
        (Eotf, 4, "SDR", "HLG"),
        (InputConnection, 6, "SDI", "SVideo"),
    ],
)
def test_members_in_registration_order(enum, count, first, last):
    names = list(enum.__members__)
    assert len(names) == count
    assert names[0] == first and names[-1] == last


@pytest.mark.parametrize(
    "member, value",
    [
        (PixelFormat.BGRA, 0x42475241),
        (PixelFormat.YUV8, 0x32767579),
        (PixelFormat.YUV10, 1983000880),
        (PixelFormat.RGB10, 0x5231306C),
        (PixelFormat.RGB12, 0x5231324C),
        (DisplayMode.NTSC, 0x6E747363),
        (DisplayMode.PAL, 0x70616C20),  # the code ends in a space
        (DisplayMode.HD1080p25, 0x48703235),
        (DisplayMode.HD1080i5994, 0x48693539),
        (DisplayMode.Mode4K2160p5994, 0x346B3539),
        (DisplayMode.Mode1920x1440p60, 0x31393436),
        (Gamut.Rec2020, 2),
        (Eotf.HDR_Traditional, 1),
        (InputConnection.SVideo, 32),
    ],
)
def test_values(member, value):
    assert member.value == value
    assert int(member) == value
    assert operator.index(member) == value


def test_matrix_is_gamut():
    assert vidlane.Matrix is vidlane.Gamut
    assert vidlane.Matrix.Rec709 is vidlane.Gamut.Rec709


def test_equality_is_strict_and_members_hash_by_value():
    assert PixelFormat.YUV10 != 1983000880
    assert PixelFormat.YUV10 == PixelFormat(1983000880)
    assert Gamut.Rec601 != Eotf.SDR  # both 0, different types
    assert len({DisplayMode.HD1080p25, DisplayMode(0x48703235)}) == 1


def test_unknown_codes_are_nameless_values():
    r210 = PixelFormat(0x72323130)
    assert r210.value == 0x72323130
    assert r210 not in PixelFormat.__members__.values()
    assert DisplayMode(0).value == 0


@pytest.mark.parametrize("name", ["YUV10", "HDMI", "HD1080p25", "Rec709", "PQ"])
def test_members_are_not_exported(name):
    assert not hasattr(vidlane, name)


@pytest.mark.parametrize(
    "operation",
    [
        lambda: InputConnection.SDI | InputConnection.HDMI,
        lambda: InputConnection.SDI & InputConnection.HDMI,
        lambda: PixelFormat.BGRA < PixelFormat.YUV8,
    ],
)
def test_no_bitwise_or_ordering(operation):
    with pytest.raises(TypeError):
        operation()


@pytest.mark.parametrize("enum", [PixelFormat, DisplayMode, Gamut, Eotf, InputConnection])
def test_no_docstring_of_their_own(enum):
    assert enum.__doc__ is None
