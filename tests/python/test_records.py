"""Records: defaults, property order, the conversion rules of their
properties, and the lifetime of CapturedFrame.data views."""

import gc

import pytest
import vidlane
import vidlane_testing
from vidlane import DisplayMode, Eotf, Gamut, PixelFormat

RECORDS = {
    vidlane.VideoSettings: {
        "mode": DisplayMode.HD1080p25,
        "format": PixelFormat.YUV10,
        "width": 1920,
        "height": 1080,
        "framerate": 25.0,
        "colorimetry": Gamut.Rec709,
        "eotf": Eotf.SDR,
    },
    vidlane.DisplayModeInfo: {
        "display_mode": DisplayMode(0),
        "name": "",
        "width": 0,
        "height": 0,
        "framerate": 0.0,
    },
    vidlane.DeviceCapabilities: {"name": "", "supports_input": False, "supports_output": False},
    vidlane.OutputInfo: {
        "display_mode": DisplayMode(0),
        "pixel_format": PixelFormat(0),
        "width": 0,
        "height": 0,
        "framerate": 0.0,
        "rgb444_mode_enabled": False,
        "display_mode_name": "",
        "pixel_format_name": "",
    },
    vidlane.HdrMetadataCustom: {
        "display_primaries_red_x": 0.64,
        "display_primaries_red_y": 0.33,
        "display_primaries_green_x": 0.30,
        "display_primaries_green_y": 0.60,
        "display_primaries_blue_x": 0.15,
        "display_primaries_blue_y": 0.06,
        "white_point_x": 0.3127,
        "white_point_y": 0.329,
        "max_display_mastering_luminance": 1000.0,
        "min_display_mastering_luminance": 0.0001,
        "max_content_light_level": 1000.0,
        "max_frame_average_light_level": 50.0,
    },
    vidlane.CapturedFrame: {
        "width": 0,
        "height": 0,
        "row_bytes": 0,
        "format": PixelFormat(0),
        "mode": DisplayMode(0),
        "colorspace": Gamut.Rec601,
        "eotf": Eotf.SDR,
        "has_metadata": False,
        "valid": False,
        "display_primaries_red_x": 0.0,
        "display_primaries_red_y": 0.0,
        "display_primaries_green_x": 0.0,
        "display_primaries_green_y": 0.0,
        "display_primaries_blue_x": 0.0,
        "display_primaries_blue_y": 0.0,
        "has_display_primaries": False,
        "white_point_x": 0.0,
        "white_point_y": 0.0,
        "has_white_point": False,
        "max_display_mastering_luminance": 0.0,
        "min_display_mastering_luminance": 0.0,
        "has_mastering_luminance": False,
        "max_content_light_level": 0.0,
        "has_max_cll": False,
        "max_frame_average_light_level": 0.0,
        "has_max_fall": False,
        "has_timecode": False,
        "timecode_hours": 0,
        "timecode_minutes": 0,
        "timecode_seconds": 0,
        "timecode_frames": 0,
        "timecode_is_drop_frame": False,
        "sequence": 0,
        "arrival_ns": 0,
    },
    vidlane.CaptureStats: {
        "frames_arrived": 0,
        "frames_returned": 0,
        "frames_dropped": 0,
        "frames_queued": 0,
        "no_signal_frames": 0,
        "invalid_frames": 0,
        "format_changes": 0,
    },
}

READ_ONLY = [vidlane.CapturedFrame, vidlane.CaptureStats]
WRITABLE = [cls for cls in RECORDS if cls not in READ_ONLY]


def properties(cls):
    return [k for k, v in vars(cls).items() if isinstance(v, property)]


@pytest.mark.parametrize("cls", RECORDS, ids=lambda c: c.__name__)
def test_defaults_and_property_order(cls):
    record = cls()
    expected = RECORDS[cls]
    names = properties(cls)
    if cls is vidlane.CapturedFrame:
        assert names[0] == "data"
        names = names[1:]
    assert names == list(expected)
    for name, value in expected.items():
        got = getattr(record, name)
        assert type(got) is type(value), name
        assert got == value, name


@pytest.mark.parametrize("cls", RECORDS, ids=lambda c: c.__name__)
def test_constructor_takes_no_arguments_and_there_is_no_instance_dict(cls):
    with pytest.raises(TypeError):
        cls(DisplayMode.HD1080p25)
    with pytest.raises(TypeError):
        cls(width=5)
    record = cls()
    with pytest.raises(AttributeError):
        record.not_a_field = 1
    assert not hasattr(record, "__dict__")


@pytest.mark.parametrize("cls", READ_ONLY, ids=lambda c: c.__name__)
def test_capture_records_are_read_only(cls):
    record = cls()
    for name in properties(cls):
        with pytest.raises(AttributeError):
            setattr(record, name, getattr(record, name))


def test_the_capture_accounts_are_documented_and_read_as_one_line():
    for cls, names in [
        (vidlane.CapturedFrame, ["sequence", "arrival_ns"]),
        (vidlane.CaptureStats, RECORDS[vidlane.CaptureStats]),
    ]:
        for name in names:
            assert getattr(cls, name).__doc__, name
    assert repr(vidlane.CaptureStats()) == (
        "CaptureStats(frames_arrived=0, frames_returned=0, frames_dropped=0, frames_queued=0, "
        "no_signal_frames=0, invalid_frames=0, format_changes=0)"
    )


# (record class, field, value written, value read back)
ACCEPTED = [
    (vidlane.VideoSettings, "width", 2**31 - 1, 2**31 - 1),
    (vidlane.VideoSettings, "width", -(2**31), -(2**31)),
    (vidlane.VideoSettings, "height", True, 1),
    (vidlane.VideoSettings, "framerate", 30, 30.0),
    (vidlane.VideoSettings, "mode", DisplayMode.HD720p50, DisplayMode.HD720p50),
    (vidlane.VideoSettings, "mode", DisplayMode(0x12345678), DisplayMode(0x12345678)),
    (vidlane.VideoSettings, "colorimetry", vidlane.Matrix.Rec2020, Gamut.Rec2020),
    (vidlane.DeviceCapabilities, "supports_input", None, False),
    (vidlane.DeviceCapabilities, "supports_input", 2, True),
    (vidlane.DeviceCapabilities, "supports_output", 0.0, False),
    (vidlane.DeviceCapabilities, "name", "Carte — 4K", "Carte — 4K"),
    (vidlane.DeviceCapabilities, "name", "Carte — 4K".encode(), "Carte — 4K"),
    (vidlane.HdrMetadataCustom, "max_content_light_level", -5.5, -5.5),
]


@pytest.mark.parametrize("cls, field, written, read", ACCEPTED)
def test_accepted_writes(cls, field, written, read):
    record = cls()
    setattr(record, field, written)
    got = getattr(record, field)
    assert got == read and type(got) is type(read)


# (record class, field, value refused with TypeError)
REFUSED = [
    (vidlane.VideoSettings, "width", 2**31),
    (vidlane.VideoSettings, "width", -(2**31) - 1),
    (vidlane.VideoSettings, "width", 1.0),
    (vidlane.VideoSettings, "width", "1920"),
    (vidlane.VideoSettings, "mode", PixelFormat.YUV10),
    (vidlane.VideoSettings, "mode", 0x48703235),
    (vidlane.VideoSettings, "colorimetry", Eotf.PQ),
    (vidlane.VideoSettings, "framerate", "25"),
    (vidlane.DeviceCapabilities, "supports_input", "yes"),
    (vidlane.DeviceCapabilities, "name", 5),
]


@pytest.mark.parametrize("cls, field, value", REFUSED)
def test_refused_writes(cls, field, value):
    record = cls()
    before = getattr(record, field)
    with pytest.raises(TypeError):
        setattr(record, field, value)
    assert getattr(record, field) == before


def test_strings_store_bytes_unchanged_and_decode_on_read():
    info = vidlane.DisplayModeInfo()
    info.name = b"\xff\xfe"
    with pytest.raises(UnicodeDecodeError):
        _ = info.name
    info.name = "1080p25"
    assert info.name == "1080p25"


# --- CapturedFrame.data ----------------------------------------------------


def filled_frame(payload, width=4, height=2):
    frame = vidlane.CapturedFrame()
    vidlane_testing.fill_captured_frame(frame, payload, width, height, len(payload) // height)
    return frame


def test_empty_frame_gives_an_empty_read_only_view():
    view = vidlane.CapturedFrame().data
    assert isinstance(view, memoryview)
    assert len(view) == 0 and view.readonly


def test_data_is_a_read_only_byte_view_not_a_copy():
    frame = filled_frame(bytes(range(8)))
    a, b = frame.data, frame.data
    assert (a.ndim, a.format, a.itemsize, len(a), a.readonly) == (1, "B", 1, 8, True)
    assert bytes(a) == bytes(range(8))
    with pytest.raises(TypeError):
        a[0] = 1
    # Both views expose the record's one buffer.
    import numpy as np

    assert np.asarray(a).__array_interface__["data"][0] == np.asarray(b).__array_interface__["data"][0]
    assert frame.valid and frame.row_bytes == 4


def test_view_outlives_a_dropped_record():
    frame = filled_frame(b"\xab" * 4096, width=64, height=16)
    view = frame.data
    del frame
    gc.collect()
    filler = [bytearray(b"\x00" * 4096) for _ in range(64)]  # reuse freed memory if any
    assert bytes(view) == b"\xab" * 4096
    del filler


def test_view_outlives_a_refill_of_its_record():
    frame = filled_frame(b"\x11" * 64)
    view = frame.data
    vidlane_testing.fill_captured_frame(frame, b"\x22" * 32, 4, 2, 16)
    gc.collect()
    assert bytes(view) == b"\x11" * 64
    assert bytes(frame.data) == b"\x22" * 32
