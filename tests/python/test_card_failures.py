"""Every failure of the card that the module can meet.

For each operation of the card that the module calls, the card fails it at
each place the module calls it, and the test checks the error line, the
result, the object's state afterwards and the card's books (the `card` fixture:
every card object released exactly once). The rows are written once, in
PATHS; a test runs every method of both classes in every state that reaches
the card and fails for each operation it saw called that has no row, so a new
call of the module needs its row.
"""

import gc
import time
from collections.abc import Callable
from dataclasses import dataclass, field
from typing import Any

import pytest
import vidlane
import vidlane_virtual_card as vc
from conftest import make_device
from vidlane import DisplayMode as DM
from vidlane import Eotf, Gamut
from vidlane import InputConnection as IC
from vidlane import PixelFormat as PF

# The result of a failed call: E_UNEXPECTED (0x8000FFFF, as the card reports
# it: signed), which the card never answers by itself.
FAILED = 0x8000FFFF - (1 << 32)

EDID_LINE = "Could not write HDMI input EDID for HDR \u2014 source may not send HDR metadata"

# HDR items of the signal, in the order the module reads them: (item, field of
# CapturedFrame, flag of its group, value carried).
COLORSPACE = vc.bmdColorspaceRec2020
EOTF_PQ = 2
NUMBERS = [
    ("hdrx", "display_primaries_red_x", "has_display_primaries", 0.708),
    ("hdry", "display_primaries_red_y", "has_display_primaries", 0.292),
    ("hdgx", "display_primaries_green_x", "has_display_primaries", 0.17),
    ("hdgy", "display_primaries_green_y", "has_display_primaries", 0.797),
    ("hdbx", "display_primaries_blue_x", "has_display_primaries", 0.131),
    ("hdby", "display_primaries_blue_y", "has_display_primaries", 0.046),
    ("hdwx", "white_point_x", "has_white_point", 0.3127),
    ("hdwy", "white_point_y", "has_white_point", 0.329),
    ("hdml", "max_display_mastering_luminance", "has_mastering_luminance", 1000.0),
    ("hmil", "min_display_mastering_luminance", "has_mastering_luminance", 0.0001),
    ("mcll", "max_content_light_level", "has_max_cll", 1000.0),
    ("fall", "max_frame_average_light_level", "has_max_fall", 50.0),
]
GROUPS = list(dict.fromkeys(group for _, _, group, _ in NUMBERS))
TIMECODE = (10, 20, 30, 0)


def full_signal():
    """NTSC 4:2:2 10-bit (the input starts at 1080p29.97, so its format
    changes) with every HDR item and a timecode."""
    metadata = vc.FrameMetadata(
        ints={
            vc.bmdDeckLinkFrameMetadataColorspace: COLORSPACE,
            vc.bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc: EOTF_PQ,
        },
        floats={vc.fourcc(item): value for item, _, _, value in NUMBERS},
    )
    return vc.Signal.generated(
        DM.NTSC, flags=vc.detected_flags_for(PF.YUV10), metadata=metadata, timecode=vc.Timecode(*TIMECODE)
    )


@pytest.fixture
def card_with_signal(card):
    vc.configure([make_device(input_frame_rate=200.0)])
    vc.set_signal(0, full_signal())
    yield card
    gc.collect()  # objects still capturing stop before the card is checked


# --- states ------------------------------------------------------------------


def settings(mode=DM.HD1080p25, fmt=PF.RGB12):
    s = vidlane.VideoSettings()
    s.mode, s.format, s.width, s.height = mode, fmt, 1920, 1080
    return s


def fresh_output():
    return vidlane.DeckLinkOutput()


def opened_output():
    out = vidlane.DeckLinkOutput()
    assert out.initialize(0)
    return out


def enabled_output():
    """Enabled for 1080p25 RGB12 (the 4:4:4 flag set), with a frame and HDR metadata."""
    out = opened_output()
    assert out.setup_output(settings())
    assert out.set_frame_data(bytes(range(256)) * 64)
    out.set_hdr_metadata(Gamut.Rec2020, Eotf.PQ)
    return out


def partly_opened_output():
    """Output held, configuration refused."""
    vc.fail("IDeckLink::QueryInterface:IDeckLinkConfiguration")
    out = vidlane.DeckLinkOutput()
    assert not out.initialize(0)
    return out


def released_output():
    out = opened_output()
    out.cleanup()
    return out


def fresh_input():
    return vidlane.DeckLinkInput()


def opened_input():
    dev = vidlane.DeckLinkInput()
    assert dev.initialize(0)
    return dev


def hdmi_input():
    dev = vidlane.DeckLinkInput()
    assert dev.initialize(0, IC.HDMI)
    return dev


def partly_opened_input():
    """Everything held, the callback refused."""
    vc.fail("IDeckLinkInput::SetCallback")
    dev = vidlane.DeckLinkInput()
    assert not dev.initialize(0, IC.HDMI)
    return dev


def capturing_input():
    """Streaming: the format is detected and a frame was taken."""
    dev = hdmi_input()
    assert dev.start_capture()
    assert dev.capture_frame(vidlane.CapturedFrame(), 5000)
    return dev


def released_input():
    dev = hdmi_input()
    dev.cleanup()
    return dev


def no_object():
    return None


def held():
    """The kinds of card object the process holds."""
    return {kind for kind, count in vc.accounting().items() if count.live}


OPENED_OUTPUT = {"IDeckLink", "IDeckLinkOutput", "IDeckLinkConfiguration"}
OPENED_INPUT = {"IDeckLink", "IDeckLinkConfiguration", "IDeckLinkInput"}


def capture(dev, timeout_ms=5000):
    frame = vidlane.CapturedFrame()
    return dev.capture_frame(frame, timeout_ms), frame


def start_and_capture(dev, timeout_ms=5000):
    assert dev.start_capture()
    return capture(dev, timeout_ms)


# --- the table -----------------------------------------------------------------


@dataclass
class Path:
    operation: str  # as fail() names it
    site: str  # where the module calls it, for the test id
    arrange: Callable[[], Any]  # the object in the state of the call
    act: Callable[[Any], Any]  # the call; its result is compared
    result: Any  # what act returns while the operation fails
    lines: list = field(default_factory=list)  # error lines, exactly; [] by design for ignored results
    after: Callable[[Any, Any], None] = None  # checks of the state afterwards (object, result)
    times: int = 1  # failures (vc.ALWAYS for calls on the driver's thread)
    skip: int = 0  # matching calls that succeed first


def record(caps):
    return (caps.name, caps.supports_input, caps.supports_output)


def caps_of(index=0):
    return record(vidlane.get_device_capabilities(index))


def settings_of(s):
    return (s.mode, s.format, s.width, s.height, s.framerate)


def modes_of(modes):
    return [(m.display_mode, m.name, m.width, m.height, m.framerate) for m in modes]


def after_capture(**expected):
    """Checks of a captured frame: the named fields, and whole bytes."""

    def check(dev, outcome):
        ok, frame = outcome
        assert ok
        assert frame.valid and len(frame.data) == frame.row_bytes * frame.height
        for name, value in expected.items():
            assert getattr(frame, name) == value, name

    return check


def metadata_paths():
    """A failure of each HDR item: its group is incomplete, the values read
    before it stay, it and those after it in the group stay 0; the other
    groups and the colour information are intact."""
    paths = []
    for index, (item, _, group, _) in enumerate(NUMBERS):

        def check(dev, outcome, index=index, group=group):
            ok, frame = outcome
            assert ok and frame.valid
            assert (frame.has_metadata, frame.colorspace, frame.eotf) == (True, Gamut.Rec2020, Eotf.PQ)
            for g in GROUPS:
                assert getattr(frame, g) == (g != group), g
            for i, (_, name, g, value) in enumerate(NUMBERS):
                read = g != group or i < index
                assert getattr(frame, name) == (value if read else 0.0), name

        paths.append(
            Path(
                f"IDeckLinkVideoFrameMetadataExtensions::GetFloat:{item}",
                "intake",
                capturing_input,
                capture,
                (True, ...),
                after=check,
                times=vc.ALWAYS,
            )
        )
    return paths


def no_new_edid_write(writes):
    def check(dev, result):
        assert vc.status(0).edid_writes == writes

    return check


def unchanged_output_settings(out, result):
    info = out.get_current_output_info()
    assert (info.display_mode, info.pixel_format) == (DM.HD1080p25, PF.YUV10)
    assert not vc.status(0).output_enabled


def replaced_output_settings(out, result):
    # The settings are replaced, the output is disabled and the frame buffer
    # keeps its size (none yet): a frame of the new size is refused.
    info = out.get_current_output_info()
    assert (info.display_mode, info.pixel_format) == (DM.HD720p50, PF.YUV8)
    assert not vc.status(0).output_enabled
    assert out.set_frame_data(b"\0" * 16) is False


def card_still_enabled(out, result):
    # The module took the output for disabled; the card did not disable it.
    assert vc.status(0).output_enabled


def nothing_held(obj, result):
    assert held() == set()
    assert not vc.status(0).callback_registered and not vc.status(0).streaming


def shown_without_the_buffer(out, result):
    # The frame went out without the copy of the frame buffer.
    (shown,) = vc.shown_frames(0)
    assert shown.flags & vc.bmdFrameContainsHDRMetadata
    assert set(shown.data) == {0}


def nothing_shown(out, result):
    assert vc.status(0).frames_shown == 0
    assert vc.accounting()["IDeckLinkMutableVideoFrame"].live == 0


def input_stopped(dev, result):
    assert capture(dev, 100)[0] is False  # "Input not enabled"
    assert not vc.status(0).streaming


def not_detecting(dev, result):
    # The input stays enabled without streams: nothing is ever detected.
    assert vc.status(0).input_enabled and not vc.status(0).streaming
    assert capture(dev, 50)[0] is False


def partly_opened_output_plays(out, result):
    # Output held without configuration: playback works, the 4:4:4 flag is never set.
    assert held() == {"IDeckLink", "IDeckLinkOutput"}
    assert out.setup_output(settings()) and out.display_frame()
    no_444_flag(out)


def plays(out, result):
    assert out.display_frame()


def no_444_flag(out):
    assert not vc.status(0).rgb444_output
    assert out.get_current_output_info().rgb444_mode_enabled is False


def not_detecting_after_start(dev):
    # Partly opened without a callback: capture starts, nothing reaches the object.
    assert held() == OPENED_INPUT | {"IDeckLinkHDMIInputEDID"}
    assert dev.start_capture()
    assert capture(dev, 50)[0] is False


def held_after(kinds):
    def check(obj, result):
        assert held() == set(kinds)

    return check


def edid_dropped(dev, result):
    assert "IDeckLinkHDMIInputEDID" not in held()


PATHS = [
    # Discovery. Listing and capabilities write nothing and fall back to an
    # empty list or a fresh record; initialize reports and leaves the object as
    # it was (an opened object stays opened).
    Path(
        "CreateDeckLinkIteratorInstance",
        "output.initialize",
        fresh_output,
        lambda o: o.initialize(0),
        False,
        ["Could not create DeckLink iterator"],
        held_after(()),
    ),
    Path(
        "CreateDeckLinkIteratorInstance",
        "output.initialize-opened",
        opened_output,
        lambda o: o.initialize(0),
        False,
        ["Could not create DeckLink iterator"],
        held_after(OPENED_OUTPUT),
    ),
    Path(
        "CreateDeckLinkIteratorInstance",
        "input.initialize",
        fresh_input,
        lambda d: d.initialize(0),
        False,
        ["Could not create DeckLink iterator"],
        held_after(()),
    ),
    Path("CreateDeckLinkIteratorInstance", "output.get_device_list", opened_output, lambda o: o.get_device_list(), []),
    Path("CreateDeckLinkIteratorInstance", "input.get_device_list", fresh_input, lambda d: d.get_device_list(), []),
    Path(
        "CreateDeckLinkIteratorInstance", "get_device_capabilities", no_object, lambda _: caps_of(0), ("", False, False)
    ),
    Path(
        "CreateDeckLinkIteratorInstance",
        "get_available_input_connections",
        fresh_input,
        lambda d: d.get_available_input_connections(0),
        [],
    ),
    Path(
        "IDeckLinkIterator::Next",
        "output.initialize",
        fresh_output,
        lambda o: o.initialize(0),
        False,
        ["Could not find DeckLink device at index 0"],
        held_after(()),
    ),
    Path(
        "IDeckLinkIterator::Next",
        "input.initialize",
        opened_input,
        lambda d: d.initialize(0),
        False,
        ["Could not find DeckLink device at index 0"],
        held_after(OPENED_INPUT),
    ),
    Path("IDeckLinkIterator::Next", "get_device_list", fresh_output, lambda o: o.get_device_list(), []),
    Path("IDeckLinkIterator::Next", "get_device_capabilities", no_object, lambda _: caps_of(0), ("", False, False)),
    Path(
        "IDeckLinkIterator::Next",
        "get_available_input_connections",
        fresh_input,
        lambda d: d.get_available_input_connections(0),
        [],
    ),
    # A device whose name cannot be read is left out of the list.
    Path("IDeckLink::GetDisplayName", "get_device_list", fresh_input, lambda d: d.get_device_list(), []),
    Path("IDeckLink::GetDisplayName", "get_device_capabilities", no_object, lambda _: caps_of(0), ("", True, True)),
    Path(
        "IDeckLink::QueryInterface:IDeckLinkOutput",
        "output.initialize",
        fresh_output,
        lambda o: o.initialize(0),
        False,
        ["Could not get IDeckLinkOutput interface"],
        held_after({"IDeckLink"}),
    ),
    Path(
        "IDeckLink::QueryInterface:IDeckLinkConfiguration",
        "output.initialize",
        fresh_output,
        lambda o: o.initialize(0),
        False,
        ["Could not get IDeckLinkConfiguration interface"],
        partly_opened_output_plays,
    ),
    Path(
        "IDeckLink::QueryInterface:IDeckLinkConfiguration",
        "input.initialize",
        fresh_input,
        lambda d: d.initialize(0, IC.HDMI),
        False,
        ["Could not get IDeckLinkConfiguration interface"],
        held_after({"IDeckLink"}),
    ),
    Path(
        "IDeckLink::QueryInterface:IDeckLinkInput",
        "input.initialize",
        fresh_input,
        lambda d: d.initialize(0, IC.HDMI),
        False,
        ["Could not get IDeckLinkInput interface"],
        held_after({"IDeckLink", "IDeckLinkConfiguration", "IDeckLinkHDMIInputEDID"}),
    ),
    Path(
        "IDeckLink::QueryInterface:IDeckLinkProfileAttributes",
        "get_device_capabilities",
        no_object,
        lambda _: caps_of(0),
        ("Virtual DeckLink", False, False),
    ),
    Path(
        "IDeckLink::QueryInterface:IDeckLinkProfileAttributes",
        "get_available_input_connections",
        fresh_input,
        lambda d: d.get_available_input_connections(0),
        [],
    ),
    Path(
        "IDeckLinkProfileAttributes::GetInt:vicn",
        "get_device_capabilities",
        no_object,
        lambda _: caps_of(0),
        ("Virtual DeckLink", False, True),
    ),
    Path(
        "IDeckLinkProfileAttributes::GetInt:vicn",
        "get_available_input_connections",
        fresh_input,
        lambda d: d.get_available_input_connections(0),
        [],
    ),
    Path(
        "IDeckLinkProfileAttributes::GetInt:vocn",
        "get_device_capabilities",
        no_object,
        lambda _: caps_of(0),
        ("Virtual DeckLink", True, False),
    ),
    # The input connection and the HDMI EDID. A device without the EDID
    # interface, or whose connection cannot be read, is not a failure.
    Path(
        "IDeckLinkConfiguration::SetInt:vicn",
        "input.initialize",
        fresh_input,
        lambda d: d.initialize(0, IC.HDMI),
        False,
        ["Could not set input connection"],
        held_after({"IDeckLink", "IDeckLinkConfiguration"}),
    ),
    Path(
        "IDeckLinkConfiguration::GetInt:vicn",
        "input.initialize",
        fresh_input,
        lambda d: d.initialize(0, IC.HDMI),
        True,
        [],
        no_new_edid_write(0),
    ),
    Path(
        "IDeckLinkConfiguration::GetInt:vicn",
        "set_hdmi_input_dynamic_ranges",
        hdmi_input,
        lambda d: d.set_hdmi_input_dynamic_ranges(0),
        True,
        [],
        no_new_edid_write(1),
    ),
    Path(
        "IDeckLink::QueryInterface:IDeckLinkHDMIInputEDID",
        "input.initialize",
        fresh_input,
        lambda d: d.initialize(0, IC.HDMI),
        True,
        [],
        no_new_edid_write(0),
    ),
    Path(
        "IDeckLinkHDMIInputEDID::SetInt:HIDy",
        "input.initialize",
        fresh_input,
        lambda d: d.initialize(0, IC.HDMI),
        True,
        [EDID_LINE],
        edid_dropped,
    ),
    Path(
        "IDeckLinkHDMIInputEDID::SetInt:HIDy",
        "set_hdmi_input_dynamic_ranges",
        hdmi_input,
        lambda d: d.set_hdmi_input_dynamic_ranges(0),
        False,
        [EDID_LINE],
        edid_dropped,
    ),
    Path(
        "IDeckLinkHDMIInputEDID::WriteToEDID",
        "input.initialize",
        fresh_input,
        lambda d: d.initialize(0, IC.HDMI),
        True,
        [EDID_LINE],
        edid_dropped,
    ),
    Path(
        "IDeckLinkHDMIInputEDID::WriteToEDID",
        "set_hdmi_input_dynamic_ranges",
        hdmi_input,
        lambda d: d.set_hdmi_input_dynamic_ranges(0),
        False,
        [EDID_LINE],
        edid_dropped,
    ),
    # Playback set-up and queries.
    Path(
        "IDeckLinkOutput::GetDisplayModeIterator",
        "setup_output",
        opened_output,
        lambda o: o.setup_output(settings(DM.HD720p50, PF.YUV8)),
        False,
        ["Could not get display mode iterator"],
        unchanged_output_settings,
    ),
    Path(
        "IDeckLinkOutput::GetDisplayModeIterator",
        "output.get_supported_display_modes",
        opened_output,
        lambda o: o.get_supported_display_modes(),
        [],
        ["Could not get display mode iterator"],
    ),
    Path(
        "IDeckLinkOutput::GetDisplayModeIterator",
        "get_current_output_info",
        enabled_output,
        lambda o: o.get_current_output_info().display_mode_name,
        "Unknown mode",
    ),
    Path(
        "IDeckLinkDisplayModeIterator::Next",
        "setup_output",
        opened_output,
        lambda o: o.setup_output(settings(DM.HD720p50, PF.YUV8)),
        False,
        ["Could not find display mode"],
        unchanged_output_settings,
    ),
    Path(
        "IDeckLinkDisplayModeIterator::Next",
        "output.get_supported_display_modes",
        opened_output,
        lambda o: o.get_supported_display_modes(),
        [],
    ),
    Path(
        "IDeckLinkDisplayModeIterator::Next",
        "input.get_supported_display_modes",
        opened_input,
        lambda d: d.get_supported_display_modes(),
        [],
    ),
    Path(
        "IDeckLinkDisplayModeIterator::Next",
        "get_current_output_info",
        enabled_output,
        lambda o: o.get_current_output_info().display_mode_name,
        "Unknown mode",
    ),
    # A mode whose name or rate cannot be read is listed with an empty name or a rate of 0.
    Path(
        "IDeckLinkDisplayMode::GetName",
        "output.get_supported_display_modes",
        opened_output,
        lambda o: modes_of(o.get_supported_display_modes())[:2],
        [(DM.NTSC, "", 720, 486, 30000 / 1001), (DM.NTSC2398, "NTSC 23.98", 720, 486, 24000 / 1001)],
    ),
    Path(
        "IDeckLinkDisplayMode::GetName",
        "input.get_supported_display_modes",
        opened_input,
        lambda d: modes_of(d.get_supported_display_modes())[:1],
        [(DM.NTSC, "", 720, 486, 30000 / 1001)],
    ),
    Path(
        "IDeckLinkDisplayMode::GetName",
        "get_current_output_info",
        enabled_output,
        lambda o: o.get_current_output_info().display_mode_name,
        "Unknown mode",
    ),
    Path(
        "IDeckLinkDisplayMode::GetFrameRate",
        "output.get_supported_display_modes",
        opened_output,
        lambda o: modes_of(o.get_supported_display_modes())[:1],
        [(DM.NTSC, "NTSC", 720, 486, 0.0)],
    ),
    Path(
        "IDeckLinkDisplayMode::GetFrameRate",
        "output.get_video_settings",
        opened_output,
        lambda o: settings_of(o.get_video_settings(DM.HD720p50)),
        (DM.HD720p50, PF.BGRA, 1280, 720, 0.0),
    ),
    Path(
        "IDeckLinkDisplayMode::GetFrameRate",
        "input.get_video_settings",
        opened_input,
        lambda d: settings_of(d.get_video_settings(DM.HD720p50)),
        (DM.HD720p50, PF.BGRA, 1280, 720, 0.0),
    ),
    # setup_output reads the rate but does not need it.
    Path(
        "IDeckLinkDisplayMode::GetFrameRate",
        "setup_output",
        opened_output,
        lambda o: o.setup_output(settings()),
        True,
        [],
        plays,
    ),
    # A format change whose rate cannot be read records the rate as 0; capture goes on.
    Path(
        "IDeckLinkDisplayMode::GetFrameRate",
        "format change",
        opened_input,
        lambda d: (start_and_capture(d)[0], settings_of(d.get_detected_format())),
        (True, (DM.NTSC, PF.YUV10, 720, 486, 0.0)),
        times=vc.ALWAYS,
    ),
    Path(
        "IDeckLinkOutput::GetDisplayMode",
        "output.get_video_settings",
        opened_output,
        lambda o: settings_of(o.get_video_settings(DM.HD1080p25)),
        (DM.HD1080p25, PF.BGRA, 1920, 1080, 25.0),
        ["Warning: Could not get display mode information for mode 1215312437, using defaults"],
    ),
    Path(
        "IDeckLinkOutput::DoesSupportVideoMode",
        "is_pixel_format_supported",
        opened_output,
        lambda o: o.is_pixel_format_supported(DM.HD1080p25, PF.YUV10),
        False,
    ),
    Path(
        "IDeckLinkConfiguration::SetFlag:444o",
        "setup_output",
        opened_output,
        lambda o: o.setup_output(settings()),
        True,
        [],
        lambda o, r: plays(o, r) or no_444_flag(o),
    ),
    Path(
        "IDeckLinkConfiguration::GetFlag:444o",
        "get_current_output_info",
        enabled_output,
        lambda o: (o.get_current_output_info().rgb444_mode_enabled, vc.status(0).rgb444_output),
        (False, True),
    ),
    Path(
        "IDeckLinkOutput::EnableVideoOutput",
        "setup_output",
        opened_output,
        lambda o: o.setup_output(settings(DM.HD720p50, PF.YUV8)),
        False,
        ["Could not enable video output"],
        replaced_output_settings,
    ),
    # Disabling fails unreported when the mode changes; the card, still
    # enabled, then refuses the new mode.
    Path(
        "IDeckLinkOutput::DisableVideoOutput",
        "setup_output",
        enabled_output,
        lambda o: o.setup_output(settings(DM.HD720p50, PF.YUV8)),
        False,
        ["Could not enable video output"],
        card_still_enabled,
    ),
    Path(
        "IDeckLinkOutput::DisableVideoOutput",
        "stop_output",
        enabled_output,
        lambda o: o.stop_output(),
        True,
        [],
        card_still_enabled,
    ),
    Path(
        "IDeckLinkOutput::DisableVideoOutput", "cleanup", enabled_output, lambda o: o.cleanup(), None, [], nothing_held
    ),
    # Frames out.
    Path(
        "IDeckLinkOutput::CreateVideoFrame",
        "display_frame",
        enabled_output,
        lambda o: o.display_frame(),
        False,
        ["Could not create frame"],
        nothing_shown,
    ),
    Path(
        "IDeckLinkMutableVideoFrame::GetBytes",
        "display_frame",
        enabled_output,
        lambda o: o.display_frame(),
        True,
        [],
        shown_without_the_buffer,
    ),
    Path(
        "IDeckLinkOutput::DisplayVideoFrameSync",
        "display_frame",
        enabled_output,
        lambda o: o.display_frame(),
        False,
        ["Could not display video frame"],
        nothing_shown,
    ),
    # The input: opening and the capture session.
    Path(
        "IDeckLinkInput::SetCallback",
        "input.initialize",
        fresh_input,
        lambda d: d.initialize(0, IC.HDMI),
        False,
        ["Could not set input callback"],
        lambda d, r: not_detecting_after_start(d),
    ),
    # Unregistering fails: the streams are stopped instead; releasing the
    # input drops the registration.
    Path("IDeckLinkInput::SetCallback", "cleanup", capturing_input, lambda d: d.cleanup(), None, [], nothing_held),
    Path(
        "IDeckLinkInput::EnableVideoInput",
        "start_capture",
        opened_input,
        lambda d: d.start_capture(),
        False,
        ["Could not enable video input with format detection"],
        input_stopped,
    ),
    Path(
        "IDeckLinkInput::StartStreams",
        "start_capture",
        opened_input,
        lambda d: d.start_capture(),
        False,
        ["Could not start input streams"],
        not_detecting,
    ),
    # Stopping goes on whatever the card answers.
    # A restart whose disabling fails finds the streams still running: the card
    # refuses to start them again, and they go on with the new enabling.
    Path(
        "IDeckLinkInput::DisableVideoInput",
        "start_capture",
        capturing_input,
        lambda d: d.start_capture(),
        False,
        ["Could not start input streams"],
        lambda d, r: after_capture()(d, capture(d)),
    ),
    Path(
        "IDeckLinkInput::DisableVideoInput",
        "stop_capture",
        capturing_input,
        lambda d: d.stop_capture(),
        True,
        [],
        input_stopped,
    ),
    Path(
        "IDeckLinkInput::DisableVideoInput", "cleanup", capturing_input, lambda d: d.cleanup(), None, [], nothing_held
    ),
    Path(
        "IDeckLinkInput::StopStreams",
        "stop_capture",
        capturing_input,
        lambda d: d.stop_capture(),
        True,
        [],
        input_stopped,
    ),
    Path("IDeckLinkInput::StopStreams", "cleanup", capturing_input, lambda d: d.cleanup(), None, [], nothing_held),
    # The re-enabling after a format change is not checked: a pause or flush
    # that fails changes nothing; an enable or start that fails leaves the
    # input without frames of the signal.
    Path(
        "IDeckLinkInput::PauseStreams",
        "format change",
        opened_input,
        start_and_capture,
        (True, ...),
        after=after_capture(mode=DM.NTSC, format=PF.YUV10),
    ),
    Path(
        "IDeckLinkInput::FlushStreams",
        "format change",
        opened_input,
        start_and_capture,
        (True, ...),
        after=after_capture(mode=DM.NTSC, format=PF.YUV10),
    ),
    Path(
        "IDeckLinkInput::EnableVideoInput",
        "format change",
        opened_input,
        lambda d: start_and_capture(d, 300)[0],
        False,
        ["Timeout waiting for frame"],
        times=vc.ALWAYS,
        skip=1,
    ),
    Path(
        "IDeckLinkInput::StartStreams",
        "format change",
        opened_input,
        lambda d: start_and_capture(d, 300)[0],
        False,
        ["Timeout waiting for frame"],
        skip=1,
    ),
    Path(
        "IDeckLinkInput::GetDisplayMode",
        "input.get_video_settings",
        opened_input,
        lambda d: settings_of(d.get_video_settings(DM.HD720p50)),
        (DM.HD720p50, PF.BGRA, 1920, 1080, 25.0),
        ["Warning: Could not get display mode information, using defaults"],
    ),
    Path(
        "IDeckLinkInput::GetDisplayModeIterator",
        "input.get_supported_display_modes",
        opened_input,
        lambda d: d.get_supported_display_modes(),
        [],
        ["Could not get display mode iterator"],
    ),
    # Frame intake, on the driver's thread: every frame fails.
    Path(
        "IDeckLinkVideoInputFrame::GetBytes",
        "intake",
        capturing_input,
        lambda d: (lambda ok, f: (ok, f.valid, len(f.data)))(*capture(d, 2000)),
        (False, False, 0),
        ["Invalid frame received"],
        times=vc.ALWAYS,
    ),
    Path(
        "IDeckLinkVideoInputFrame::QueryInterface:IDeckLinkVideoFrameMetadataExtensions",
        "intake",
        capturing_input,
        capture,
        (True, ...),
        times=vc.ALWAYS,
        after=after_capture(
            has_metadata=False, colorspace=Gamut.Rec709, eotf=Eotf.SDR, **{g: False for g in GROUPS}, has_timecode=True
        ),
    ),
    Path(
        "IDeckLinkVideoFrameMetadataExtensions::GetInt:cspc",
        "intake",
        capturing_input,
        capture,
        (True, ...),
        times=vc.ALWAYS,
        after=after_capture(has_metadata=True, colorspace=Gamut.Rec709, eotf=Eotf.PQ, **{g: True for g in GROUPS}),
    ),
    Path(
        "IDeckLinkVideoFrameMetadataExtensions::GetInt:eotf",
        "intake",
        capturing_input,
        capture,
        (True, ...),
        times=vc.ALWAYS,
        after=after_capture(has_metadata=True, colorspace=Gamut.Rec2020, eotf=Eotf.SDR, **{g: True for g in GROUPS}),
    ),
    *metadata_paths(),
    Path(
        "IDeckLinkVideoInputFrame::GetTimecode",
        "intake",
        capturing_input,
        capture,
        (True, ...),
        times=vc.ALWAYS,
        after=after_capture(has_timecode=False, timecode_hours=0, has_metadata=True),
    ),
    Path(
        "IDeckLinkTimecode::GetComponents",
        "intake",
        capturing_input,
        capture,
        (True, ...),
        times=vc.ALWAYS,
        after=after_capture(has_timecode=False, timecode_hours=0, timecode_minutes=0, has_metadata=True),
    ),
]


def matches(result, expected):
    """`...` in a tuple of the expected result stands for anything."""
    if isinstance(expected, tuple) and isinstance(result, tuple) and len(result) == len(expected):
        return all(e is ... or r == e for r, e in zip(result, expected))
    return result == expected


@pytest.mark.parametrize("path", PATHS, ids=[f"{p.operation}@{p.site}" for p in PATHS])
def test_a_failing_card_operation(card_with_signal, capfd, path):
    obj = path.arrange()
    capfd.readouterr()
    vc.clear_journal()
    vc.fail(path.operation, times=path.times, after=path.skip, result=FAILED)
    if vc.status(0).streaming:
        # A frame whose intake began before the fault may still be on its way;
        # once the card has counted two more, the first of them was all taken
        # in with the fault, and so is every frame a capture can return now.
        settled = vc.status(0).frames_delivered + 2
        deadline = time.monotonic() + 10
        while vc.status(0).frames_delivered < settled and time.monotonic() < deadline:
            time.sleep(0.001)
    outcome = path.act(obj)
    lines = capfd.readouterr().err.splitlines()
    failed = [c for c in vc.journal() if c.result == FAILED]
    assert failed and all(f"{c.operation}:{c.qualifier}".rstrip(":") == path.operation for c in failed), (
        "the card never failed the operation"
    )
    assert matches(outcome, path.result)
    assert lines == path.lines
    vc.clear_faults()
    if path.after:
        path.after(obj, outcome)
    capfd.readouterr()
    if obj is not None:
        obj.cleanup()
        assert held() == set()


# --- every operation the module calls has its row ----------------------------------

OUTPUT_STATES = [fresh_output, opened_output, partly_opened_output, enabled_output, released_output]
INPUT_STATES = [fresh_input, opened_input, partly_opened_input, capturing_input, released_input]

# Arguments of every method, by name; a method without an entry fails the test.
OUTPUT_CALLS = {
    "initialize": (0,),
    "setup_output": (settings(DM.HD720p50, PF.YUV10),),
    "set_frame_data": (b"\x40" * 64,),
    "display_frame": (),
    "stop_output": (),
    "cleanup": (),
    "get_device_list": (),
    "get_video_settings": (DM.HD1080p25,),
    "is_pixel_format_supported": (DM.HD1080p25, PF.YUV10),
    "set_hdr_metadata": (Gamut.Rec2020, Eotf.PQ),
    "set_hdr_metadata_custom": (Gamut.Rec709, Eotf.HLG, vidlane.HdrMetadataCustom()),
    "clear_hdr_metadata": (),
    "get_current_output_info": (),
    "get_supported_display_modes": (),
}
INPUT_CALLS = {
    "initialize": (0, IC.HDMI),
    "start_capture": (PF.RGB10,),
    "capture_frame": (vidlane.CapturedFrame(), 500),
    "stop_capture": (),
    "cleanup": (),
    "get_detected_format": (),
    "get_detected_pixel_format": (),
    "get_device_list": (),
    "get_available_input_connections": (0,),
    "get_video_settings": (DM.HD720p50,),
    "get_supported_display_modes": (),
    "set_hdmi_input_dynamic_ranges": (0x20000000,),
    "next_frame": (vidlane.CapturedFrame(), 500),
    "set_queue_depth": (4,),
    "get_queue_depth": (),
    "get_capture_stats": (),
}


def methods(cls):
    return [name for name in vars(cls) if not name.startswith("_")]


def run_every_method_in_every_state():
    for cls, states, calls in [
        (vidlane.DeckLinkOutput, OUTPUT_STATES, OUTPUT_CALLS),
        (vidlane.DeckLinkInput, INPUT_STATES, INPUT_CALLS),
    ]:
        assert set(methods(cls)) == set(calls), f"arguments of {cls.__name__}'s methods"
        for state in states:
            for name in methods(cls):
                obj = state()
                getattr(obj, name)(*calls[name])
                if name == "start_capture":  # and what the driver then calls
                    obj.capture_frame(vidlane.CapturedFrame(), 500)
                del obj
                gc.collect()
    for index in (0, 1):
        vidlane.get_device_capabilities(index)


def test_every_operation_the_module_calls_has_a_row(card_with_signal, capfd):
    vc.clear_journal()
    run_every_method_in_every_state()
    called = vc.operations_called()
    rows = {path.operation for path in PATHS}
    assert sorted(called - rows) == [], "operations the module calls without a row in PATHS"
    assert sorted(rows - called) == [], "rows of operations the module does not call"
