# Generated from the built module by scripts/generate_stubs.py; do not edit.
"""
Python bindings for Blackmagic DeckLink video I/O
"""
from __future__ import annotations
import numpy
import numpy.typing
import typing
import typing_extensions
__all__: list[str] = ['CaptureStats', 'CapturedFrame', 'DeckLinkInput', 'DeckLinkOutput', 'DeviceCapabilities', 'DisplayMode', 'DisplayModeInfo', 'Eotf', 'Gamut', 'HdrMetadataCustom', 'InputConnection', 'Matrix', 'OutputInfo', 'PixelFormat', 'VideoSettings', 'get_device_capabilities', 'rgb10_to_float', 'rgb10_to_uint16', 'rgb12_to_float', 'rgb12_to_uint16', 'rgb_float_to_rgb10', 'rgb_float_to_rgb12', 'rgb_float_to_yuv10', 'rgb_float_to_yuv8', 'rgb_to_bgra', 'rgb_uint16_to_rgb10', 'rgb_uint16_to_rgb12', 'rgb_uint16_to_yuv10', 'rgb_uint16_to_yuv8', 'rgb_uint8_to_yuv8', 'unpack_2vuy', 'unpack_rgb10', 'unpack_rgb12', 'unpack_v210', 'yuv10_to_rgb_float', 'yuv10_to_rgb_uint16', 'yuv8_to_rgb_float', 'yuv8_to_rgb_uint16']
class PixelFormat:
    BGRA: typing.ClassVar[PixelFormat]  # value = 1111970369 ('BGRA')
    RGB10: typing.ClassVar[PixelFormat]  # value = 1378955372 ('R10l')
    RGB12: typing.ClassVar[PixelFormat]  # value = 1378955852 ('R12L')
    YUV10: typing.ClassVar[PixelFormat]  # value = 1983000880 ('v210')
    YUV8: typing.ClassVar[PixelFormat]  # value = 846624121 ('2vuy')
    __members__: typing.ClassVar[dict[str, PixelFormat]]
    @typing.overload
    def __eq__(self, other: PixelFormat) -> bool:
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
    def __init__(self, value: typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: PixelFormat) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class DisplayMode:
    HD1080i50: typing.ClassVar[DisplayMode]  # value = 1214854448 ('Hi50')
    HD1080i5994: typing.ClassVar[DisplayMode]  # value = 1214854457 ('Hi59')
    HD1080i60: typing.ClassVar[DisplayMode]  # value = 1214854704 ('Hi60')
    HD1080p100: typing.ClassVar[DisplayMode]  # value = 1215312176 ('Hp10')
    HD1080p11988: typing.ClassVar[DisplayMode]  # value = 1215312177 ('Hp11')
    HD1080p120: typing.ClassVar[DisplayMode]  # value = 1215312178 ('Hp12')
    HD1080p2398: typing.ClassVar[DisplayMode]  # value = 842231923 ('23ps')
    HD1080p24: typing.ClassVar[DisplayMode]  # value = 842297459 ('24ps')
    HD1080p25: typing.ClassVar[DisplayMode]  # value = 1215312437 ('Hp25')
    HD1080p2997: typing.ClassVar[DisplayMode]  # value = 1215312441 ('Hp29')
    HD1080p30: typing.ClassVar[DisplayMode]  # value = 1215312688 ('Hp30')
    HD1080p4795: typing.ClassVar[DisplayMode]  # value = 1215312951 ('Hp47')
    HD1080p48: typing.ClassVar[DisplayMode]  # value = 1215312952 ('Hp48')
    HD1080p50: typing.ClassVar[DisplayMode]  # value = 1215313200 ('Hp50')
    HD1080p5994: typing.ClassVar[DisplayMode]  # value = 1215313209 ('Hp59')
    HD1080p60: typing.ClassVar[DisplayMode]  # value = 1215313456 ('Hp60')
    HD1080p9590: typing.ClassVar[DisplayMode]  # value = 1215314229 ('Hp95')
    HD1080p96: typing.ClassVar[DisplayMode]  # value = 1215314230 ('Hp96')
    HD720p50: typing.ClassVar[DisplayMode]  # value = 1752184112 ('hp50')
    HD720p5994: typing.ClassVar[DisplayMode]  # value = 1752184121 ('hp59')
    HD720p60: typing.ClassVar[DisplayMode]  # value = 1752184368 ('hp60')
    Mode1440x1080p50: typing.ClassVar[DisplayMode]  # value = 1937270581 ('sxg5')
    Mode1440x1080p60: typing.ClassVar[DisplayMode]  # value = 1937270582 ('sxg6')
    Mode1440x900p50: typing.ClassVar[DisplayMode]  # value = 2004379445 ('wxg5')
    Mode1440x900p60: typing.ClassVar[DisplayMode]  # value = 2004379446 ('wxg6')
    Mode1600x1200p50: typing.ClassVar[DisplayMode]  # value = 1970825013 ('uxg5')
    Mode1600x1200p60: typing.ClassVar[DisplayMode]  # value = 1970825014 ('uxg6')
    Mode1920x1200p50: typing.ClassVar[DisplayMode]  # value = 2004187189 ('wux5')
    Mode1920x1200p60: typing.ClassVar[DisplayMode]  # value = 2004187190 ('wux6')
    Mode1920x1440p50: typing.ClassVar[DisplayMode]  # value = 825832501 ('1945')
    Mode1920x1440p60: typing.ClassVar[DisplayMode]  # value = 825832502 ('1946')
    Mode2560x1440p50: typing.ClassVar[DisplayMode]  # value = 2003920949 ('wqh5')
    Mode2560x1440p60: typing.ClassVar[DisplayMode]  # value = 2003920950 ('wqh6')
    Mode2560x1600p50: typing.ClassVar[DisplayMode]  # value = 2003925045 ('wqx5')
    Mode2560x1600p60: typing.ClassVar[DisplayMode]  # value = 2003925046 ('wqx6')
    Mode2k2398: typing.ClassVar[DisplayMode]  # value = 845886003 ('2k23')
    Mode2k24: typing.ClassVar[DisplayMode]  # value = 845886004 ('2k24')
    Mode2k25: typing.ClassVar[DisplayMode]  # value = 845886005 ('2k25')
    Mode2kDCI100: typing.ClassVar[DisplayMode]  # value = 845426992 ('2d10')
    Mode2kDCI11988: typing.ClassVar[DisplayMode]  # value = 845426993 ('2d11')
    Mode2kDCI120: typing.ClassVar[DisplayMode]  # value = 845426994 ('2d12')
    Mode2kDCI2398: typing.ClassVar[DisplayMode]  # value = 845427251 ('2d23')
    Mode2kDCI24: typing.ClassVar[DisplayMode]  # value = 845427252 ('2d24')
    Mode2kDCI25: typing.ClassVar[DisplayMode]  # value = 845427253 ('2d25')
    Mode2kDCI2997: typing.ClassVar[DisplayMode]  # value = 845427257 ('2d29')
    Mode2kDCI30: typing.ClassVar[DisplayMode]  # value = 845427504 ('2d30')
    Mode2kDCI4795: typing.ClassVar[DisplayMode]  # value = 845427767 ('2d47')
    Mode2kDCI48: typing.ClassVar[DisplayMode]  # value = 845427768 ('2d48')
    Mode2kDCI50: typing.ClassVar[DisplayMode]  # value = 845428016 ('2d50')
    Mode2kDCI5994: typing.ClassVar[DisplayMode]  # value = 845428025 ('2d59')
    Mode2kDCI60: typing.ClassVar[DisplayMode]  # value = 845428272 ('2d60')
    Mode2kDCI9590: typing.ClassVar[DisplayMode]  # value = 845429045 ('2d95')
    Mode2kDCI96: typing.ClassVar[DisplayMode]  # value = 845429046 ('2d96')
    Mode4K2160p100: typing.ClassVar[DisplayMode]  # value = 879440176 ('4k10')
    Mode4K2160p11988: typing.ClassVar[DisplayMode]  # value = 879440177 ('4k11')
    Mode4K2160p120: typing.ClassVar[DisplayMode]  # value = 879440178 ('4k12')
    Mode4K2160p2398: typing.ClassVar[DisplayMode]  # value = 879440435 ('4k23')
    Mode4K2160p24: typing.ClassVar[DisplayMode]  # value = 879440436 ('4k24')
    Mode4K2160p25: typing.ClassVar[DisplayMode]  # value = 879440437 ('4k25')
    Mode4K2160p2997: typing.ClassVar[DisplayMode]  # value = 879440441 ('4k29')
    Mode4K2160p30: typing.ClassVar[DisplayMode]  # value = 879440688 ('4k30')
    Mode4K2160p4795: typing.ClassVar[DisplayMode]  # value = 879440951 ('4k47')
    Mode4K2160p48: typing.ClassVar[DisplayMode]  # value = 879440952 ('4k48')
    Mode4K2160p50: typing.ClassVar[DisplayMode]  # value = 879441200 ('4k50')
    Mode4K2160p5994: typing.ClassVar[DisplayMode]  # value = 879441209 ('4k59')
    Mode4K2160p60: typing.ClassVar[DisplayMode]  # value = 879441456 ('4k60')
    Mode4K2160p9590: typing.ClassVar[DisplayMode]  # value = 879442229 ('4k95')
    Mode4K2160p96: typing.ClassVar[DisplayMode]  # value = 879442230 ('4k96')
    Mode4kDCI100: typing.ClassVar[DisplayMode]  # value = 878981424 ('4d10')
    Mode4kDCI11988: typing.ClassVar[DisplayMode]  # value = 878981425 ('4d11')
    Mode4kDCI120: typing.ClassVar[DisplayMode]  # value = 878981426 ('4d12')
    Mode4kDCI2398: typing.ClassVar[DisplayMode]  # value = 878981683 ('4d23')
    Mode4kDCI24: typing.ClassVar[DisplayMode]  # value = 878981684 ('4d24')
    Mode4kDCI25: typing.ClassVar[DisplayMode]  # value = 878981685 ('4d25')
    Mode4kDCI2997: typing.ClassVar[DisplayMode]  # value = 878981689 ('4d29')
    Mode4kDCI30: typing.ClassVar[DisplayMode]  # value = 878981936 ('4d30')
    Mode4kDCI4795: typing.ClassVar[DisplayMode]  # value = 878982199 ('4d47')
    Mode4kDCI48: typing.ClassVar[DisplayMode]  # value = 878982200 ('4d48')
    Mode4kDCI50: typing.ClassVar[DisplayMode]  # value = 878982448 ('4d50')
    Mode4kDCI5994: typing.ClassVar[DisplayMode]  # value = 878982457 ('4d59')
    Mode4kDCI60: typing.ClassVar[DisplayMode]  # value = 878982704 ('4d60')
    Mode4kDCI9590: typing.ClassVar[DisplayMode]  # value = 878983477 ('4d95')
    Mode4kDCI96: typing.ClassVar[DisplayMode]  # value = 878983478 ('4d96')
    Mode640x480p60: typing.ClassVar[DisplayMode]  # value = 1986486582 ('vga6')
    Mode800x600p60: typing.ClassVar[DisplayMode]  # value = 1937139510 ('svg6')
    Mode8K4320p2398: typing.ClassVar[DisplayMode]  # value = 946549299 ('8k23')
    Mode8K4320p24: typing.ClassVar[DisplayMode]  # value = 946549300 ('8k24')
    Mode8K4320p25: typing.ClassVar[DisplayMode]  # value = 946549301 ('8k25')
    Mode8K4320p2997: typing.ClassVar[DisplayMode]  # value = 946549305 ('8k29')
    Mode8K4320p30: typing.ClassVar[DisplayMode]  # value = 946549552 ('8k30')
    Mode8K4320p4795: typing.ClassVar[DisplayMode]  # value = 946549815 ('8k47')
    Mode8K4320p48: typing.ClassVar[DisplayMode]  # value = 946549816 ('8k48')
    Mode8K4320p50: typing.ClassVar[DisplayMode]  # value = 946550064 ('8k50')
    Mode8K4320p5994: typing.ClassVar[DisplayMode]  # value = 946550073 ('8k59')
    Mode8K4320p60: typing.ClassVar[DisplayMode]  # value = 946550320 ('8k60')
    Mode8kDCI2398: typing.ClassVar[DisplayMode]  # value = 946090547 ('8d23')
    Mode8kDCI24: typing.ClassVar[DisplayMode]  # value = 946090548 ('8d24')
    Mode8kDCI25: typing.ClassVar[DisplayMode]  # value = 946090549 ('8d25')
    Mode8kDCI2997: typing.ClassVar[DisplayMode]  # value = 946090553 ('8d29')
    Mode8kDCI30: typing.ClassVar[DisplayMode]  # value = 946090800 ('8d30')
    Mode8kDCI4795: typing.ClassVar[DisplayMode]  # value = 946091063 ('8d47')
    Mode8kDCI48: typing.ClassVar[DisplayMode]  # value = 946091064 ('8d48')
    Mode8kDCI50: typing.ClassVar[DisplayMode]  # value = 946091312 ('8d50')
    Mode8kDCI5994: typing.ClassVar[DisplayMode]  # value = 946091321 ('8d59')
    Mode8kDCI60: typing.ClassVar[DisplayMode]  # value = 946091568 ('8d60')
    NTSC: typing.ClassVar[DisplayMode]  # value = 1853125475 ('ntsc')
    NTSC2398: typing.ClassVar[DisplayMode]  # value = 1853108787 ('nt23')
    NTSCp: typing.ClassVar[DisplayMode]  # value = 1853125488 ('ntsp')
    PAL: typing.ClassVar[DisplayMode]  # value = 1885432864 ('pal ')
    PALp: typing.ClassVar[DisplayMode]  # value = 1885432944 ('palp')
    __members__: typing.ClassVar[dict[str, DisplayMode]]
    @typing.overload
    def __eq__(self, other: DisplayMode) -> bool:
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
    def __init__(self, value: typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: DisplayMode) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class Gamut:
    Rec2020: typing.ClassVar[Gamut]  # value = 2
    Rec601: typing.ClassVar[Gamut]  # value = 0
    Rec709: typing.ClassVar[Gamut]  # value = 1
    __members__: typing.ClassVar[dict[str, Gamut]]
    @typing.overload
    def __eq__(self, other: Gamut) -> bool:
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
    def __init__(self, value: typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: Gamut) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class Eotf:
    HDR_Traditional: typing.ClassVar[Eotf]  # value = 1
    HLG: typing.ClassVar[Eotf]  # value = 3
    PQ: typing.ClassVar[Eotf]  # value = 2
    SDR: typing.ClassVar[Eotf]  # value = 0
    __members__: typing.ClassVar[dict[str, Eotf]]
    @typing.overload
    def __eq__(self, other: Eotf) -> bool:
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
    def __init__(self, value: typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: Eotf) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class InputConnection:
    Component: typing.ClassVar[InputConnection]  # value = 8
    Composite: typing.ClassVar[InputConnection]  # value = 16
    HDMI: typing.ClassVar[InputConnection]  # value = 2
    OpticalSDI: typing.ClassVar[InputConnection]  # value = 4
    SDI: typing.ClassVar[InputConnection]  # value = 1
    SVideo: typing.ClassVar[InputConnection]  # value = 32
    __members__: typing.ClassVar[dict[str, InputConnection]]
    @typing.overload
    def __eq__(self, other: InputConnection) -> bool:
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
    def __init__(self, value: typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: InputConnection) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class HdrMetadataCustom:
    def __init__(self) -> None:
        ...
    @property
    def display_primaries_blue_x(self) -> float:
        ...
    @display_primaries_blue_x.setter
    def display_primaries_blue_x(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def display_primaries_blue_y(self) -> float:
        ...
    @display_primaries_blue_y.setter
    def display_primaries_blue_y(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def display_primaries_green_x(self) -> float:
        ...
    @display_primaries_green_x.setter
    def display_primaries_green_x(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def display_primaries_green_y(self) -> float:
        ...
    @display_primaries_green_y.setter
    def display_primaries_green_y(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def display_primaries_red_x(self) -> float:
        ...
    @display_primaries_red_x.setter
    def display_primaries_red_x(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def display_primaries_red_y(self) -> float:
        ...
    @display_primaries_red_y.setter
    def display_primaries_red_y(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def max_content_light_level(self) -> float:
        ...
    @max_content_light_level.setter
    def max_content_light_level(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def max_display_mastering_luminance(self) -> float:
        ...
    @max_display_mastering_luminance.setter
    def max_display_mastering_luminance(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def max_frame_average_light_level(self) -> float:
        ...
    @max_frame_average_light_level.setter
    def max_frame_average_light_level(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def min_display_mastering_luminance(self) -> float:
        ...
    @min_display_mastering_luminance.setter
    def min_display_mastering_luminance(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def white_point_x(self) -> float:
        ...
    @white_point_x.setter
    def white_point_x(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def white_point_y(self) -> float:
        ...
    @white_point_y.setter
    def white_point_y(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class VideoSettings:
    colorimetry: Gamut
    eotf: Eotf
    format: PixelFormat
    mode: DisplayMode
    def __init__(self) -> None:
        ...
    @property
    def framerate(self) -> float:
        ...
    @framerate.setter
    def framerate(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def height(self) -> int:
        ...
    @height.setter
    def height(self, arg0: typing.SupportsIndex) -> None:
        ...
    @property
    def width(self) -> int:
        ...
    @width.setter
    def width(self, arg0: typing.SupportsIndex) -> None:
        ...
class OutputInfo:
    display_mode: DisplayMode
    display_mode_name: str
    pixel_format: PixelFormat
    pixel_format_name: str
    rgb444_mode_enabled: bool
    def __init__(self) -> None:
        ...
    @property
    def framerate(self) -> float:
        ...
    @framerate.setter
    def framerate(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def height(self) -> int:
        ...
    @height.setter
    def height(self, arg0: typing.SupportsIndex) -> None:
        ...
    @property
    def width(self) -> int:
        ...
    @width.setter
    def width(self, arg0: typing.SupportsIndex) -> None:
        ...
class DisplayModeInfo:
    display_mode: DisplayMode
    name: str
    def __init__(self) -> None:
        ...
    @property
    def framerate(self) -> float:
        ...
    @framerate.setter
    def framerate(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def height(self) -> int:
        ...
    @height.setter
    def height(self, arg0: typing.SupportsIndex) -> None:
        ...
    @property
    def width(self) -> int:
        ...
    @width.setter
    def width(self, arg0: typing.SupportsIndex) -> None:
        ...
class DeviceCapabilities:
    name: str
    supports_input: bool
    supports_output: bool
    def __init__(self) -> None:
        ...
class DeckLinkOutput:
    def __init__(self) -> None:
        ...
    def cleanup(self) -> None:
        """
        Cleanup resources
        """
    def clear_hdr_metadata(self) -> None:
        """
        Clear HDR metadata and reset to SDR
        """
    def display_frame(self) -> bool:
        """
        Display the current frame synchronously
        """
    def get_current_output_info(self) -> OutputInfo:
        """
        Get current output configuration info
        """
    def get_device_list(self) -> list[str]:
        """
        Get list of available devices
        """
    def get_supported_display_modes(self) -> list[DisplayModeInfo]:
        """
        Get list of supported display modes
        """
    def get_video_settings(self, arg0: DisplayMode, /) -> VideoSettings:
        """
        Get video settings for display mode
        """
    def initialize(self, device_index: typing.SupportsIndex = 0) -> bool:
        """
        Initialize DeckLink device
        """
    def is_pixel_format_supported(self, mode: DisplayMode, format: PixelFormat) -> bool:
        """
        Check if pixel format is supported for given display mode
        """
    def set_frame_data(self, arg0: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], /) -> bool:
        """
        Set frame data from numpy array
        """
    def set_hdr_metadata(self, colorimetry: Gamut, eotf: Eotf) -> None:
        """
        Set HDR metadata with default values. Stores the values; the next display_frame() call attaches them to the emitted frame. HDMI note: BMD's HDMI driver caches the HDR Static Metadata InfoFrame, so a subsequent display_frame() call is required for HDMI consumers to see updated values mid-stream. SDI carries metadata per-frame and updates on the next frame without any extra step.
        """
    def set_hdr_metadata_custom(self, colorimetry: Gamut, eotf: Eotf, custom: HdrMetadataCustom) -> None:
        """
        Set HDR metadata with custom values. Stores the values; the next display_frame() call attaches them to the emitted frame. HDMI note: BMD's HDMI driver caches the HDR Static Metadata InfoFrame, so a subsequent display_frame() call is required for HDMI consumers to see updated values mid-stream. SDI carries metadata per-frame and updates on the next frame without any extra step.
        """
    def setup_output(self, arg0: VideoSettings, /) -> bool:
        """
        Setup video output with specified settings
        """
    def stop_output(self) -> bool:
        """
        Stop video output
        """
class CapturedFrame:
    def __init__(self) -> None:
        ...
    @property
    def arrival_ns(self) -> int:
        """
        When the frame reached the module, in nanoseconds on the clock of time.monotonic_ns(); 0 on a record that never received a frame.
        """
    @property
    def colorspace(self) -> Gamut:
        ...
    @property
    def data(self) -> memoryview:
        ...
    @property
    def display_primaries_blue_x(self) -> float:
        ...
    @property
    def display_primaries_blue_y(self) -> float:
        ...
    @property
    def display_primaries_green_x(self) -> float:
        ...
    @property
    def display_primaries_green_y(self) -> float:
        ...
    @property
    def display_primaries_red_x(self) -> float:
        ...
    @property
    def display_primaries_red_y(self) -> float:
        ...
    @property
    def eotf(self) -> Eotf:
        ...
    @property
    def format(self) -> PixelFormat:
        ...
    @property
    def has_display_primaries(self) -> bool:
        ...
    @property
    def has_mastering_luminance(self) -> bool:
        ...
    @property
    def has_max_cll(self) -> bool:
        ...
    @property
    def has_max_fall(self) -> bool:
        ...
    @property
    def has_metadata(self) -> bool:
        ...
    @property
    def has_timecode(self) -> bool:
        ...
    @property
    def has_white_point(self) -> bool:
        ...
    @property
    def height(self) -> int:
        ...
    @property
    def max_content_light_level(self) -> float:
        ...
    @property
    def max_display_mastering_luminance(self) -> float:
        ...
    @property
    def max_frame_average_light_level(self) -> float:
        ...
    @property
    def min_display_mastering_luminance(self) -> float:
        ...
    @property
    def mode(self) -> DisplayMode:
        ...
    @property
    def row_bytes(self) -> int:
        ...
    @property
    def sequence(self) -> int:
        """
        The frame's number among the picture frames that arrived since start_capture, 1 for the first; 0 on a record that never received a frame. A gap between the numbers of two frames returned is the number of frames lost between them.
        """
    @property
    def timecode_frames(self) -> int:
        ...
    @property
    def timecode_hours(self) -> int:
        ...
    @property
    def timecode_is_drop_frame(self) -> bool:
        ...
    @property
    def timecode_minutes(self) -> int:
        ...
    @property
    def timecode_seconds(self) -> int:
        ...
    @property
    def valid(self) -> bool:
        ...
    @property
    def white_point_x(self) -> float:
        ...
    @property
    def white_point_y(self) -> float:
        ...
    @property
    def width(self) -> int:
        ...
class CaptureStats:
    def __init__(self) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def format_changes(self) -> int:
        """
        Format changes the card reported
        """
    @property
    def frames_arrived(self) -> int:
        """
        Picture frames that arrived since start_capture, each with its sequence number (unreadable ones included)
        """
    @property
    def frames_dropped(self) -> int:
        """
        Frames that left without being handed to the caller: replaced by a newer frame, pushed out of a full queue, passed over by capture_frame, unreadable, or discarded by stop_capture or cleanup
        """
    @property
    def frames_queued(self) -> int:
        """
        Frames held now, waiting to be returned
        """
    @property
    def frames_returned(self) -> int:
        """
        Frames handed to the caller by capture_frame or next_frame
        """
    @property
    def invalid_frames(self) -> int:
        """
        Frames whose bytes could not be read; numbered and counted as arrived
        """
    @property
    def no_signal_frames(self) -> int:
        """
        Frames the card flagged as having no input source; not numbered
        """
class DeckLinkInput:
    def __init__(self) -> None:
        ...
    def capture_frame(self, frame: CapturedFrame, timeout_ms: typing.SupportsIndex = 5000) -> bool:
        """
        Capture a single frame
        """
    def cleanup(self) -> None:
        """
        Cleanup and release resources
        """
    def get_available_input_connections(self, device_index: typing.SupportsIndex = 0) -> list[InputConnection]:
        """
        Get available input connections for a device
        """
    def get_capture_stats(self) -> CaptureStats:
        """
        Get the account of the frames since start_capture: arrived == returned + dropped + queued
        """
    def get_detected_format(self) -> VideoSettings:
        """
        Get the detected video format
        """
    def get_detected_pixel_format(self) -> PixelFormat:
        """
        Get the detected pixel format
        """
    def get_device_list(self) -> list[str]:
        """
        Get list of DeckLink devices
        """
    def get_queue_depth(self) -> int:
        """
        Get the number of frames held for next_frame
        """
    def get_supported_display_modes(self) -> list[DisplayModeInfo]:
        """
        Get list of supported display modes
        """
    def get_video_settings(self, arg0: DisplayMode, /) -> VideoSettings:
        """
        Get video settings for display mode
        """
    def initialize(self, device_index: typing.SupportsIndex = 0, input_connection: InputConnection | None = None) -> bool:
        """
        Initialize DeckLink device for input
        """
    def next_frame(self, frame: CapturedFrame, timeout_ms: typing.SupportsIndex = 5000) -> bool:
        """
        Move the oldest frame not yet returned into frame, waiting up to timeout_ms for one to arrive when none is held. Frames are held in arrival order up to the queue depth (set_queue_depth); at the default depth of 1 that is the newest frame, also one that arrived before the call. While it waits, signal handlers run every 50 ms at the latest, and an exception one raises (KeyboardInterrupt for Ctrl-C) ends the call, frame unchanged.
        """
    def set_hdmi_input_dynamic_ranges(self, dynamic_range_mask: typing.SupportsIndex) -> bool:
        """
        Set HDMI EDID advertised BMDDynamicRange bitmask. Default is SDR | HDR Static PQ | HDR Static HLG. Pass any combination of BMDDynamicRange bits as int64. May be called before or after initialize(); no effect on non-HDMI connections or hardware lacking IDeckLinkHDMIInputEDID.
        """
    def set_queue_depth(self, n: typing.SupportsIndex) -> None:
        """
        Hold up to n frames in arrival order for next_frame, from 1 (the default: the newest frame only) to 32; when full, the oldest is dropped for a new one. Changing it while capturing drops the oldest frames that no longer fit.
        """
    def start_capture(self, format: PixelFormat = PixelFormat.YUV10) -> bool:
        """
        Start capturing with specified or auto-detected format
        """
    def stop_capture(self) -> bool:
        """
        Stop video capture
        """
def get_device_capabilities(device_index: typing.SupportsIndex = 0) -> DeviceCapabilities:
    """
    Get device capabilities (name and supported input/output)
    """
def rgb10_to_float(rgb_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex, input_narrow_range: bool = True, row_bytes: typing.SupportsIndex = -1) -> numpy.typing.NDArray[numpy.float32]:
    """
    Convert 10-bit RGB (R10l) format to RGB float numpy array
    """
def rgb10_to_uint16(rgb_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex, input_narrow_range: bool = True, output_narrow_range: bool = False, row_bytes: typing.SupportsIndex = -1) -> numpy.typing.NDArray[numpy.uint16]:
    """
    Convert 10-bit RGB (R10l) format to RGB uint16 numpy array
    """
def rgb12_to_float(rgb_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex, input_narrow_range: bool = False, row_bytes: typing.SupportsIndex = -1) -> numpy.typing.NDArray[numpy.float32]:
    """
    Convert 12-bit RGB (R12L) format to RGB float numpy array
    """
def rgb12_to_uint16(rgb_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex, input_narrow_range: bool = False, output_narrow_range: bool = False, row_bytes: typing.SupportsIndex = -1) -> numpy.typing.NDArray[numpy.uint16]:
    """
    Convert 12-bit RGB (R12L) format to RGB uint16 numpy array
    """
def rgb_float_to_rgb10(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.float32], width: typing.SupportsIndex, height: typing.SupportsIndex, output_narrow_range: bool = True) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB float numpy array to 10-bit RGB r210 format
    """
def rgb_float_to_rgb12(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.float32], width: typing.SupportsIndex, height: typing.SupportsIndex, output_narrow_range: bool = False) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB float numpy array to 12-bit RGB format
    """
def rgb_float_to_yuv10(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.float32], width: typing.SupportsIndex, height: typing.SupportsIndex, matrix: Gamut = Gamut.Rec709, output_narrow_range: bool = True) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB float numpy array to 10-bit YUV v210 format
    """
def rgb_float_to_yuv8(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.float32], width: typing.SupportsIndex, height: typing.SupportsIndex, matrix: Gamut = Gamut.Rec709, output_narrow_range: bool = True) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB float numpy array to 8-bit YUV 2vuy format
    """
def rgb_to_bgra(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB numpy array to BGRA format
    """
def rgb_uint16_to_rgb10(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.uint16], width: typing.SupportsIndex, height: typing.SupportsIndex, input_narrow_range: bool = True, output_narrow_range: bool = True) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB uint16 numpy array to 10-bit RGB r210 format
    """
def rgb_uint16_to_rgb12(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.uint16], width: typing.SupportsIndex, height: typing.SupportsIndex, input_narrow_range: bool = False, output_narrow_range: bool = False) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB uint16 numpy array to 12-bit RGB format
    """
def rgb_uint16_to_yuv10(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.uint16], width: typing.SupportsIndex, height: typing.SupportsIndex, matrix: Gamut = Gamut.Rec709, input_narrow_range: bool = False, output_narrow_range: bool = True) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB uint16 numpy array to 10-bit YUV v210 format
    """
def rgb_uint16_to_yuv8(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.uint16], width: typing.SupportsIndex, height: typing.SupportsIndex, matrix: Gamut = Gamut.Rec709, input_narrow_range: bool = False, output_narrow_range: bool = True) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB uint16 numpy array to 8-bit YUV 2vuy format
    """
def rgb_uint8_to_yuv8(rgb_array: typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex, matrix: Gamut = Gamut.Rec709, input_narrow_range: bool = False, output_narrow_range: bool = True) -> numpy.typing.NDArray[numpy.uint8]:
    """
    Convert RGB uint8 numpy array to 8-bit YUV 2vuy format
    """
def unpack_2vuy(yuv_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex) -> dict[str, numpy.typing.NDArray[numpy.uint8]]:
    """
    Unpack 8-bit YUV 2vuy format to separate Y, Cb, Cr arrays (returns dict with 'y', 'cb', 'cr' keys)
    """
def unpack_rgb10(rgb_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex) -> dict[str, numpy.typing.NDArray[numpy.uint16]]:
    """
    Unpack 10-bit RGB (R10l) format to separate R, G, B arrays (returns dict with 'r', 'g', 'b' keys)
    """
def unpack_rgb12(rgb_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex) -> dict[str, numpy.typing.NDArray[numpy.uint16]]:
    """
    Unpack 12-bit RGB (R12L) format to separate R, G, B arrays (returns dict with 'r', 'g', 'b' keys)
    """
def unpack_v210(yuv_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex) -> dict[str, numpy.typing.NDArray[numpy.uint16]]:
    """
    Unpack 10-bit YUV v210 format to separate Y, Cb, Cr arrays (returns dict with 'y', 'cb', 'cr' keys)
    """
def yuv10_to_rgb_float(yuv_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex, matrix: Gamut = Gamut.Rec709, input_narrow_range: bool = True, row_bytes: typing.SupportsIndex = -1) -> numpy.typing.NDArray[numpy.float32]:
    """
    Convert 10-bit YUV v210 format to RGB float numpy array
    """
def yuv10_to_rgb_uint16(yuv_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex, matrix: Gamut = Gamut.Rec709, input_narrow_range: bool = True, output_narrow_range: bool = False, row_bytes: typing.SupportsIndex = -1) -> numpy.typing.NDArray[numpy.uint16]:
    """
    Convert 10-bit YUV v210 format to RGB uint16 numpy array
    """
def yuv8_to_rgb_float(yuv_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex, matrix: Gamut = Gamut.Rec709, input_narrow_range: bool = True, row_bytes: typing.SupportsIndex = -1) -> numpy.typing.NDArray[numpy.float32]:
    """
    Convert 8-bit YUV 2vuy format to RGB float numpy array
    """
def yuv8_to_rgb_uint16(yuv_array: typing_extensions.Buffer | typing.Annotated[numpy.typing.ArrayLike, numpy.uint8], width: typing.SupportsIndex, height: typing.SupportsIndex, matrix: Gamut = Gamut.Rec709, input_narrow_range: bool = True, output_narrow_range: bool = False, row_bytes: typing.SupportsIndex = -1) -> numpy.typing.NDArray[numpy.uint16]:
    """
    Convert 8-bit YUV 2vuy format to RGB uint16 numpy array
    """
__version__: str = '0.17.0b0'
Matrix = Gamut
