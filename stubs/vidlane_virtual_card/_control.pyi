# Generated from the built module by scripts/generate_stubs.py; do not edit.
"""
Control of the virtual DeckLink card: devices, signals, faults, and what the card saw
"""
from __future__ import annotations
import collections.abc
import types
import typing
__all__: list[str] = ['ALWAYS', 'BMDDeckLinkVideoInputConnections', 'BMDDeckLinkVideoOutputConnections', 'Call', 'DeviceConfig', 'DeviceStatus', 'E_ACCESSDENIED', 'E_FAIL', 'E_INVALIDARG', 'E_NOINTERFACE', 'E_NOTIMPL', 'E_OUTOFMEMORY', 'E_POINTER', 'Fault', 'FrameMetadata', 'KindCount', 'S_FALSE', 'S_OK', 'ShownFrame', 'Signal', 'SignalKind', 'Timecode', 'accounting', 'bmdColorspaceRec2020', 'bmdColorspaceRec601', 'bmdColorspaceRec709', 'bmdDeckLinkConfig444SDIVideoOutput', 'bmdDeckLinkConfigVideoInputConnection', 'bmdDeckLinkFrameMetadataColorspace', 'bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX', 'bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY', 'bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX', 'bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY', 'bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX', 'bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY', 'bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc', 'bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance', 'bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel', 'bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel', 'bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance', 'bmdDeckLinkFrameMetadataHDRWhitePointX', 'bmdDeckLinkFrameMetadataHDRWhitePointY', 'bmdDeckLinkHDMIInputEDIDDynamicRange', 'bmdDetectedVideoInput10BitDepth', 'bmdDetectedVideoInput12BitDepth', 'bmdDetectedVideoInput8BitDepth', 'bmdDetectedVideoInputDualStream3D', 'bmdDetectedVideoInputRGB444', 'bmdDetectedVideoInputYCbCr422', 'bmdDynamicRangeHDRStaticHLG', 'bmdDynamicRangeHDRStaticPQ', 'bmdDynamicRangeSDR', 'bmdFormat10BitRGB', 'bmdFormat10BitRGBXLE', 'bmdFormat10BitYUV', 'bmdFormat12BitRGB', 'bmdFormat12BitRGBLE', 'bmdFormat8BitBGRA', 'bmdFormat8BitYUV', 'bmdFrameContainsHDRMetadata', 'bmdFrameFlagDefault', 'bmdFrameFlagFlipVertical', 'bmdFrameHasNoInputSource', 'bmdTimecodeFieldMark', 'bmdTimecodeFlagDefault', 'bmdTimecodeIsDropFrame', 'bmdVideoConnectionComponent', 'bmdVideoConnectionComposite', 'bmdVideoConnectionHDMI', 'bmdVideoConnectionOpticalSDI', 'bmdVideoConnectionSDI', 'bmdVideoConnectionSVideo', 'bmdVideoConnectionUnspecified', 'bmdVideoInputColorspaceChanged', 'bmdVideoInputDisplayModeChanged', 'bmdVideoInputEnableFormatDetection', 'bmdVideoInputFieldDominanceChanged', 'bmdVideoInputFlagDefault', 'card_row_bytes', 'catalogue_modes', 'clear_faults', 'clear_journal', 'configure', 'default_device', 'detected_flags_for', 'device_count', 'fail', 'faults', 'fourcc', 'fourcc_text', 'inject_fault', 'journal', 'known_pixel_formats', 'live_objects', 'operations', 'operations_called', 'over_release_reports', 'reset', 'set_signal', 'shown_frames', 'status']
class SignalKind:
    """
    Members:
    
      NONE
    
      GENERATED
    
      LOOPBACK
    """
    GENERATED: typing.ClassVar[SignalKind]  # value = 1
    LOOPBACK: typing.ClassVar[SignalKind]  # value = 2
    NONE: typing.ClassVar[SignalKind]  # value = 0
    __members__: typing.ClassVar[dict[str, SignalKind]]
    @typing.overload
    def __eq__(self, other: SignalKind) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: SignalKind) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class Timecode:
    drop_frame: bool
    def __init__(self, hours: typing.SupportsInt | typing.SupportsIndex = 0, minutes: typing.SupportsInt | typing.SupportsIndex = 0, seconds: typing.SupportsInt | typing.SupportsIndex = 0, frames: typing.SupportsInt | typing.SupportsIndex = 0, drop_frame: bool = False) -> None:
        ...
    @property
    def frames(self) -> int:
        ...
    @frames.setter
    def frames(self, arg1: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def hours(self) -> int:
        ...
    @hours.setter
    def hours(self, arg1: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def minutes(self) -> int:
        ...
    @minutes.setter
    def minutes(self, arg1: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def seconds(self) -> int:
        ...
    @seconds.setter
    def seconds(self, arg1: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class FrameMetadata:
    """
    HDR metadata items of a frame, by item id
    """
    def __init__(self, ints: collections.abc.Mapping[int, typing.SupportsInt | typing.SupportsIndex] = {}, floats: collections.abc.Mapping[int, typing.SupportsFloat | typing.SupportsIndex] = {}) -> None:
        ...
    @property
    def floats(self) -> types.MappingProxyType[int, float]:
        ...
    @floats.setter
    def floats(self, arg1: collections.abc.Mapping[int, typing.SupportsFloat | typing.SupportsIndex]) -> None:
        ...
    @property
    def ints(self) -> types.MappingProxyType[int, int]:
        ...
    @ints.setter
    def ints(self, arg1: collections.abc.Mapping[int, typing.SupportsInt | typing.SupportsIndex]) -> None:
        ...
class Signal:
    """
    What arrives at a device's input
    """
    has_timecode: bool
    kind: SignalKind
    metadata: FrameMetadata
    pattern: bytes
    stamp_sequence: bool
    timecode: Timecode
    @staticmethod
    def generated(mode: typing.SupportsInt | typing.SupportsIndex, flags: typing.SupportsInt | typing.SupportsIndex = 17, pattern: bytes = b'', metadata: FrameMetadata = FrameMetadata(), timecode: Timecode | None = None, stamp_sequence: bool = False) -> Signal:
        """
        A synthetic source. stamp_sequence: every 8-byte word of each frame holds the frame's sequence number, little-endian (1 for the device's first frame), instead of a pattern
        """
    @staticmethod
    def loopback(source_device: typing.SupportsInt | typing.SupportsIndex = -1) -> Signal:
        ...
    @staticmethod
    def none() -> Signal:
        ...
    def __init__(self) -> None:
        ...
    @property
    def flags(self) -> int:
        ...
    @flags.setter
    def flags(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def mode(self) -> int:
        ...
    @mode.setter
    def mode(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def source_device(self) -> int:
        ...
    @source_device.setter
    def source_device(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class DeviceConfig:
    """
    A simulated device; a new one is the default device
    """
    has_hdmi_edid: bool
    keeps_444_flag: bool
    model_name: str
    name: str
    pace_output: bool
    signal: Signal
    def __init__(self) -> None:
        ...
    @property
    def accepted_dynamic_ranges(self) -> int:
        ...
    @accepted_dynamic_ranges.setter
    def accepted_dynamic_ranges(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def input_connection(self) -> int:
        ...
    @input_connection.setter
    def input_connection(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def input_connections(self) -> int:
        ...
    @input_connections.setter
    def input_connections(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def input_frame_rate(self) -> float:
        ...
    @input_frame_rate.setter
    def input_frame_rate(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def mode_pixel_formats(self) -> types.MappingProxyType[int, tuple[int, ...]]:
        ...
    @mode_pixel_formats.setter
    def mode_pixel_formats(self, arg1: collections.abc.Mapping[int, collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]]) -> None:
        ...
    @property
    def modes(self) -> tuple[int, ...]:
        ...
    @modes.setter
    def modes(self, arg1: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]) -> None:
        ...
    @property
    def output_connections(self) -> int:
        ...
    @output_connections.setter
    def output_connections(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def pixel_formats(self) -> tuple[int, ...]:
        ...
    @pixel_formats.setter
    def pixel_formats(self, arg1: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]) -> None:
        ...
    @property
    def settable_input_connections(self) -> int:
        ...
    @settable_input_connections.setter
    def settable_input_connections(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class ShownFrame:
    """
    A frame the output showed, as the card read it
    """
    @property
    def data(self) -> bytes:
        ...
    @property
    def flags(self) -> int:
        ...
    @property
    def height(self) -> int:
        ...
    @property
    def metadata(self) -> FrameMetadata:
        ...
    @property
    def metadata_interface(self) -> bool:
        ...
    @property
    def mode(self) -> int:
        ...
    @property
    def pixel_format(self) -> int:
        ...
    @property
    def row_bytes(self) -> int:
        ...
    @property
    def sequence(self) -> int:
        ...
    @property
    def width(self) -> int:
        ...
class DeviceStatus:
    """
    The running state of a device
    """
    @property
    def callback_registered(self) -> bool:
        ...
    @property
    def edid_dynamic_range(self) -> int:
        ...
    @property
    def edid_writes(self) -> int:
        ...
    @property
    def format_changes(self) -> int:
        ...
    @property
    def frames_delivered(self) -> int:
        ...
    @property
    def frames_shown(self) -> int:
        ...
    @property
    def input_connection(self) -> int:
        ...
    @property
    def input_enabled(self) -> bool:
        ...
    @property
    def input_flags(self) -> int:
        ...
    @property
    def input_mode(self) -> int:
        ...
    @property
    def input_pixel_format(self) -> int:
        ...
    @property
    def output_enabled(self) -> bool:
        ...
    @property
    def output_mode(self) -> int:
        ...
    @property
    def paused(self) -> bool:
        ...
    @property
    def rgb444_output(self) -> bool:
        ...
    @property
    def streaming(self) -> bool:
        ...
class Fault:
    operation: str
    def __init__(self, operation: str, device: typing.SupportsInt | typing.SupportsIndex = -1, after: typing.SupportsInt | typing.SupportsIndex = 0, times: typing.SupportsInt | typing.SupportsIndex = 1, result: typing.SupportsInt | typing.SupportsIndex = -2147467259) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def after(self) -> int:
        ...
    @after.setter
    def after(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def device(self) -> int:
        ...
    @device.setter
    def device(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def result(self) -> int:
        ...
    @result.setter
    def result(self, arg1: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def times(self) -> int:
        ...
    @times.setter
    def times(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class Call:
    """
    One journaled SDK call
    """
    def __repr__(self) -> str:
        ...
    @property
    def arguments(self) -> str:
        ...
    @property
    def device(self) -> int:
        ...
    @property
    def operation(self) -> str:
        ...
    @property
    def qualifier(self) -> str:
        ...
    @property
    def result(self) -> int:
        ...
    @property
    def sequence(self) -> int:
        ...
class KindCount:
    def __repr__(self) -> str:
        ...
    @property
    def created(self) -> int:
        ...
    @property
    def live(self) -> int:
        ...
    @property
    def over_releases(self) -> int:
        ...
    @property
    def references(self) -> int:
        ...
def accounting() -> dict[str, KindCount]:
    """
    Objects and references by interface
    """
def card_row_bytes(pixel_format: typing.SupportsInt | typing.SupportsIndex, width: typing.SupportsInt | typing.SupportsIndex) -> int:
    ...
def catalogue_modes() -> list[int]:
    ...
def clear_faults() -> None:
    ...
def clear_journal() -> None:
    ...
def configure(devices: collections.abc.Sequence[DeviceConfig]) -> None:
    """
    Replace all devices
    """
def default_device() -> DeviceConfig:
    """
    The default device's configuration
    """
def detected_flags_for(pixel_format: typing.SupportsInt | typing.SupportsIndex) -> int:
    ...
def device_count() -> int:
    ...
def fail(operation: str, times: typing.SupportsInt | typing.SupportsIndex = 1, device: typing.SupportsInt | typing.SupportsIndex = -1, after: typing.SupportsInt | typing.SupportsIndex = 0, result: typing.SupportsInt | typing.SupportsIndex = -2147467259) -> None:
    """
    Make matching calls fail (times=ALWAYS: every one)
    """
def faults() -> list[Fault]:
    """
    The faults not yet spent, with what is left of them
    """
def fourcc(text: str) -> int:
    """
    The code of a four-character text
    """
def fourcc_text(code: typing.SupportsInt | typing.SupportsIndex) -> str:
    ...
def inject_fault(fault: Fault) -> None:
    ...
def journal(operation: str = '') -> list[Call]:
    """
    The journaled calls, oldest first; only those of `operation` when given
    """
def known_pixel_formats() -> list[int]:
    ...
def live_objects() -> int:
    """
    Card objects that still have references
    """
def operations() -> set[str]:
    """
    Every operation the card journals, as fail() names them
    """
def operations_called() -> set[str]:
    """
    The operations called since the last reset or clear_journal, with their qualifier where the call had one, as fail() names them
    """
def over_release_reports() -> list[str]:
    ...
def reset() -> None:
    """
    Back to the default set-up: one default device, no faults, empty journal
    """
def set_signal(device: typing.SupportsInt | typing.SupportsIndex, signal: Signal) -> None:
    """
    Set what arrives at a device's input
    """
def shown_frames(device: typing.SupportsInt | typing.SupportsIndex) -> list[ShownFrame]:
    """
    The last frames the device's output showed, oldest first
    """
def status(device: typing.SupportsInt | typing.SupportsIndex) -> DeviceStatus:
    """
    The running state of a device
    """
ALWAYS: int = -1
BMDDeckLinkVideoInputConnections: int = 1986618222
BMDDeckLinkVideoOutputConnections: int = 1987011438
E_ACCESSDENIED: int = -2147024891
E_FAIL: int = -2147467259
E_INVALIDARG: int = -2147024809
E_NOINTERFACE: int = -2147467262
E_NOTIMPL: int = -2147467263
E_OUTOFMEMORY: int = -2147024882
E_POINTER: int = -2147467261
S_FALSE: int = 1
S_OK: int = 0
bmdColorspaceRec2020: int = 842019376
bmdColorspaceRec601: int = 1916153905
bmdColorspaceRec709: int = 1916219449
bmdDeckLinkConfig444SDIVideoOutput: int = 875836527
bmdDeckLinkConfigVideoInputConnection: int = 1986618222
bmdDeckLinkFrameMetadataColorspace: int = 1668509795
bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX: int = 1751409272
bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY: int = 1751409273
bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX: int = 1751410552
bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY: int = 1751410553
bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX: int = 1751413368
bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY: int = 1751413369
bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc: int = 1701803110
bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance: int = 1751412076
bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel: int = 1835232364
bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel: int = 1717660780
bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance: int = 1752000876
bmdDeckLinkFrameMetadataHDRWhitePointX: int = 1751414648
bmdDeckLinkFrameMetadataHDRWhitePointY: int = 1751414649
bmdDeckLinkHDMIInputEDIDDynamicRange: int = 1212761209
bmdDetectedVideoInput10BitDepth: int = 16
bmdDetectedVideoInput12BitDepth: int = 8
bmdDetectedVideoInput8BitDepth: int = 32
bmdDetectedVideoInputDualStream3D: int = 4
bmdDetectedVideoInputRGB444: int = 2
bmdDetectedVideoInputYCbCr422: int = 1
bmdDynamicRangeHDRStaticHLG: int = 1073741824
bmdDynamicRangeHDRStaticPQ: int = 536870912
bmdDynamicRangeSDR: int = 0
bmdFormat10BitRGB: int = 1915892016
bmdFormat10BitRGBXLE: int = 1378955372
bmdFormat10BitYUV: int = 1983000880
bmdFormat12BitRGB: int = 1378955842
bmdFormat12BitRGBLE: int = 1378955852
bmdFormat8BitBGRA: int = 1111970369
bmdFormat8BitYUV: int = 846624121
bmdFrameContainsHDRMetadata: int = 2
bmdFrameFlagDefault: int = 0
bmdFrameFlagFlipVertical: int = 1
bmdFrameHasNoInputSource: int = 2147483648
bmdTimecodeFieldMark: int = 2
bmdTimecodeFlagDefault: int = 0
bmdTimecodeIsDropFrame: int = 1
bmdVideoConnectionComponent: int = 8
bmdVideoConnectionComposite: int = 16
bmdVideoConnectionHDMI: int = 2
bmdVideoConnectionOpticalSDI: int = 4
bmdVideoConnectionSDI: int = 1
bmdVideoConnectionSVideo: int = 32
bmdVideoConnectionUnspecified: int = 0
bmdVideoInputColorspaceChanged: int = 4
bmdVideoInputDisplayModeChanged: int = 1
bmdVideoInputEnableFormatDetection: int = 1
bmdVideoInputFieldDominanceChanged: int = 2
bmdVideoInputFlagDefault: int = 0
