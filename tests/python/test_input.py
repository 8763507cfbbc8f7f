"""DeckLinkInput at the Python boundary, on the virtual card: methods and
arguments, error lines, states, capture end to end with format detection,
HDR metadata and timecode, the HDMI input EDID and the queries."""

import gc
import threading
import time

import pytest
import vidlane
import vidlane_virtual_card as vc
from conftest import make_device
from vidlane import DisplayMode as DM
from vidlane import Eotf, Gamut
from vidlane import InputConnection as IC
from vidlane import PixelFormat as PF

EDID_LINE = "Could not write HDMI input EDID for HDR \u2014 source may not send HDR metadata"

METHODS = [
    ("initialize", "Initialize DeckLink device for input"),
    ("start_capture", "Start capturing with specified or auto-detected format"),
    ("capture_frame", "Capture a single frame"),
    ("stop_capture", "Stop video capture"),
    ("cleanup", "Cleanup and release resources"),
    ("get_detected_format", "Get the detected video format"),
    ("get_detected_pixel_format", "Get the detected pixel format"),
    ("get_device_list", "Get list of DeckLink devices"),
    ("get_available_input_connections", "Get available input connections for a device"),
    ("get_video_settings", "Get video settings for display mode"),
    ("get_supported_display_modes", "Get list of supported display modes"),
    (
        "set_hdmi_input_dynamic_ranges",
        "Set HDMI EDID advertised BMDDynamicRange bitmask. Default is SDR | HDR Static PQ | HDR Static HLG. "
        "Pass any combination of BMDDynamicRange bits as int64. May be called before or after initialize(); "
        "no effect on non-HDMI connections or hardware lacking IDeckLinkHDMIInputEDID.",
    ),
    (
        "next_frame",
        "Move the oldest frame not yet returned into frame, waiting up to timeout_ms for one to arrive when none "
        "is held. Frames are held in arrival order up to the queue depth (set_queue_depth); at the default depth "
        "of 1 that is the newest frame, also one that arrived before the call. While it waits, signal handlers "
        "run every 50 ms at the latest, and an exception one raises (KeyboardInterrupt for Ctrl-C) ends the call, "
        "frame unchanged.",
    ),
    (
        "set_queue_depth",
        "Hold up to n frames in arrival order for next_frame, from 1 (the default: the newest frame only) to 32; "
        "when full, the oldest is dropped for a new one. Changing it while capturing drops the oldest frames that "
        "no longer fit.",
    ),
    ("get_queue_depth", "Get the number of frames held for next_frame"),
    (
        "get_capture_stats",
        "Get the account of the frames since start_capture: arrived == returned + dropped + queued",
    ),
]

R210 = PF(vc.fourcc("r210"))


@pytest.fixture
def fast(card):
    """One default device whose input delivers 100 frames a second."""
    vc.configure([make_device(input_frame_rate=100.0)])
    yield card
    gc.collect()  # objects still capturing stop before the card is checked


def signal(mode, fmt=PF.YUV10, **fields):
    return vc.Signal.generated(mode, flags=vc.detected_flags_for(fmt), **fields)


def opened(*args):
    dev = vidlane.DeckLinkInput()
    assert dev.initialize(*args)
    return dev


def capturing(fmt=PF.YUV10, *args):
    dev = opened(*args)
    assert dev.start_capture(fmt)
    return dev


def captured(dev, timeout_ms=5000):
    frame = vidlane.CapturedFrame()
    assert dev.capture_frame(frame, timeout_ms)
    return frame


def err_lines(capfd):
    return capfd.readouterr().err.splitlines()


# --- the class ---------------------------------------------------------------


def test_methods_in_registration_order_with_their_docstrings():
    names = [name for name in vars(vidlane.DeckLinkInput) if not name.startswith("_")]
    assert names == [name for name, _ in METHODS]
    for name, doc in METHODS:
        text = getattr(vidlane.DeckLinkInput, name).__doc__
        assert text.startswith(f"{name}(self: vidlane.DeckLinkInput")
        assert text.split("\n\n", 1)[1].strip() == doc


def test_published_after_captured_frame_and_not_carrying_it():
    published = list(vars(vidlane))
    assert published.index("CapturedFrame") < published.index("DeckLinkInput") < published.index("__version__")
    assert not hasattr(vidlane.DeckLinkInput, "CapturedFrame")


def test_results_and_defaults_in_the_signatures():
    cls = vidlane.DeckLinkInput
    assert "input_connection: vidlane.InputConnection | None = None) -> bool" in cls.initialize.__doc__
    assert "format: vidlane.PixelFormat = <PixelFormat.YUV10" in cls.start_capture.__doc__
    assert "frame: vidlane.CapturedFrame, timeout_ms: " in cls.capture_frame.__doc__
    assert "= 5000) -> bool" in cls.capture_frame.__doc__
    assert cls.get_detected_format.__doc__.startswith(
        "get_detected_format(self: vidlane.DeckLinkInput) -> vidlane.VideoSettings"
    )
    assert "-> vidlane.PixelFormat" in cls.get_detected_pixel_format.__doc__
    assert "-> list[str]" in cls.get_device_list.__doc__
    assert "-> list[vidlane.InputConnection]" in cls.get_available_input_connections.__doc__
    assert "(self: vidlane.DeckLinkInput, arg0: vidlane.DisplayMode) -> vidlane.VideoSettings" in (
        cls.get_video_settings.__doc__
    )
    assert "-> list[vidlane.DisplayModeInfo]" in cls.get_supported_display_modes.__doc__


def test_arguments_by_keyword_and_their_ranges(fast, capfd):
    dev = vidlane.DeckLinkInput()
    with pytest.raises(TypeError):
        vidlane.DeckLinkInput(0)
    with pytest.raises(AttributeError):
        dev.anything = 1
    with pytest.raises(TypeError):
        dev.initialize(0.0)
    with pytest.raises(TypeError):
        dev.get_video_settings(arg0=DM.HD720p50)  # by position only
    with pytest.raises(TypeError):
        dev.start_capture(PF.YUV10.value)  # enumerations only
    with pytest.raises(TypeError):
        dev.capture_frame(vidlane.CapturedFrame(), 2**31)
    with pytest.raises(TypeError):
        dev.capture_frame(vidlane.VideoSettings())
    with pytest.raises(TypeError):
        dev.set_hdmi_input_dynamic_ranges(2**63)
    assert dev.set_hdmi_input_dynamic_ranges(dynamic_range_mask=-(2**63))
    assert dev.set_hdmi_input_dynamic_ranges(2**63 - 1)
    assert dev.get_available_input_connections(device_index=0) == [IC.SDI, IC.HDMI]
    assert not dev.initialize(True)  # a bool is an integer: device 1
    assert dev.initialize(device_index=0, input_connection=None)
    assert dev.start_capture(format=PF.YUV10)
    assert dev.capture_frame(frame=vidlane.CapturedFrame(), timeout_ms=0) is False
    assert err_lines(capfd) == ["Could not find DeckLink device at index 1", "Timeout waiting for format detection"]


@pytest.mark.parametrize("connection", [2, "HDMI", PF.BGRA, 2.0, vc.bmdVideoConnectionHDMI])
def test_a_connection_that_is_not_an_input_connection_raises_before_any_device_access(card, capfd, connection):
    dev = vidlane.DeckLinkInput()
    vc.clear_journal()
    with pytest.raises(RuntimeError, match="Unable to cast"):
        dev.initialize(0, connection)
    assert vc.journal() == []
    assert capfd.readouterr().err == ""


def test_none_keeps_the_connection_and_a_member_sets_it(card):
    dev = opened(0, None)
    assert vc.journal("IDeckLinkConfiguration::SetInt") == []
    assert vc.status(0).input_connection == vc.bmdVideoConnectionSDI
    assert dev.initialize(0, IC.HDMI)
    (call,) = vc.journal("IDeckLinkConfiguration::SetInt")
    assert call.arguments == "vicn=2"
    assert vc.status(0).input_connection == vc.bmdVideoConnectionHDMI
    assert dev.initialize(0)
    assert vc.status(0).input_connection == vc.bmdVideoConnectionHDMI


# --- error lines ------------------------------------------------------------


def fresh():
    return vidlane.DeckLinkInput()


def failing(operation, times=1):
    vc.fail(operation, times=times)


ERRORS = [
    # (name, set-up on the card, call, result, line)
    (
        "no-driver",
        lambda: failing("CreateDeckLinkIteratorInstance"),
        lambda: fresh().initialize(0),
        False,
        "Could not create DeckLink iterator",
    ),
    ("no-device", None, lambda: fresh().initialize(1), False, "Could not find DeckLink device at index 1"),
    ("negative-index", None, lambda: fresh().initialize(-1), False, "Could not find DeckLink device at index -1"),
    (
        "no-configuration",
        lambda: failing("IDeckLink::QueryInterface:IDeckLinkConfiguration"),
        lambda: fresh().initialize(0),
        False,
        "Could not get IDeckLinkConfiguration interface",
    ),
    ("connection-refused", None, lambda: fresh().initialize(0, IC.Component), False, "Could not set input connection"),
    (
        "no-input",
        lambda: failing("IDeckLink::QueryInterface:IDeckLinkInput"),
        lambda: fresh().initialize(0),
        False,
        "Could not get IDeckLinkInput interface",
    ),
    (
        "callback-refused",
        lambda: failing("IDeckLinkInput::SetCallback"),
        lambda: fresh().initialize(0),
        False,
        "Could not set input callback",
    ),
    (
        "edid-refused",
        lambda: failing("IDeckLinkHDMIInputEDID::WriteToEDID"),
        lambda: fresh().initialize(0, IC.HDMI),
        True,
        EDID_LINE,
    ),
    ("start-uninitialized", None, lambda: fresh().start_capture(), False, "DeckLink input not initialized"),
    (
        "start-unsupported",
        None,
        lambda: opened().start_capture(PF(0x12345678)),
        False,
        "Unsupported pixel format for capture",
    ),
    (
        "start-not-enabled",
        lambda: failing("IDeckLinkInput::EnableVideoInput"),
        lambda: opened().start_capture(),
        False,
        "Could not enable video input with format detection",
    ),
    (
        "start-no-streams",
        lambda: failing("IDeckLinkInput::StartStreams"),
        lambda: opened().start_capture(),
        False,
        "Could not start input streams",
    ),
    ("capture-not-enabled", None, lambda: fresh().capture_frame(vidlane.CapturedFrame()), False, "Input not enabled"),
    (
        "capture-no-source",
        lambda: vc.set_signal(0, vc.Signal.none()),
        lambda: capturing().capture_frame(vidlane.CapturedFrame(), 50),
        False,
        "Timeout waiting for format detection",
    ),
    (
        "capture-no-frame",
        lambda: vc.set_signal(0, signal(DM.HD1080p2997)),
        lambda: (lambda dev: captured(dev) and dev.capture_frame(vidlane.CapturedFrame(), 0))(capturing()),
        False,
        "Timeout waiting for frame",
    ),
    (
        "capture-unreadable",
        lambda: (vc.set_signal(0, signal(DM.HD1080p2997)), failing("IDeckLinkVideoInputFrame::GetBytes", vc.ALWAYS)),
        lambda: capturing().capture_frame(vidlane.CapturedFrame()),
        False,
        "Invalid frame received",
    ),
    (
        "settings-uninitialized",
        None,
        lambda: fresh().get_video_settings(DM.HD720p50).width,
        1920,
        "Warning: DeckLink input not initialized, using defaults",
    ),
    (
        "settings-no-mode",
        lambda: failing("IDeckLinkInput::GetDisplayMode"),
        lambda: opened().get_video_settings(DM.HD720p50).width,
        1920,
        "Warning: Could not get display mode information, using defaults",
    ),
    ("modes-uninitialized", None, lambda: fresh().get_supported_display_modes(), [], "DeckLink input not initialized"),
    (
        "modes-no-iterator",
        lambda: failing("IDeckLinkInput::GetDisplayModeIterator"),
        lambda: opened().get_supported_display_modes(),
        [],
        "Could not get display mode iterator",
    ),
]


@pytest.mark.parametrize("setup, call, result, line", [e[1:] for e in ERRORS], ids=[e[0] for e in ERRORS])
def test_each_failure_writes_its_one_line(fast, capfd, setup, call, result, line):
    if setup:
        setup()
    assert call() == result
    gc.collect()
    assert err_lines(capfd) == [line]


def test_the_edid_line_is_utf8_with_an_em_dash(card, capfdbinary):
    vc.configure([make_device(input_connection=vc.bmdVideoConnectionHDMI)])
    dev = opened()
    assert dev.set_hdmi_input_dynamic_ranges(1 << 40) is False  # a bit the card refuses
    assert capfdbinary.readouterr().err == EDID_LINE.encode("utf-8") + b"\n"
    assert "\u2014".encode("utf-8") == b"\xe2\x80\x94"


# --- states -----------------------------------------------------------------


def test_a_fresh_object_answers_without_touching_the_card(card, capfd):
    dev = vidlane.DeckLinkInput()
    frame = vidlane.CapturedFrame()
    assert dev.stop_capture() is True
    dev.cleanup()
    assert dev.capture_frame(frame) is False
    assert dev.start_capture() is False
    assert vc.journal() == []
    assert err_lines(capfd) == ["Input not enabled", "DeckLink input not initialized"]
    assert (frame.valid, frame.colorspace, len(frame.data)) == (False, Gamut.Rec601, 0)


def test_stop_ends_capture_and_cleanup_releases_each_interface_once(fast, capfd):
    vc.set_signal(0, signal(DM.HD1080p2997))
    dev = capturing(PF.YUV10, 0, IC.HDMI)
    captured(dev)
    assert dev.stop_capture() is True
    assert not vc.status(0).streaming and not vc.status(0).input_enabled
    assert dev.capture_frame(vidlane.CapturedFrame()) is False
    assert dev.stop_capture() is True
    dev.cleanup()
    dev.cleanup()
    assert vc.live_objects() == 0
    counts = vc.accounting()
    for kind in ("IDeckLink", "IDeckLinkConfiguration", "IDeckLinkInput", "IDeckLinkHDMIInputEDID"):
        assert counts[kind].live == 0 and counts[kind].references == 0, kind
    assert not vc.status(0).callback_registered
    assert err_lines(capfd) == ["Input not enabled"]


def test_objects_dropped_while_capturing_stop_and_release_everything(fast):
    vc.set_signal(0, signal(DM.HD1080p2997))
    for _ in range(3):
        dev = capturing()
        captured(dev)
        del dev
        gc.collect()
        assert vc.live_objects() == 0
        assert not vc.status(0).streaming and not vc.status(0).callback_registered


def test_without_a_registered_callback_capture_starts_but_nothing_is_detected(fast, capfd):
    vc.set_signal(0, signal(DM.HD1080p2997))
    vc.fail("IDeckLinkInput::SetCallback")
    dev = vidlane.DeckLinkInput()
    assert dev.initialize() is False
    assert dev.start_capture() is True
    assert dev.capture_frame(vidlane.CapturedFrame(), 50) is False
    assert err_lines(capfd) == ["Could not set input callback", "Timeout waiting for format detection"]


def test_a_refused_format_leaves_a_running_capture_disabled(fast, capfd):
    vc.set_signal(0, signal(DM.HD1080p2997))
    dev = capturing()
    captured(dev)
    assert dev.start_capture(PF(0)) is False
    assert not vc.status(0).input_enabled
    assert dev.capture_frame(vidlane.CapturedFrame()) is False
    assert err_lines(capfd) == ["Unsupported pixel format for capture", "Input not enabled"]


def test_detected_values_outlive_cleanup_and_a_new_initialize(fast):
    vc.set_signal(0, signal(DM.HD1080p50))
    dev = capturing()
    captured(dev)
    dev.cleanup()
    assert dev.initialize()
    assert dev.get_detected_format().mode == DM.HD1080p50
    assert dev.get_detected_pixel_format() == PF.YUV10


# --- capture end to end -------------------------------------------------------


def settings_of(s):
    return (s.mode, s.format, s.width, s.height, s.framerate, s.colorimetry, s.eotf)


def test_a_format_change_from_requested_bgra_to_a_1080p50_v210_signal(fast):
    vc.set_signal(0, signal(DM.HD1080p50))
    dev = capturing(PF.BGRA)
    first = vc.journal("IDeckLinkInput::EnableVideoInput")[0]
    assert first.arguments == "mode=Hp29 format=BGRA flags=0x1"
    for frame in (captured(dev), captured(dev)):
        assert (frame.format, frame.mode, frame.width, frame.height, frame.row_bytes) == (
            PF.YUV10,
            DM.HD1080p50,
            1920,
            1080,
            5120,
        )
        assert frame.valid and len(frame.data) == 5120 * 1080
    assert settings_of(dev.get_detected_format()) == (DM.HD1080p50, PF.YUV10, 1920, 1080, 50.0, Gamut.Rec709, Eotf.SDR)
    assert dev.get_detected_pixel_format() == PF.YUV10
    status = vc.status(0)
    assert (status.input_mode, status.input_pixel_format) == (vc.fourcc("Hp50"), vc.bmdFormat10BitYUV)


def test_a_1080p5994_12_bit_rgb_signal_is_detected_as_rgb12(fast):
    vc.set_signal(0, signal(DM.HD1080p5994, PF.RGB12))
    dev = capturing(PF.YUV10)
    frame = captured(dev)
    assert (frame.format, frame.mode, frame.row_bytes) == (PF.RGB12, DM.HD1080p5994, 8640)
    detected = dev.get_detected_format()
    assert settings_of(detected) == (DM.HD1080p5994, PF.RGB12, 1920, 1080, 60000 / 1001, Gamut.Rec709, Eotf.SDR)
    assert dev.get_detected_pixel_format() == PF.RGB12


def test_rgb10_frames_arrive_as_r210_until_a_format_change(fast):
    vc.set_signal(0, signal(DM.HD1080p2997, R210))
    dev = capturing(PF.RGB10)
    for frame in (captured(dev), captured(dev)):
        assert frame.format == R210 and frame.format.value == 0x72323130
        assert frame.mode == DM.HD1080p25  # no format change has recorded a mode
        assert frame.row_bytes == vc.card_row_bytes(R210, 1920)
    assert vc.status(0).format_changes == 0
    assert dev.get_detected_pixel_format() == PF.YUV10


def test_frames_without_a_source_never_detect_a_format(fast, capfd):
    vc.set_signal(0, vc.Signal.none())
    dev = capturing()
    frame = vidlane.CapturedFrame()
    assert dev.capture_frame(frame, 100) is False
    assert vc.status(0).frames_delivered > 0
    assert err_lines(capfd) == ["Timeout waiting for format detection"]
    assert frame.valid is False and len(frame.data) == 0


def test_two_captures_in_a_row_return_two_different_frames(fast):
    vc.set_signal(0, signal(DM.HD1080p2997, timecode=vc.Timecode(10, 0, 0, 0, drop_frame=True)))
    dev = capturing()
    frame = vidlane.CapturedFrame()
    stamps = []
    for _ in range(2):
        assert dev.capture_frame(frame)
        assert frame.has_timecode and frame.timecode_is_drop_frame
        stamps.append((frame.timecode_hours, frame.timecode_minutes, frame.timecode_seconds, frame.timecode_frames))
    assert stamps[0] != stamps[1]
    assert stamps[0][:2] == (10, 0)


def test_partial_hdr_metadata_sets_only_the_complete_groups(fast):
    items = vc.FrameMetadata(
        ints={
            vc.bmdDeckLinkFrameMetadataColorspace: vc.bmdColorspaceRec2020,
            vc.bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc: 2,
        },
        floats={
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX: 0.708,
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY: 0.292,
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX: 0.170,
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY: 0.797,
            vc.bmdDeckLinkFrameMetadataHDRWhitePointX: 0.3127,
            vc.bmdDeckLinkFrameMetadataHDRWhitePointY: 0.3290,
            vc.bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance: 1000.0,
            vc.bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel: 800.0,
        },
    )
    vc.set_signal(0, signal(DM.HD1080p2997, metadata=items))
    frame = captured(capturing())
    assert (frame.has_metadata, frame.colorspace, frame.eotf) == (True, Gamut.Rec2020, Eotf.PQ)
    assert frame.has_display_primaries is False
    assert (frame.display_primaries_red_x, frame.display_primaries_green_y, frame.display_primaries_blue_x) == (
        0.708,
        0.797,
        0.0,
    )
    assert frame.has_white_point and (frame.white_point_x, frame.white_point_y) == (0.3127, 0.3290)
    assert frame.has_mastering_luminance is False and frame.max_display_mastering_luminance == 1000.0
    assert frame.has_max_cll and frame.max_content_light_level == 800.0
    assert frame.has_max_fall is False and frame.max_frame_average_light_level == 0.0


def test_a_frame_without_metadata_is_rec709_sdr_although_a_new_record_is_rec601(fast):
    vc.set_signal(0, signal(DM.HD1080p2997))
    frame = captured(capturing())
    assert (frame.has_metadata, frame.colorspace, frame.eotf, frame.has_timecode) == (
        False,
        Gamut.Rec709,
        Eotf.SDR,
        False,
    )
    assert vidlane.CapturedFrame().colorspace == Gamut.Rec601


def test_views_of_the_bytes_stay_valid_when_the_record_is_refilled_or_dropped(fast):
    vc.set_signal(0, signal(DM.HD1080p2997, pattern=b"\x11"))
    dev = capturing()
    frame = captured(dev)
    view = frame.data
    assert view.readonly and len(view) == frame.row_bytes * frame.height
    vc.set_signal(0, signal(DM.HD1080p2997, pattern=b"\x22"))
    for _ in range(10):  # a frame of the old pattern may still be on its way
        assert dev.capture_frame(frame)
        if frame.data[0] == 0x22:
            break
    assert bytes(frame.data[:4]) == b"\x22" * 4
    later = frame.data
    del frame
    gc.collect()
    assert bytes(view[:4]) == b"\x11" * 4 and view[-1] == 0x11
    assert bytes(later[-4:]) == b"\x22" * 4


def test_capture_frame_keeps_the_interpreter_lock_while_it_waits(fast, capfd):
    vc.set_signal(0, vc.Signal.none())
    dev = capturing()
    ticks = []
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            ticks.append(time.monotonic())

    thread = threading.Thread(target=spin)
    thread.start()
    while not ticks:
        time.sleep(0.001)
    start = time.monotonic()
    assert dev.capture_frame(vidlane.CapturedFrame(), 600) is False
    end = time.monotonic()
    stop.set()
    thread.join()
    assert end - start >= 0.6  # the whole wait was spent in the call
    assert [t for t in ticks if start + 0.15 < t < end - 0.15] == []
    assert err_lines(capfd) == ["Timeout waiting for format detection"]


# --- HDMI input EDID ------------------------------------------------------------


def test_initialize_on_hdmi_writes_the_default_mask(card):
    dev = opened(0, IC.HDMI)
    assert vc.status(0).edid_dynamic_range == 0x60000000
    (write,) = vc.journal("IDeckLinkHDMIInputEDID::WriteToEDID")
    assert write.arguments == "0x60000000"
    del dev


def test_a_mask_set_before_initialize_is_written_by_it_and_each_change_is_written(card):
    dev = vidlane.DeckLinkInput()
    assert dev.set_hdmi_input_dynamic_ranges(0x20000000) is True
    assert vc.journal() == []
    assert dev.initialize(0, IC.HDMI)
    assert vc.status(0).edid_dynamic_range == 0x20000000
    assert dev.set_hdmi_input_dynamic_ranges(0) and dev.set_hdmi_input_dynamic_ranges(0)
    assert (vc.status(0).edid_dynamic_range, vc.status(0).edid_writes) == (0, 3)


def test_no_edid_access_on_sdi_or_without_the_interface(card, capfd):
    vc.configure([make_device(), make_device(has_hdmi_edid=False, input_connection=vc.bmdVideoConnectionHDMI)])
    dev = opened(0)
    assert dev.set_hdmi_input_dynamic_ranges(0) is True
    assert dev.initialize(1)
    assert dev.set_hdmi_input_dynamic_ranges(0) is True
    assert vc.journal("IDeckLinkHDMIInputEDID::SetInt") == []
    assert vc.status(0).edid_writes == vc.status(1).edid_writes == 0
    assert capfd.readouterr().err == ""


def test_after_a_refused_mask_the_next_call_asks_for_the_edid_again(card, capfd):
    dev = opened(0, IC.HDMI)
    assert dev.set_hdmi_input_dynamic_ranges(1 << 40) is False
    assert vc.accounting()["IDeckLinkHDMIInputEDID"].live == 0
    assert dev.set_hdmi_input_dynamic_ranges(0x40000000) is True
    assert vc.accounting()["IDeckLinkHDMIInputEDID"].created == 2
    assert vc.status(0).edid_dynamic_range == 0x40000000
    assert err_lines(capfd) == [EDID_LINE]


# --- queries ----------------------------------------------------------------------


def test_a_fresh_object_reports_the_initial_detected_format(card, capfd):
    dev = vidlane.DeckLinkInput()
    assert settings_of(dev.get_detected_format()) == (DM.HD1080p25, PF.YUV10, 1920, 1080, 25.0, Gamut.Rec709, Eotf.SDR)
    assert dev.get_detected_pixel_format() == PF.YUV10
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize(
    "inputs, index, fault, expected",
    [
        (vc.bmdVideoConnectionSDI | vc.bmdVideoConnectionHDMI, 0, None, [IC.SDI, IC.HDMI]),
        (vc.bmdVideoConnectionOpticalSDI, 0, None, [IC.OpticalSDI]),
        (0x7F | 1 << 40, 0, None, [IC.SDI, IC.HDMI, IC.OpticalSDI, IC.Component, IC.Composite, IC.SVideo]),
        (0, 0, None, []),
        (vc.bmdVideoConnectionSDI, 7, None, []),
        (vc.bmdVideoConnectionSDI, -1, None, []),
        (vc.bmdVideoConnectionSDI, 0, "CreateDeckLinkIteratorInstance", []),
        (vc.bmdVideoConnectionSDI, 0, "IDeckLink::QueryInterface:IDeckLinkProfileAttributes", []),
        (vc.bmdVideoConnectionSDI, 0, "IDeckLinkProfileAttributes::GetInt", []),
    ],
    ids=[
        "sdi-hdmi",
        "optical",
        "high-bits-ignored",
        "none",
        "past-the-end",
        "negative",
        "no-driver",
        "no-attributes",
        "unreadable",
    ],
)
def test_available_input_connections(card, capfd, inputs, index, fault, expected):
    vc.configure([make_device(input_connections=inputs), make_device()])
    if fault:
        vc.fail(fault)
    assert vidlane.DeckLinkInput().get_available_input_connections(index) == expected
    assert capfd.readouterr().err == ""


def test_device_list_and_connections_do_not_depend_on_the_object(card):
    vc.configure([make_device(name="A"), make_device(name="B", input_connections=vc.bmdVideoConnectionHDMI)])
    dev = vidlane.DeckLinkInput()
    answers = [(dev.get_device_list(), dev.get_available_input_connections(1))]
    assert dev.initialize(0)
    answers.append((dev.get_device_list(), dev.get_available_input_connections(1)))
    dev.cleanup()
    answers.append((dev.get_device_list(), dev.get_available_input_connections(1)))
    assert answers == [(["A", "B"], [IC.HDMI])] * 3
    vc.fail("CreateDeckLinkIteratorInstance")
    assert dev.get_device_list() == []


def test_video_settings_of_a_mode_come_from_the_input_and_are_always_bgra(card, capfd):
    dev = opened()
    settings = dev.get_video_settings(DM.HD720p50)
    assert settings_of(settings) == (DM.HD720p50, PF.BGRA, 1280, 720, 50.0, Gamut.Rec709, Eotf.SDR)
    vc.configure([make_device(modes=[DM.HD1080p25])])
    assert dev.initialize()
    settings = dev.get_video_settings(DM.HD720p50)
    assert settings_of(settings) == (DM.HD720p50, PF.BGRA, 1920, 1080, 25.0, Gamut.Rec709, Eotf.SDR)
    assert err_lines(capfd) == ["Warning: Could not get display mode information, using defaults"]


def test_supported_display_modes_in_the_inputs_order(card):
    vc.configure([make_device(modes=[DM.HD1080p5994, DM.NTSC])])
    modes = opened().get_supported_display_modes()
    assert [(m.display_mode, m.name, m.width, m.height) for m in modes] == [
        (DM.HD1080p5994, "1080p59.94", 1920, 1080),
        (DM.NTSC, "NTSC", 720, 486),
    ]
    assert modes[0].framerate == 60000 / 1001
    assert len(opened().get_supported_display_modes()) == 2
    vc.reset()
    assert len(opened().get_supported_display_modes()) == len(DM.__members__)
