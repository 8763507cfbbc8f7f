"""The virtual card's Python control module."""

import math
import operator
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import vidlane
import vidlane_virtual_card as vc
from conftest import make_device


def test_default_set_up():
    assert vc.device_count() == 1
    config = vc.default_device()
    assert config.name == "Virtual DeckLink"
    assert config.input_connections == config.output_connections == vc.bmdVideoConnectionSDI | vc.bmdVideoConnectionHDMI
    assert len(config.modes) == len(vidlane.DisplayMode.__members__) == 110
    assert config.modes == tuple(int(m) for m in vidlane.DisplayMode.__members__.values())
    # the card offers its whole catalogue and every pixel format it knows, the module's among them
    assert config.modes == tuple(vc.catalogue_modes())
    assert config.pixel_formats == tuple(vc.known_pixel_formats())
    assert {int(f) for f in vidlane.PixelFormat.__members__.values()} <= set(config.pixel_formats)
    assert config.signal.kind == vc.SignalKind.LOOPBACK
    status = vc.status(0)
    assert not status.output_enabled and not status.input_enabled and not status.streaming
    assert status.input_connection == vc.bmdVideoConnectionSDI
    assert status.edid_dynamic_range == -1


def test_vidlane_enumerations_are_accepted_where_codes_are_expected():
    config = make_device(
        modes=[vidlane.DisplayMode.HD720p50, vidlane.DisplayMode.HD1080p2997], pixel_formats=[vidlane.PixelFormat.YUV10]
    )
    assert config.modes == (vc.fourcc("hp50"), vc.fourcc("Hp29"))
    assert config.pixel_formats == (vc.bmdFormat10BitYUV,)
    signal = vc.Signal.generated(vidlane.DisplayMode.HD1080p50, flags=vc.detected_flags_for(vidlane.PixelFormat.RGB12))
    assert signal.flags == vc.bmdDetectedVideoInputRGB444 | vc.bmdDetectedVideoInput12BitDepth


def test_reset_restores_the_default_set_up():
    vc.configure([make_device(name="A"), make_device(name="B")])
    vc.fail("CreateDeckLinkIteratorInstance", times=vc.ALWAYS)
    vc.reset()
    assert vc.device_count() == 1
    assert vc.journal() == []
    assert vidlane.get_device_capabilities().name == "Virtual DeckLink"


@pytest.mark.parametrize(
    "times, after, failing",
    [
        (1, 0, [True, False, False]),
        (2, 0, [True, True, False]),
        (vc.ALWAYS, 0, [True, True, True]),
        (1, 1, [False, True, False]),
    ],
)
def test_faults_fail_as_many_calls_as_asked(times, after, failing):
    vc.fail("IDeckLink::GetDisplayName", times=times, after=after)
    names = [vidlane.get_device_capabilities().name for _ in failing]
    assert [name == "" for name in names] == failing
    assert [c.result != vc.S_OK for c in vc.journal("IDeckLink::GetDisplayName")] == failing


def test_spent_faults_leave_the_fault_list():
    for _ in range(500):
        vc.fail("IDeckLinkIterator::Next")
    vc.fail("IDeckLink::GetDisplayName", times=vc.ALWAYS)
    for _ in range(500):
        vidlane.get_device_capabilities()
    (left,) = vc.faults()
    assert (left.operation, left.times) == ("IDeckLink::GetDisplayName", vc.ALWAYS)


@pytest.mark.parametrize("result", [0x80004005, vc.E_FAIL])
def test_result_codes_are_taken_signed_or_unsigned(result):
    vc.fail("IDeckLinkIterator::Next", result=result)
    vc.inject_fault(vc.Fault("IDeckLinkIterator::Next", result=result))
    fault = vc.Fault("IDeckLinkIterator::Next")
    fault.result = result
    vc.inject_fault(fault)
    assert [f.result for f in vc.faults()] == [vc.E_FAIL] * 3
    vidlane.get_device_capabilities()
    assert vc.journal("IDeckLinkIterator::Next")[0].result == vc.E_FAIL


def test_operations_called_name_what_fail_takes():
    vidlane.get_device_capabilities()
    called = vc.operations_called()
    assert {
        "CreateDeckLinkIteratorInstance",
        "IDeckLink::GetDisplayName",
        "IDeckLink::QueryInterface:IDeckLinkProfileAttributes",
        "IDeckLinkProfileAttributes::GetInt:vocn",
    } <= called
    unqualified = {name.rsplit(":", 1)[0] if name.count(":") == 3 else name for name in called}
    assert unqualified <= vc.operations()
    for name in called:
        vc.fail(name)
    vc.clear_journal()
    assert vc.operations_called() == set()
    vidlane.get_device_capabilities()
    vc.reset()
    assert vc.operations_called() == set()


def test_fault_result_is_journaled():
    vc.inject_fault(vc.Fault("IDeckLinkIterator::Next", result=vc.E_OUTOFMEMORY))
    vidlane.get_device_capabilities()
    (call,) = vc.journal("IDeckLinkIterator::Next")
    assert (call.result, call.device, call.arguments) == (vc.E_OUTOFMEMORY, -1, "")


def test_accounting_by_interface(card):
    vidlane.get_device_capabilities()
    counts = vc.accounting()
    assert counts["IDeckLinkIterator"].created == 1
    assert counts["IDeckLinkProfileAttributes"].created == 1
    assert all(c.live == 0 and c.references == 0 and c.over_releases == 0 for c in counts.values())


@pytest.mark.parametrize(
    "call",
    [
        lambda: vc.status(1),
        lambda: vc.shown_frames(-1),
        lambda: vc.set_signal(3, vc.Signal.none()),
        lambda: vc.set_signal(0, vc.Signal.loopback(source_device=4)),
    ],
)
def test_a_device_that_is_not_there_raises_index_error(call):
    with pytest.raises(IndexError):
        call()


def test_signal_builders():
    timecode = vc.Timecode(1, 2, 3, 4, drop_frame=True)
    metadata = vc.FrameMetadata(
        ints={vc.bmdDeckLinkFrameMetadataColorspace: vc.bmdColorspaceRec2020},
        floats={vc.bmdDeckLinkFrameMetadataHDRWhitePointX: 0.3127},
    )
    signal = vc.Signal.generated(vc.fourcc("Hp50"), pattern=b"\x01\x02", metadata=metadata, timecode=timecode)
    assert signal.kind == vc.SignalKind.GENERATED
    assert signal.pattern == b"\x01\x02"
    assert signal.has_timecode and signal.timecode.frames == 4 and signal.timecode.drop_frame
    assert signal.metadata.ints == {vc.fourcc("cspc"): vc.fourcc("2020")}
    assert not signal.stamp_sequence
    assert vc.Signal.generated(vc.fourcc("Hp50"), stamp_sequence=True).stamp_sequence
    assert vc.Signal.none().kind == vc.SignalKind.NONE
    assert vc.Signal.loopback(1).source_device == 1
    vc.configure([make_device(), make_device(signal=vc.Signal.loopback(0))])
    vc.set_signal(0, signal)


def test_the_loopback_sends_black_until_a_frame_is_shown_and_then_the_frame_shown(card):
    """Started, shown and captured in that order, as a new user would: an
    output that shows no frame yet sends black, and a frame captured after
    display_frame returns is the one shown."""
    out = vidlane.DeckLinkOutput()
    assert out.initialize(0)
    settings = out.get_video_settings(vidlane.DisplayMode.NTSC)
    settings.format = vidlane.PixelFormat.YUV10
    assert out.setup_output(settings)
    dev = vidlane.DeckLinkInput()
    assert dev.initialize(0) and dev.start_capture()
    frame = vidlane.CapturedFrame()

    def captured_picture():
        assert dev.capture_frame(frame, 5000)
        return vidlane.yuv10_to_rgb_float(frame.data, frame.width, frame.height, row_bytes=frame.row_bytes)

    assert not captured_picture().any(), "black: 0.0 in every channel"
    for level in (0.25, 0.5, 0.75):
        picture = np.full((486, 720, 3), level, np.float32)
        assert out.set_frame_data(vidlane.rgb_float_to_yuv10(picture, 720, 486))
        assert out.display_frame()
        assert np.abs(captured_picture() - level).max() < 2e-3, level
    dev.cleanup()
    out.cleanup()


@pytest.mark.parametrize(
    "text, code",
    [
        ("Hp29", 0x48703239),
        ("r210", 0x72323130),
        ("R12B", 0x52313242),
        ("HIDy", vc.bmdDeckLinkHDMIInputEDIDDynamicRange),
        ("hdrx", vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX),
    ],
)
def test_four_character_codes(text, code):
    assert vc.fourcc(text) == code
    assert vc.fourcc_text(code) == text


def test_constants_the_sdk_fixes():
    assert vc.bmdFrameContainsHDRMetadata == 2
    assert vc.bmdFrameHasNoInputSource == 1 << 31
    assert vc.bmdDetectedVideoInputRGB444 == 1 << 1
    assert vc.bmdDetectedVideoInput12BitDepth == 1 << 3
    assert vc.bmdDetectedVideoInput8BitDepth == 1 << 5
    assert vc.bmdDynamicRangeHDRStaticPQ | vc.bmdDynamicRangeHDRStaticHLG == 0x60000000
    assert vc.bmdTimecodeIsDropFrame == 1


@pytest.mark.parametrize(
    "fmt, width, row_bytes",
    [
        (vidlane.PixelFormat.YUV10, 1280, 3456),
        (vidlane.PixelFormat.YUV10, 1920, 5120),
        (vidlane.PixelFormat.RGB12, 1921, 8676),
        (vidlane.PixelFormat.YUV8, 1280, 2560),
    ],
)
def test_card_row_bytes(fmt, width, row_bytes):
    assert vc.card_row_bytes(fmt, width) == row_bytes


def _set_timecode_minutes(value):
    vc.Timecode().minutes = value


def _configure_one(**fields):
    vc.configure([make_device(name="A"), make_device(**fields)])


HP25 = vc.fourcc("Hp25")


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda: vc.card_row_bytes(vc.bmdFormat8BitBGRA, 1 << 30),
            ValueError,
            "a BGRA line of 1073741824 pixels takes 4294967296 bytes, more than row bytes can count",
        ),
        (lambda: vc.card_row_bytes(vc.bmdFormat8BitBGRA, -4), ValueError, "width cannot be negative"),
        (lambda: vc.Timecode(300, -1, 256, 1000), ValueError, "timecode hours 300 is not in 0..23"),
        (lambda: _set_timecode_minutes(60), ValueError, "timecode minutes 60 is not in 0..59"),
        (lambda: _set_timecode_minutes(-1), ValueError, "timecode minutes -1 is not in 0..59"),
        (lambda: vc.fourcc("é12"), ValueError, "'é12' has 3 characters; a four-character code has four"),
        (lambda: vc.fourcc("Hp2é"), ValueError, "a four-character code is four printable ASCII characters"),
        (
            lambda: vc.fail("IDeckLinkOutput::EnableVideoOuput"),
            ValueError,
            "the virtual card has no operation 'IDeckLinkOutput::EnableVideoOuput'; "
            "did you mean 'IDeckLinkOutput::EnableVideoOutput'?",
        ),
        (
            lambda: vc.fail("IDeckLink::QueryInterface:IDeckLinkOuput"),
            ValueError,
            "'IDeckLinkOuput' is not an interface",
        ),
        (lambda: vc.fail("IDeckLinkVideoFrameMetadataExtensions::GetFloat:hdbX"), ValueError, "'hdbX' is not an item"),
        (lambda: vc.fail("IDeckLink::GetDisplayName", times=0), ValueError, "fault times 0"),
        (lambda: vc.fail("IDeckLink::GetDisplayName", result=1 << 32), ValueError, "is not a 32-bit number"),
        (
            lambda: _configure_one(modes=[HP25, vc.fourcc("nope")]),
            ValueError,
            "device 1: mode 'nope' is not in the card's catalogue",
        ),
        (lambda: _configure_one(input_frame_rate=math.nan), ValueError, "device 1: input_frame_rate nan is not a rate"),
        (lambda: _configure_one(input_frame_rate=-50.0), ValueError, "device 1: input_frame_rate -50 is not a rate"),
        (lambda: _configure_one(pixel_formats=[vc.fourcc("yuv2")]), ValueError, "pixel format 'yuv2'"),
        (
            lambda: vc.set_signal(0, vc.Signal.generated(vc.fourcc("nope"))),
            ValueError,
            "device 0: a generated signal's mode 'nope' is not in the card's catalogue",
        ),
        (
            lambda: vc.set_signal(0, vc.Signal.generated(HP25, pattern=b"x", stamp_sequence=True)),
            ValueError,
            "carries no pattern",
        ),
        (
            lambda: vc.set_signal(0, vc.Signal.generated(HP25, timecode=vc.Timecode(frames=25))),
            ValueError,
            "timecode frames 25 is not below the 25 frames a second of 1080p25",
        ),
        (lambda: vc.default_device().modes.clear(), AttributeError, "'tuple' object has no attribute 'clear'"),
        (lambda: vc.default_device().mode_pixel_formats.update({HP25: []}), AttributeError, "mappingproxy"),
        (lambda: operator.setitem(vc.FrameMetadata().ints, 1, 2), TypeError, "does not support item assignment"),
    ],
    ids=[
        "row-bytes-overflow",
        "row-bytes-negative",
        "timecode-init",
        "timecode-setter-high",
        "timecode-setter-low",
        "fourcc-bytes",
        "fourcc-non-ascii",
        "fault-misspelt",
        "fault-interface",
        "fault-item",
        "fault-times",
        "fault-result",
        "config-mode",
        "config-rate-nan",
        "config-rate-negative",
        "config-pixel-format",
        "signal-mode",
        "signal-stamp-and-pattern",
        "signal-timecode-frames",
        "edit-list-in-place",
        "edit-dict-in-place",
        "edit-metadata-in-place",
    ],
)
def test_what_the_card_cannot_do_is_refused_with_what_is_wrong(call, error, message):
    with pytest.raises(error) as refusal:
        call()
    assert message in str(refusal.value)
    assert vc.device_count() == 1
    assert vc.faults() == []


def test_list_and_dict_fields_are_replaced_whole():
    first = make_device(modes=(HP25, vc.fourcc("Hp50")), mode_pixel_formats={HP25: [vc.bmdFormat10BitYUV]})
    second = vc.DeviceConfig()
    second.modes = first.modes
    second.mode_pixel_formats = first.mode_pixel_formats
    assert second.modes == (HP25, vc.fourcc("Hp50"))
    assert second.mode_pixel_formats == {HP25: (vc.bmdFormat10BitYUV,)}
    signal = vc.Signal.generated(HP25)
    signal.metadata.ints = {vc.bmdDeckLinkFrameMetadataColorspace: vc.bmdColorspaceRec709}
    assert signal.metadata.ints == {vc.bmdDeckLinkFrameMetadataColorspace: vc.bmdColorspaceRec709}
    vc.configure([second])
    vc.set_signal(0, signal)


# A card that delivers frames fast, and an input capturing from it.
_CAPTURING_CARD = """
        import hashlib  # its exit handler makes the exit longer
        import vidlane, vidlane_virtual_card as vc

        config = vc.DeviceConfig()
        config.input_frame_rate = 2000.0
        vc.configure([config])
        vc.set_signal(0, vc.Signal.generated(vidlane.DisplayMode.HD1080p50))

        def opened_input():
            device = vidlane.DeckLinkInput()
            device.initialize(0)
            device.start_capture()
            return device
"""

# Programs that leave the card busy as the interpreter exits: the driver
# thread and daemon threads still call into the card and the module while the
# process runs its exit handlers.
_AT_EXIT = {
    "control module hammered by daemon threads": """
        import threading, time
        import vidlane_virtual_card as vc

        def hammer():
            while True:
                vc.reset()
                vc.configure([vc.DeviceConfig(), vc.DeviceConfig()])

        for _ in range(3):
            threading.Thread(target=hammer, daemon=True).start()
        time.sleep(0.05)
    """,
    "capturing in a daemon thread": _CAPTURING_CARD
    + """
        import threading, time

        def capture():
            device = opened_input()
            frame = vidlane.CapturedFrame()
            while True:
                device.capture_frame(frame, 50)

        threading.Thread(target=capture, daemon=True).start()
        time.sleep(0.2)
    """,
    "a capturing object that is never freed": _CAPTURING_CARD
    + """
        import ctypes

        device = opened_input()
        device.capture_frame(vidlane.CapturedFrame(), 2000)
        ctypes.pythonapi.Py_IncRef(ctypes.py_object(device))  # a reference some other code never drops
    """,
}


@pytest.mark.parametrize("program", list(_AT_EXIT))
def test_the_interpreter_exits_cleanly_while_the_card_is_busy(program):
    # What these programs leave behind at exit is deliberate: in the sanitized
    # runs, the leak check is off for them.
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    for _ in range(10):  # the race at exit does not strike every run
        run = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(_AT_EXIT[program])],
            capture_output=True,
            text=True,
            timeout=60,
            env=env,
        )
        # A slow run (under a sanitizer) may see a wait time out, which the
        # module reports as usual; nothing else may be written.
        unexpected = [line for line in run.stderr.splitlines() if line != "Timeout waiting for frame"]
        assert (run.returncode, unexpected) == (0, [])
