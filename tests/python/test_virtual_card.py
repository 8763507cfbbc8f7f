"""The virtual card's Python control module."""

import subprocess
import sys
import textwrap

import pytest
import virtual_card as vc

import vidlane
from conftest import make_device


def test_default_set_up():
    assert vc.device_count() == 1
    config = vc.default_device()
    assert config.name == "Virtual DeckLink"
    assert config.input_connections == config.output_connections == vc.bmdVideoConnectionSDI | vc.bmdVideoConnectionHDMI
    assert len(config.modes) == len(vidlane.DisplayMode.__members__) == 110
    assert config.modes == [int(m) for m in vidlane.DisplayMode.__members__.values()]
    assert config.signal.kind == vc.SignalKind.LOOPBACK
    status = vc.status(0)
    assert not status.output_enabled and not status.input_enabled and not status.streaming
    assert status.input_connection == vc.bmdVideoConnectionSDI
    assert status.edid_dynamic_range == -1


def test_vidlane_enumerations_are_accepted_where_codes_are_expected():
    config = make_device(modes=[vidlane.DisplayMode.HD720p50, vidlane.DisplayMode.HD1080p2997],
                         pixel_formats=[vidlane.PixelFormat.YUV10])
    assert config.modes == [vc.fourcc("hp50"), vc.fourcc("Hp29")]
    assert config.pixel_formats == [vc.bmdFormat10BitYUV]
    signal = vc.Signal.generated(vidlane.DisplayMode.HD1080p50, flags=vc.detected_flags_for(vidlane.PixelFormat.RGB12))
    assert signal.flags == vc.bmdDetectedVideoInputRGB444 | vc.bmdDetectedVideoInput12BitDepth


def test_reset_restores_the_default_set_up():
    vc.configure([make_device(name="A"), make_device(name="B")])
    vc.fail("CreateDeckLinkIteratorInstance", times=vc.ALWAYS)
    vc.reset()
    assert vc.device_count() == 1
    assert vc.journal() == []
    assert vidlane.get_device_capabilities().name == "Virtual DeckLink"


@pytest.mark.parametrize("times, after, failing", [(1, 0, [True, False, False]), (2, 0, [True, True, False]),
                                                   (vc.ALWAYS, 0, [True, True, True]), (1, 1, [False, True, False])])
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


def test_operations_called_name_what_fail_takes():
    vidlane.get_device_capabilities()
    called = vc.operations_called()
    assert {"CreateDeckLinkIteratorInstance", "IDeckLink::GetDisplayName",
            "IDeckLink::QueryInterface:IDeckLinkProfileAttributes",
            "IDeckLinkProfileAttributes::GetInt:vocn"} <= called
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


@pytest.mark.parametrize("call", [lambda: vc.status(1), lambda: vc.shown_frames(-1),
                                  lambda: vc.set_signal(3, vc.Signal.none()),
                                  lambda: vc.set_signal(0, vc.Signal.loopback(source_device=4))])
def test_a_device_that_is_not_there_raises_index_error(call):
    with pytest.raises(IndexError):
        call()


def test_signal_builders():
    timecode = vc.Timecode(1, 2, 3, 4, drop_frame=True)
    metadata = vc.FrameMetadata(ints={vc.bmdDeckLinkFrameMetadataColorspace: vc.bmdColorspaceRec2020},
                                floats={vc.bmdDeckLinkFrameMetadataHDRWhitePointX: 0.3127})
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


@pytest.mark.parametrize("text, code", [("Hp29", 0x48703239), ("r210", 0x72323130), ("R12B", 0x52313242),
                                        ("HIDy", vc.bmdDeckLinkHDMIInputEDIDDynamicRange),
                                        ("hdrx", vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX)])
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


@pytest.mark.parametrize("fmt, width, row_bytes", [(vidlane.PixelFormat.YUV10, 1280, 3456),
                                                   (vidlane.PixelFormat.YUV10, 1920, 5120),
                                                   (vidlane.PixelFormat.RGB12, 1921, 8676),
                                                   (vidlane.PixelFormat.YUV8, 1280, 2560)])
def test_card_row_bytes(fmt, width, row_bytes):
    assert vc.card_row_bytes(fmt, width) == row_bytes


_DAEMON_AT_EXIT = textwrap.dedent("""
    import threading, time
    import virtual_card as vc

    def hammer():
        while True:
            vc.reset()
            vc.configure([vc.DeviceConfig(), vc.DeviceConfig()])

    for _ in range(3):
        threading.Thread(target=hammer, daemon=True).start()
    time.sleep(0.05)
""")


def test_daemon_threads_calling_the_card_while_the_interpreter_exits_end_cleanly():
    for _ in range(5):
        run = subprocess.run([sys.executable, "-c", _DAEMON_AT_EXIT], capture_output=True, text=True, timeout=60)
        assert (run.returncode, run.stderr) == (0, "")
