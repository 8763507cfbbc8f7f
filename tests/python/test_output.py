"""DeckLinkOutput at the Python boundary, on the virtual card: methods,
docstrings and arguments, the states, every error line, playback of each
pixel format with its packer, and HDR metadata as the card reads it."""

import array
import gc
import tracemalloc

import numpy as np
import pytest
import vidlane
import vidlane_virtual_card as vc
from conftest import make_device
from vidlane import DisplayMode, Eotf, Gamut, PixelFormat

HDR_NOTE = (
    " Stores the values; the next display_frame() call attaches them to the emitted frame. HDMI note: "
    "BMD's HDMI driver caches the HDR Static Metadata InfoFrame, so a subsequent display_frame() call is "
    "required for HDMI consumers to see updated values mid-stream. SDI carries metadata per-frame and "
    "updates on the next frame without any extra step."
)

# Every method in registration order: (name, parameters and result, docstring).
METHODS = [
    ("__init__", "(self: vidlane.DeckLinkOutput) -> None", None),
    (
        "initialize",
        "(self: vidlane.DeckLinkOutput, device_index: typing.SupportsIndex = 0) -> bool",
        "Initialize DeckLink device",
    ),
    (
        "setup_output",
        "(self: vidlane.DeckLinkOutput, arg0: vidlane.VideoSettings) -> bool",
        "Setup video output with specified settings",
    ),
    (
        "set_frame_data",
        "(self: vidlane.DeckLinkOutput, arg0: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, "
        "numpy.uint8]) -> bool",
        "Set frame data from numpy array",
    ),
    ("display_frame", "(self: vidlane.DeckLinkOutput) -> bool", "Display the current frame synchronously"),
    ("stop_output", "(self: vidlane.DeckLinkOutput) -> bool", "Stop video output"),
    ("cleanup", "(self: vidlane.DeckLinkOutput) -> None", "Cleanup resources"),
    ("get_device_list", "(self: vidlane.DeckLinkOutput) -> list[str]", "Get list of available devices"),
    (
        "get_video_settings",
        "(self: vidlane.DeckLinkOutput, arg0: vidlane.DisplayMode) -> vidlane.VideoSettings",
        "Get video settings for display mode",
    ),
    (
        "is_pixel_format_supported",
        "(self: vidlane.DeckLinkOutput, mode: vidlane.DisplayMode, format: vidlane.PixelFormat) -> bool",
        "Check if pixel format is supported for given display mode",
    ),
    (
        "set_hdr_metadata",
        "(self: vidlane.DeckLinkOutput, colorimetry: vidlane.Gamut, eotf: vidlane.Eotf) -> None",
        "Set HDR metadata with default values." + HDR_NOTE,
    ),
    (
        "set_hdr_metadata_custom",
        "(self: vidlane.DeckLinkOutput, colorimetry: vidlane.Gamut, eotf: vidlane.Eotf, "
        "custom: vidlane.HdrMetadataCustom) -> None",
        "Set HDR metadata with custom values." + HDR_NOTE,
    ),
    ("clear_hdr_metadata", "(self: vidlane.DeckLinkOutput) -> None", "Clear HDR metadata and reset to SDR"),
    (
        "get_current_output_info",
        "(self: vidlane.DeckLinkOutput) -> vidlane.OutputInfo",
        "Get current output configuration info",
    ),
    (
        "get_supported_display_modes",
        "(self: vidlane.DeckLinkOutput) -> list[vidlane.DisplayModeInfo]",
        "Get list of supported display modes",
    ),
]

NOT_INITIALIZED = "DeckLink output not initialized\n"


def settings(mode=DisplayMode.NTSC, fmt=PixelFormat.YUV8, width=720, height=486):
    s = vidlane.VideoSettings()
    s.mode, s.format, s.width, s.height = mode, fmt, width, height
    return s


def opened(index=0):
    output = vidlane.DeckLinkOutput()
    assert output.initialize(index)
    return output


def enabled(**kwargs):
    output = opened()
    assert output.setup_output(settings(**kwargs))
    return output


def pattern(size, seed=1):
    return np.random.default_rng(seed).integers(0, 256, size=size, dtype=np.uint8)


def last_shown(device=0):
    return vc.shown_frames(device)[-1]


# --- the class ----------------------------------------------------------------------


def test_methods_in_registration_order_with_their_docstrings():
    cls = vidlane.DeckLinkOutput
    names = [k for k, v in vars(cls).items() if callable(v) and not k.startswith("_pybind11")]
    assert names == [name for name, _, _ in METHODS]
    for name, signature, doc in METHODS:
        expected = f"{name}{signature}\n" + (f"\n{doc}\n" if doc else "")
        assert getattr(cls, name).__doc__ == expected, name
    assert cls.__doc__ is None
    assert cls.__module__ == "vidlane"
    assert vidlane.DeckLinkOutput is vidlane.DeckLinkOutput


def test_no_instance_dict_and_no_constructor_arguments():
    output = vidlane.DeckLinkOutput()
    with pytest.raises(AttributeError):
        output.device_index = 0
    with pytest.raises(TypeError):
        vidlane.DeckLinkOutput(0)


def test_unnamed_parameters_are_positional_only_and_named_ones_take_keywords(card, capfd):
    output = opened()
    with pytest.raises(TypeError):
        output.setup_output(settings=settings())
    with pytest.raises(TypeError):
        output.set_frame_data(data=np.zeros(1, np.uint8))
    with pytest.raises(TypeError):
        output.get_video_settings(mode=DisplayMode.NTSC)
    assert output.setup_output(settings())
    assert output.initialize(device_index=0)
    assert output.is_pixel_format_supported(format=PixelFormat.YUV10, mode=DisplayMode.NTSC)
    output.set_hdr_metadata(eotf=Eotf.PQ, colorimetry=Gamut.Rec2020)
    output.set_hdr_metadata_custom(colorimetry=Gamut.Rec709, eotf=Eotf.HLG, custom=vidlane.HdrMetadataCustom())
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize(
    "call",
    [
        lambda o: o.setup_output(vidlane.OutputInfo()),
        lambda o: o.setup_output(None),
        lambda o: o.get_video_settings(PixelFormat.YUV10),
        lambda o: o.get_video_settings(0x48703235),
        lambda o: o.is_pixel_format_supported(DisplayMode.NTSC, DisplayMode.NTSC),
        lambda o: o.set_hdr_metadata(Eotf.PQ, Gamut.Rec2020),
        lambda o: o.set_hdr_metadata_custom(Gamut.Rec2020, Eotf.PQ, vidlane.VideoSettings()),
        lambda o: o.set_frame_data(object()),
        lambda o: o.set_frame_data("frame"),
        lambda o: o.set_frame_data(None),
        lambda o: o.initialize(0.0),
        lambda o: o.initialize(np.float32(0.0)),
    ],
    ids=[
        "record",
        "none",
        "format-for-mode",
        "int-for-mode",
        "mode-for-format",
        "swapped",
        "other-record",
        "object",
        "str",
        "none-array",
        "float-index",
        "float32-index",
    ],
)
def test_arguments_of_another_kind_raise_type_error(card, call):
    output = vidlane.DeckLinkOutput()
    with pytest.raises(TypeError):
        call(output)


def test_a_bool_is_taken_as_a_device_index(card, capfd):
    vc.configure([make_device(name="A"), make_device(name="B")])
    output = vidlane.DeckLinkOutput()
    assert output.initialize(True)
    assert vc.journal("IDeckLink::QueryInterface")[0].device == 1
    assert capfd.readouterr().err == ""


# --- states -----------------------------------------------------------------------------


def fresh():
    return vidlane.DeckLinkOutput()


def partly_opened_without_output():
    vc.fail("IDeckLink::QueryInterface:IDeckLinkOutput")
    output = vidlane.DeckLinkOutput()
    assert not output.initialize()
    return output


def partly_opened_with_output():
    vc.fail("IDeckLink::QueryInterface:IDeckLinkConfiguration")
    output = vidlane.DeckLinkOutput()
    assert not output.initialize()
    return output


def released():
    output = enabled()
    output.cleanup()
    return output


def stopped():
    output = enabled()
    assert output.stop_output()
    return output


STATES = {
    "fresh": (fresh, False),
    "partly-opened-without-output": (partly_opened_without_output, False),
    "partly-opened-with-output": (partly_opened_with_output, True),
    "opened": (opened, True),
    "enabled": (enabled, True),
    "stopped": (stopped, True),
    "released": (released, False),
}


@pytest.mark.parametrize("state", STATES)
def test_every_method_answers_in_every_state(card, capfd, state):
    make, has_output = STATES[state]
    output = make()
    capfd.readouterr()
    was_enabled = state == "enabled"

    assert output.get_device_list() == ["Virtual DeckLink"]
    info = output.get_current_output_info()
    assert info.pixel_format_name == (
        "8-bit YUV (2vuy)" if state in ("enabled", "stopped", "released") else "10-bit YUV (v210)"
    )
    assert info.rgb444_mode_enabled is False
    settings_1080 = output.get_video_settings(DisplayMode.HD1080p2997)
    assert (settings_1080.width, settings_1080.height, settings_1080.format) == (1920, 1080, PixelFormat.BGRA)
    assert output.is_pixel_format_supported(DisplayMode.NTSC, PixelFormat.YUV10) is has_output
    modes = output.get_supported_display_modes()
    assert len(modes) == (110 if has_output else 0)
    assert output.display_frame() is was_enabled
    err = capfd.readouterr().err
    if has_output:
        assert err == "" if was_enabled else "Could not display video frame\n"
        assert settings_1080.framerate == 30000 / 1001
    else:
        assert err == (
            "Warning: DeckLink output not initialized, using default settings\n" + NOT_INITIALIZED + NOT_INITIALIZED
        )
        assert settings_1080.framerate == 25.0

    output.set_hdr_metadata(Gamut.Rec2020, Eotf.PQ)
    output.clear_hdr_metadata()
    assert output.set_frame_data(np.zeros(0, np.uint8)) is True
    assert output.setup_output(settings(DisplayMode.PALp, width=720, height=576)) is has_output
    assert output.set_frame_data(pattern(1440 * 576)) is has_output
    assert output.display_frame() is has_output
    assert output.stop_output() is True
    assert output.cleanup() is None
    assert output.stop_output() is True
    err = capfd.readouterr().err
    assert err == ("" if has_output else NOT_INITIALIZED + "Frame data too large\n" + NOT_INITIALIZED)
    assert output.initialize() is True, "every state can open the device again"
    assert output.setup_output(settings())
    del output
    gc.collect()
    assert not vc.status(0).output_enabled


def test_cleanup_twice_releases_each_interface_once_and_destruction_leaves_nothing(card):
    output = enabled()
    counts = vc.accounting()
    assert [counts[kind].live for kind in ("IDeckLink", "IDeckLinkOutput", "IDeckLinkConfiguration")] == [1, 1, 1]
    output.cleanup()
    output.cleanup()
    assert vc.live_objects() == 0
    assert len(vc.journal("IDeckLinkOutput::DisableVideoOutput")) == 1
    assert vc.over_release_reports() == []

    output = enabled()
    output.set_hdr_metadata(Gamut.Rec2020, Eotf.PQ)
    assert output.display_frame()
    del output
    gc.collect()
    assert vc.live_objects() == 0
    assert not vc.status(0).output_enabled


def test_initialize_again_releases_what_was_held(card):
    vc.configure([make_device(name="A"), make_device(name="B")])
    output = enabled()
    assert output.initialize(1)
    assert not vc.status(0).output_enabled
    assert [vc.accounting()[k].live for k in ("IDeckLink", "IDeckLinkOutput", "IDeckLinkConfiguration")] == [1, 1, 1]


# --- error lines -------------------------------------------------------------------------


def run_initialize(output, index=0):
    return output.initialize(index)


# (id, card fault, prepare the object, the call, expected result, expected stderr)
FAILURES = [
    (
        "no-driver",
        "CreateDeckLinkIteratorInstance",
        fresh,
        run_initialize,
        False,
        "Could not create DeckLink iterator\n",
    ),
    ("no-such-device", None, fresh, lambda o: o.initialize(3), False, "Could not find DeckLink device at index 3\n"),
    ("negative-index", None, fresh, lambda o: o.initialize(-1), False, "Could not find DeckLink device at index -1\n"),
    (
        "no-output-interface",
        "IDeckLink::QueryInterface:IDeckLinkOutput",
        fresh,
        run_initialize,
        False,
        "Could not get IDeckLinkOutput interface\n",
    ),
    (
        "no-configuration-interface",
        "IDeckLink::QueryInterface:IDeckLinkConfiguration",
        fresh,
        run_initialize,
        False,
        "Could not get IDeckLinkConfiguration interface\n",
    ),
    ("setup-not-initialized", None, fresh, lambda o: o.setup_output(settings()), False, NOT_INITIALIZED),
    (
        "setup-no-mode-iterator",
        "IDeckLinkOutput::GetDisplayModeIterator",
        opened,
        lambda o: o.setup_output(settings()),
        False,
        "Could not get display mode iterator\n",
    ),
    (
        "setup-no-such-mode",
        None,
        opened,
        lambda o: o.setup_output(settings(DisplayMode(0x12345678))),
        False,
        "Could not find display mode\n",
    ),
    (
        "setup-enable",
        "IDeckLinkOutput::EnableVideoOutput",
        opened,
        lambda o: o.setup_output(settings()),
        False,
        "Could not enable video output\n",
    ),
    ("setup-zero-width", None, opened, lambda o: o.setup_output(settings(width=0)), False, "Invalid frame size\n"),
    (
        "setup-frame-over-32-bits",
        None,
        opened,
        lambda o: o.setup_output(settings(fmt=PixelFormat.RGB12, width=2**16, height=2**16)),
        False,
        "Invalid frame size\n",
    ),
    (
        "frame-data-too-large",
        None,
        enabled,
        lambda o: o.set_frame_data(np.zeros(1440 * 486 + 1, np.uint8)),
        False,
        "Frame data too large\n",
    ),
    ("display-not-initialized", None, fresh, lambda o: o.display_frame(), False, NOT_INITIALIZED),
    (
        "display-create",
        "IDeckLinkOutput::CreateVideoFrame",
        enabled,
        lambda o: o.display_frame(),
        False,
        "Could not create frame\n",
    ),
    (
        "display-show",
        "IDeckLinkOutput::DisplayVideoFrameSync",
        enabled,
        lambda o: o.display_frame(),
        False,
        "Could not display video frame\n",
    ),
    ("display-bytes", "IDeckLinkMutableVideoFrame::GetBytes", enabled, lambda o: o.display_frame(), True, ""),
    (
        "settings-not-initialized",
        None,
        fresh,
        lambda o: o.get_video_settings(DisplayMode.NTSC).mode,
        DisplayMode.NTSC,
        "Warning: DeckLink output not initialized, using default settings\n",
    ),
    (
        "settings-no-mode",
        "IDeckLinkOutput::GetDisplayMode",
        opened,
        lambda o: o.get_video_settings(DisplayMode.HD1080p25).width,
        1920,
        "Warning: Could not get display mode information for mode 1215312437, using defaults\n",
    ),
    ("modes-not-initialized", None, fresh, lambda o: o.get_supported_display_modes(), [], NOT_INITIALIZED),
    (
        "modes-no-iterator",
        "IDeckLinkOutput::GetDisplayModeIterator",
        opened,
        lambda o: o.get_supported_display_modes(),
        [],
        "Could not get display mode iterator\n",
    ),
    (
        "supported-query",
        "IDeckLinkOutput::DoesSupportVideoMode",
        opened,
        lambda o: o.is_pixel_format_supported(DisplayMode.NTSC, PixelFormat.YUV8),
        False,
        "",
    ),
    (
        "info-flag-and-name",
        "IDeckLinkConfiguration::GetFlag",
        enabled,
        lambda o: o.get_current_output_info().display_mode_name,
        "NTSC",
        "",
    ),
    (
        "info-name",
        "IDeckLinkDisplayMode::GetName",
        enabled,
        lambda o: o.get_current_output_info().display_mode_name,
        "Unknown mode",
        "",
    ),
]


@pytest.mark.parametrize("fault, prepare, call, result, err", [f[1:] for f in FAILURES], ids=[f[0] for f in FAILURES])
def test_failures_write_exactly_their_line(card, capfd, fault, prepare, call, result, err):
    output = prepare()
    capfd.readouterr()
    if fault:
        vc.fail(fault)
    assert call(output) == result
    captured = capfd.readouterr()
    assert captured.err == err
    assert captured.out == ""
    if fault:
        operation = fault if fault.count(":") <= 2 else fault.rsplit(":", 1)[0]  # without the qualifier
        assert any(c.result != vc.S_OK for c in vc.journal(operation)), "the card call failed"


def test_a_refused_setup_changes_nothing(card, capfd):
    vc.configure([make_device(modes=[DisplayMode.NTSC, DisplayMode.PALp])])
    output = enabled(fmt=PixelFormat.RGB10)
    before = output.get_current_output_info()
    for s in [settings(DisplayMode.HD1080p25), settings(DisplayMode.PALp, width=-720)]:
        assert not output.setup_output(s)
    after = output.get_current_output_info()
    assert (after.display_mode, after.pixel_format, after.width) == (before.display_mode, before.pixel_format, 720)
    assert vc.status(0).rgb444_output and vc.status(0).output_enabled
    assert output.set_frame_data(np.zeros(2880 * 486, np.uint8))
    assert capfd.readouterr().err == "Could not find display mode\nInvalid frame size\n"


def test_a_failed_enable_keeps_the_new_settings_and_display_stays_within_both_buffers(card, capfd):
    output = enabled(mode=DisplayMode.HD1080p25, fmt=PixelFormat.RGB12, width=1920, height=1080)
    vc.fail("IDeckLinkOutput::EnableVideoOutput")
    assert not output.setup_output(settings())
    assert output.get_current_output_info().display_mode == DisplayMode.NTSC
    assert output.set_frame_data(np.zeros(9331200, np.uint8)), "the buffer keeps its size"
    assert not output.display_frame()
    assert vc.journal("IDeckLinkOutput::CreateVideoFrame")[-1].arguments.startswith("width=720 height=486")
    assert capfd.readouterr().err == "Could not enable video output\nCould not display video frame\n"


# --- setup_output and the device ------------------------------------------------------------


def test_only_a_change_of_mode_disables_and_enables_the_output(card):
    output = enabled()
    for fmt in [PixelFormat.YUV10, PixelFormat.RGB12, PixelFormat.BGRA]:
        assert output.setup_output(settings(fmt=fmt))
    assert len(vc.journal("IDeckLinkOutput::EnableVideoOutput")) == 1
    assert vc.journal("IDeckLinkOutput::DisableVideoOutput") == []
    assert output.setup_output(settings(DisplayMode.PALp, width=720, height=576))
    assert [c.operation for c in vc.journal() if "VideoOutput" in c.operation] == [
        "IDeckLinkOutput::EnableVideoOutput",
        "IDeckLinkOutput::DisableVideoOutput",
        "IDeckLinkOutput::EnableVideoOutput",
    ]
    assert vc.journal("IDeckLinkOutput::EnableVideoOutput")[-1].arguments == "mode=palp flags=0x0"


@pytest.mark.parametrize(
    "fmt, rgb444, name",
    [
        (PixelFormat.RGB10, True, "10-bit RGB LE (R10l)"),
        (PixelFormat.RGB12, True, "12-bit RGB LE (R12L)"),
        (PixelFormat.YUV10, False, "10-bit YUV (v210)"),
        (PixelFormat.YUV8, False, "8-bit YUV (2vuy)"),
        (PixelFormat.BGRA, False, "8-bit BGRA"),
    ],
)
def test_the_444_flag_follows_the_format(card, fmt, rgb444, name):
    output = enabled(fmt=PixelFormat.RGB12 if not rgb444 else PixelFormat.YUV8)
    assert output.setup_output(settings(fmt=fmt))
    assert vc.journal("IDeckLinkConfiguration::SetFlag")[-1].arguments == f"444o={str(rgb444).lower()}"
    assert vc.status(0).rgb444_output is rgb444
    info = output.get_current_output_info()
    assert (info.rgb444_mode_enabled, info.pixel_format_name, info.display_mode_name) == (rgb444, name, "NTSC")


def test_a_device_that_does_not_keep_the_444_flag_reports_it_off(card):
    vc.configure([make_device(keeps_444_flag=False)])
    output = enabled(fmt=PixelFormat.RGB12)
    assert output.get_current_output_info().rgb444_mode_enabled is False


# --- frames ---------------------------------------------------------------------------------------


def packed_picture(fmt, width=720, height=486):
    """A random picture packed by the packer of `fmt`."""
    rng = np.random.default_rng(8)
    rgb8 = rng.integers(0, 256, size=(height, width, 3), dtype=np.uint8)
    rgbf = rng.uniform(0, 1, size=(height, width, 3)).astype(np.float32)
    return {
        PixelFormat.BGRA: lambda: vidlane.rgb_to_bgra(rgb8, width, height),
        PixelFormat.YUV8: lambda: vidlane.rgb_uint8_to_yuv8(rgb8, width, height),
        PixelFormat.YUV10: lambda: vidlane.rgb_float_to_yuv10(rgbf, width, height, matrix=Gamut.Rec2020),
        PixelFormat.RGB10: lambda: vidlane.rgb_float_to_rgb10(rgbf, width, height),
        PixelFormat.RGB12: lambda: vidlane.rgb_float_to_rgb12(rgbf, width, height),
    }[fmt]()


@pytest.mark.parametrize(
    "fmt, row_bytes, code",
    [
        (PixelFormat.BGRA, 2880, "BGRA"),
        (PixelFormat.YUV8, 1440, "2vuy"),
        (PixelFormat.YUV10, 1920, "v210"),
        (PixelFormat.RGB10, 2880, "R10l"),
        (PixelFormat.RGB12, 3240, "R12L"),
    ],
    ids=lambda v: getattr(v, "name", None),
)
def test_playback_shows_exactly_the_packed_bytes(card, capfd, fmt, row_bytes, code):
    output = enabled(fmt=fmt)
    packed = packed_picture(fmt)
    assert packed.nbytes == row_bytes * 486
    assert output.set_frame_data(packed)
    assert output.display_frame()
    shown = last_shown()
    assert (shown.width, shown.height, shown.row_bytes, shown.pixel_format) == (720, 486, row_bytes, vc.fourcc(code))
    assert shown.mode == vc.fourcc("ntsc")
    assert shown.flags == 0 and not shown.metadata_interface
    assert shown.data == packed.tobytes()
    assert capfd.readouterr().err == ""


def test_each_display_makes_a_new_frame_of_the_same_picture(card):
    output = enabled()
    picture = pattern(1440 * 486)
    assert output.set_frame_data(picture)
    assert output.display_frame() and output.display_frame()
    first, second = vc.shown_frames(0)[-2:]
    assert first.data == second.data == picture.tobytes()
    assert second.sequence == first.sequence + 1
    assert vc.accounting()["IDeckLinkMutableVideoFrame"].created == 2


def test_frame_data_boundaries_at_1080p_v210(card, capfd):
    output = enabled(mode=DisplayMode.HD1080p25, fmt=PixelFormat.YUV10, width=1920, height=1080)
    full = pattern(5529600, seed=3)
    assert output.set_frame_data(full)
    assert not output.set_frame_data(np.zeros(5529601, np.uint8))
    assert capfd.readouterr().err == "Frame data too large\n"
    assert output.set_frame_data(np.full(100, 7, np.uint8))
    assert output.display_frame()
    assert last_shown().data == b"\x07" * 100 + full[100:].tobytes()
    # 16-bit elements are cast to one byte each, in an array as in any other buffer.
    wide = np.arange(2764800, dtype=np.uint16)
    for words in (wide, array.array("H", wide.tobytes()), memoryview(wide)):
        assert output.set_frame_data(words)
        assert output.display_frame()
        assert last_shown().data[:2764800] == wide.astype(np.uint8).tobytes()


@pytest.mark.parametrize(
    "wrap",
    [bytes, bytearray, memoryview, lambda b: memoryview(b)[::-1][::-1]],
    ids=["bytes", "bytearray", "memoryview", "strided-view"],
)
def test_set_frame_data_takes_a_byte_buffer_as_its_raw_bytes(card, wrap):
    output = enabled()
    picture = pattern(1440 * 486, seed=5).tobytes()
    assert output.set_frame_data(wrap(picture))
    assert output.display_frame()
    assert last_shown().data == picture
    # A shown frame's bytes go straight back out; b"12" is two bytes, not the number 12.
    assert output.set_frame_data(last_shown().data[:2] + b"12")
    assert output.display_frame()
    assert last_shown().data[:4] == picture[:2] + b"12"


def test_set_frame_data_before_setup_takes_only_an_empty_array(card, capfd):
    output = vidlane.DeckLinkOutput()
    assert output.set_frame_data(np.zeros(0, np.uint8))
    assert output.set_frame_data([])
    assert not output.set_frame_data(np.zeros(1, np.uint8))
    assert capfd.readouterr().err == "Frame data too large\n"


@pytest.mark.parametrize(
    "view",
    [
        lambda a: a,  # C-contiguous, two dimensions
        lambda a: np.asfortranarray(a),  # the same elements, column-major in memory
        lambda a: a.T.copy().T,  # a transposed copy, seen transposed back
        lambda a: a[::-1, ::-1][::-1, ::-1],  # reversed twice
        lambda a: np.ascontiguousarray(a[:, ::-1])[:, ::-1],
    ],
    ids=["c-order", "fortran", "transposed", "reversed", "negative-stride"],
)
def test_arrays_are_taken_in_their_logical_order(card, view):
    output = enabled()
    picture = pattern((486, 1440), seed=5)
    given = view(picture)
    assert np.array_equal(given, picture)
    assert output.set_frame_data(given)
    assert output.display_frame()
    assert last_shown().data == picture.tobytes()


def test_a_strided_view_copies_only_its_own_elements(card):
    output = enabled()
    base = pattern((486, 2880), seed=6)
    view = base[:, ::2]  # every second byte of each line: 1440 per line
    assert output.set_frame_data(view)
    assert output.display_frame()
    assert last_shown().data == np.ascontiguousarray(view).tobytes()
    tail = base[-1, -11:]  # the last elements of the base array, from its very end
    assert output.set_frame_data(tail[::-1])
    assert output.display_frame()
    assert last_shown().data[:11] == tail[::-1].tobytes()


@pytest.mark.parametrize(
    "frame",
    [
        lambda: np.zeros(8_000_000, np.uint8)[::2],  # strided
        lambda: np.zeros(4_000_000, np.float64),  # cast element by element
        lambda: memoryview(bytearray(8_000_000))[::2],  # strided raw bytes
    ],
    ids=["strided", "cast", "strided-bytes"],
)
def test_a_refused_frame_costs_no_copy(card, capfd, frame):
    output = vidlane.DeckLinkOutput()  # no frame buffer yet: every frame is too large
    data = frame()
    tracemalloc.start()
    try:
        assert not output.set_frame_data(data)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 100_000
    assert capfd.readouterr().err == "Frame data too large\n"
    # Accepted, the same frame is copied into order (numpy's allocations are traced).
    output = enabled(mode=DisplayMode.HD1080p25, fmt=PixelFormat.YUV10, width=1920, height=1080)
    tracemalloc.start()
    try:
        assert output.set_frame_data(data)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak >= 4_000_000


def test_a_read_only_array_is_taken(card):
    output = enabled()
    picture = pattern(1440 * 486, seed=7)
    picture.flags.writeable = False
    assert output.set_frame_data(picture)
    assert output.display_frame()
    assert last_shown().data == picture.tobytes()


# --- HDR metadata ------------------------------------------------------------------------

ITEMS = ["hdrx", "hdry", "hdgx", "hdgy", "hdbx", "hdby", "hdwx", "hdwy", "hdml", "hmil", "mcll", "fall"]
REC2020_PQ = [0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329, 1000.0, 0.0001, 1000.0, 50.0]
REC709_PQ = [0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329, 1000.0, 0.0001, 1000.0, 50.0]


def shown_metadata():
    shown = last_shown()
    ints = {vc.fourcc_text(k): v for k, v in shown.metadata.ints.items()}
    floats = [shown.metadata.floats[vc.fourcc(item)] for item in ITEMS]
    return shown, ints, floats


@pytest.mark.parametrize(
    "colorimetry, eotf, colorspace, numbers",
    [
        (Gamut.Rec2020, Eotf.PQ, "2020", REC2020_PQ),
        (Gamut.Rec709, Eotf.PQ, "r709", REC709_PQ),
        (Gamut.Rec601, Eotf.PQ, "r601", REC709_PQ),
        (Gamut.Rec2020, Eotf.HLG, "2020", [0.0] * 12),
        (Gamut.Rec709, Eotf.SDR, "r709", [0.0] * 12),
        (Gamut.Rec709, Eotf.HDR_Traditional, "r709", [0.0] * 12),
    ],
)
def test_default_metadata_as_the_card_reads_it(card, colorimetry, eotf, colorspace, numbers):
    output = enabled(fmt=PixelFormat.YUV10)
    picture = packed_picture(PixelFormat.YUV10)
    output.set_frame_data(picture)
    output.set_hdr_metadata(colorimetry, eotf)
    assert output.display_frame()
    shown, ints, floats = shown_metadata()
    assert shown.flags == vc.bmdFrameContainsHDRMetadata and shown.metadata_interface
    assert shown.data == picture.tobytes()
    assert ints == {"cspc": vc.fourcc(colorspace), "eotf": eotf.value}
    assert floats == numbers


def test_custom_metadata_arrives_unchanged_and_clear_shows_the_plain_frame(card):
    output = enabled()
    custom = vidlane.HdrMetadataCustom()
    values = [0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.314, 0.351, 4000.0, -0.5, 1e9, 0.0]
    for name, value in zip([k for k, v in vars(vidlane.HdrMetadataCustom).items() if isinstance(v, property)], values):
        setattr(custom, name, value)
    output.set_hdr_metadata_custom(Gamut.Rec709, Eotf.PQ, custom)
    custom.max_content_light_level = 1.0  # the object copied the record
    assert output.display_frame()
    _, ints, floats = shown_metadata()
    assert ints == {"cspc": vc.fourcc("r709"), "eotf": 2}
    assert floats == values

    output.clear_hdr_metadata()
    assert output.display_frame()
    shown = last_shown()
    assert shown.flags == 0 and not shown.metadata_interface and shown.metadata.ints == {}


def test_metadata_set_before_initialize_survives_stop_and_cleanup(card):
    output = vidlane.DeckLinkOutput()
    output.set_hdr_metadata(Gamut.Rec2020, Eotf.PQ)
    assert output.initialize() and output.setup_output(settings())
    output.stop_output()
    output.cleanup()
    assert output.initialize() and output.setup_output(settings())
    assert output.display_frame()
    _, ints, floats = shown_metadata()
    assert ints["eotf"] == 2 and floats == REC2020_PQ
    info = output.get_current_output_info()
    assert (info.display_mode, info.pixel_format) == (DisplayMode.NTSC, PixelFormat.YUV8)


# --- queries ------------------------------------------------------------------------------------


def test_video_settings_of_a_mode(card, capfd):
    vc.configure([make_device(modes=[DisplayMode.Mode4K2160p5994, DisplayMode.HD720p50])])
    output = opened()
    uhd = output.get_video_settings(DisplayMode.Mode4K2160p5994)
    assert isinstance(uhd, vidlane.VideoSettings)
    assert (uhd.mode, uhd.format, uhd.width, uhd.height) == (DisplayMode.Mode4K2160p5994, PixelFormat.BGRA, 3840, 2160)
    assert uhd.framerate == 60000 / 1001
    assert (uhd.colorimetry, uhd.eotf) == (Gamut.Rec709, Eotf.SDR)
    missing = output.get_video_settings(DisplayMode.HD1080p25)
    assert (missing.width, missing.height, missing.framerate) == (1920, 1080, 25.0)
    assert capfd.readouterr().err == (
        "Warning: Could not get display mode information for mode 1215312437, using defaults\n"
    )


def test_supported_display_modes_are_exactly_the_devices(card):
    modes = [DisplayMode.HD720p50, DisplayMode.NTSC, DisplayMode.Mode4K2160p25, DisplayMode.HD1080i5994]
    vc.configure([make_device(modes=modes)])
    listed = opened().get_supported_display_modes()
    assert [m.display_mode for m in listed] == modes
    assert all(isinstance(m, vidlane.DisplayModeInfo) for m in listed)
    assert [(m.name, m.width, m.height) for m in listed[:2]] == [("720p50", 1280, 720), ("NTSC", 720, 486)]
    assert listed[3].framerate == 30000 / 1001
    vc.reset()
    default = opened().get_supported_display_modes()
    assert [m.display_mode for m in default] == list(DisplayMode.__members__.values())


def test_pixel_format_support_is_the_devices_answer(card, capfd):
    vc.configure(
        [
            make_device(
                modes=[DisplayMode.NTSC, DisplayMode.PALp],
                pixel_formats=[vc.bmdFormat10BitYUV],
                mode_pixel_formats={vc.fourcc("palp"): [vc.bmdFormat12BitRGBLE]},
            )
        ]
    )
    output = opened()
    assert output.is_pixel_format_supported(DisplayMode.NTSC, PixelFormat.YUV10) is True
    assert output.is_pixel_format_supported(DisplayMode.NTSC, PixelFormat.RGB12) is False
    assert output.is_pixel_format_supported(DisplayMode.PALp, PixelFormat.RGB12) is True
    assert output.is_pixel_format_supported(DisplayMode.HD1080p25, PixelFormat.YUV10) is False
    assert vc.journal("IDeckLinkOutput::DoesSupportVideoMode")[0].arguments == (
        "connection=0x0 mode=ntsc format=v210 conversion=none flags=0x0"
    )
    assert capfd.readouterr().err == ""


def test_current_output_info_of_a_fresh_object(card):
    info = vidlane.DeckLinkOutput().get_current_output_info()
    assert isinstance(info, vidlane.OutputInfo)
    assert (info.display_mode, info.pixel_format, info.width, info.height, info.framerate) == (
        DisplayMode.HD1080p25,
        PixelFormat.YUV10,
        1920,
        1080,
        25.0,
    )
    assert (info.rgb444_mode_enabled, info.display_mode_name, info.pixel_format_name) == (
        False,
        "Unknown mode",
        "10-bit YUV (v210)",
    )


def test_results_are_copies(card):
    output = enabled()
    info = output.get_current_output_info()
    info.width = 1
    assert output.get_current_output_info().width == 720
    s = settings()
    assert output.setup_output(s)
    s.width = 5
    assert output.get_current_output_info().width == 720


def test_get_device_list_is_the_same_on_every_object(card, capfd):
    vc.configure([make_device(name="Régie"), make_device(name="Studio")])
    output = vidlane.DeckLinkOutput()
    assert output.get_device_list() == ["Régie", "Studio"]
    assert output.initialize(1)
    assert output.get_device_list() == ["Régie", "Studio"]
    output.cleanup()
    assert output.get_device_list() == ["Régie", "Studio"]
    vc.fail("CreateDeckLinkIteratorInstance")
    assert output.get_device_list() == []
    assert capfd.readouterr().err == ""
