"""Card access for the commands: devices, playing a signal, capturing, the virtual card.

A failure raises ToolError with one line that names the fix; the module's own
error line (it writes them to the process's standard error) is taken into it.

What the devices are depends on the build (CARD_LAYER): the plain build's are
the virtual card's, and a build made with the vendor's DeckLink SDK drives the
vendor's driver only.
"""

from __future__ import annotations

import dataclasses
import math
import pathlib
import time
from collections.abc import Callable, Iterator, Mapping
from fractions import Fraction
from typing import Any

import numpy as np
import numpy.typing as npt
import vidlane as vl

from . import transfer as tf
from ._build import CARD_LAYER, CardLayer
from .frames import (
    METADATA_FIELDS,
    TRANSFER_EOTF,
    carried_signal,
    enum_name,
    metadata_of_custom,
    pack_frame,
    relayout,
)
from .images import SUFFIXES, ImageMetadata, fit_image, read_image_with_metadata, stderr_lines
from .measure import measure_light
from .memory import memory_at_hand
from .modes import mode_names
from .patterns import PATTERN_HELP, is_pattern, make_pattern

Rgb = npt.NDArray[np.float32]

# Mastering display primaries by name, for the metadata.
PRIMARIES = {
    "rec709": (0.64, 0.33, 0.30, 0.60, 0.15, 0.06),
    "p3d65": (0.680, 0.320, 0.265, 0.690, 0.150, 0.060),
    "rec2020": (0.708, 0.292, 0.170, 0.797, 0.131, 0.046),
}


class ToolError(Exception):
    """A usage or device error: one line saying what is wrong and what to do."""


class NoSignal(ToolError):
    """No frame arrived at an input in time."""


class NoDriver(ToolError):
    """No card driver loads: the module reaches no device at all."""


# What the devices are reached through, by the build's card layer.
LAYER_NAMES: dict[CardLayer, str] = {
    "virtual card": "the virtual card",
    "vendor driver": "the vendor's driver",
}

# With no driver to load the module cannot make a device iterator, and says so
# when asked to open a device.
NO_ITERATOR_LINE = "Could not create DeckLink iterator"
NO_DRIVER_FIX: dict[CardLayer, str] = {
    "virtual card": "the virtual card's library (vidlane_virtual_card/libvidlane_virtual_card.so) did not load: "
    "reinstall vidlane",
    "vendor driver": "install Blackmagic Design's Desktop Video, the cards' driver, and connect a card",
}

PLAIN_BUILD_ONLY = (
    "the virtual card needs the plain build of vidlane: this one was built with the vendor's DeckLink SDK "
    "(VIDLANE_DECKLINK_SDK) and drives the vendor's driver"
)


def _because(lines: list[str]) -> str:
    return f" ({'; '.join(lines)})" if lines else ""


def device_names() -> list[str]:
    return vl.DeckLinkOutput().get_device_list()


def no_device_error() -> ToolError:
    """Why no device is listed: no driver loads, or the driver has no device."""
    output = vl.DeckLinkOutput()
    with stderr_lines() as lines:
        output.initialize(0)
    output.cleanup()
    if NO_ITERATOR_LINE in lines:
        return NoDriver(f"no DeckLink driver found: {NO_DRIVER_FIX[CARD_LAYER]}")
    return ToolError("no DeckLink device found: connect a card and install its driver")


def check_device(index: int) -> str:
    """The device's name; ToolError when there is none at the index."""
    names = device_names()
    if not names:
        raise no_device_error()
    if not 0 <= index < len(names):
        raise ToolError(f"no device {index}: devices are 0 to {len(names) - 1}; `vidlane devices` lists them")
    return names[index]


def frame_rate(framerate: float) -> Fraction:
    """A mode's exact frame rate from its float value (30000/1001 for 29.97)."""
    return Fraction(framerate).limit_denominator(1001)


def describe_devices(with_modes: bool = False) -> list[dict[str, Any]]:
    """Every device: index, name, the layer it is reached through (CARD_LAYER),
    input and output support, input connections, and its modes."""
    described = []
    for index, name in enumerate(device_names()):
        caps = vl.get_device_capabilities(index)
        entry: dict[str, Any] = {
            "index": index,
            "name": name,
            "layer": CARD_LAYER,
            "input": caps.supports_input,
            "output": caps.supports_output,
        }
        with stderr_lines():
            entry["input_connections"] = (
                [c.name for c in vl.DeckLinkInput().get_available_input_connections(index)]
                if caps.supports_input
                else []
            )
            if with_modes:
                entry["modes"] = [_describe_mode(m) for m in _modes(index, caps.supports_output)]
        described.append(entry)
    return described


def _describe_mode(info: vl.DisplayModeInfo) -> dict[str, Any]:
    """A mode a device offers: its names, size, and exact frame rate, and for
    an interlaced mode its field rate (None for a mode without a member)."""
    named = mode_names().get(info.display_mode)
    interlaced = named.interlaced if named else None
    rate = frame_rate(info.framerate)
    return {
        "name": enum_name(info.display_mode),
        "short_name": named.short if named else None,
        "width": info.width,
        "height": info.height,
        "interlaced": interlaced,
        "frame_rate": str(rate),
        "frames_per_second": info.framerate,
        "field_rate": str(2 * rate) if interlaced else None,
        "fields_per_second": 2 * info.framerate if interlaced else None,
    }


def _modes(index: int, output: bool) -> list[vl.DisplayModeInfo]:
    device: vl.DeckLinkOutput | vl.DeckLinkInput = vl.DeckLinkOutput() if output else vl.DeckLinkInput()
    if not device.initialize(index):
        return []
    modes = device.get_supported_display_modes()
    device.cleanup()
    return modes


@dataclasses.dataclass(frozen=True)
class SignalOptions:
    """What is sent: transfer function and metadata values. What is left None
    is, for an image file SOURCE, what the file carries (images.ImageMetadata:
    a grabbed file's transfer function, colour space and metadata), and
    otherwise PQ, the light levels measured from the picture, the colour
    space's primaries and a mastering display of 1000 and 0.0001 cd/m²."""

    transfer: tf.Transfer | None = None
    max_cll: float | None = None
    max_fall: float | None = None
    primaries: str | None = None  # a name of PRIMARIES
    mastering: tuple[float, float] | None = None

    @property
    def colorspace(self) -> vl.Gamut:
        """The colour space of the transfer function asked for (PQ without one)."""
        return vl.Gamut.Rec709 if self.transfer == "sdr" else vl.Gamut.Rec2020

    @property
    def eotf(self) -> vl.Eotf:
        """The EOTF asked for (PQ without one)."""
        return TRANSFER_EOTF[self.transfer or "pq"]


DEFAULT_MASTERING = (1000.0, 0.0001)  # cd/m²: the mastering display's peak and black


@dataclasses.dataclass(frozen=True)
class Signal:
    """A picture ready to send: its signal values, packed bytes and metadata."""

    rgb: Rgb
    packed: npt.NDArray[np.uint8]
    pixel_format: vl.PixelFormat
    colorspace: vl.Gamut
    eotf: vl.Eotf
    metadata: vl.HdrMetadataCustom | None  # None: SDR, whose frames carry no HDR metadata

    def metadata_items(self) -> dict[str, float | None]:
        """The twelve metadata items as its frames carry them: the custom ones,
        or for SDR none (None), as its frames carry no HDR metadata."""
        if self.metadata is None:
            return dict.fromkeys(METADATA_FIELDS, None)
        return metadata_of_custom(self.metadata)


def _source(source: str, width: int, height: int, transfer: tf.Transfer | None) -> tuple[Rgb, ImageMetadata]:
    """A pattern (in `transfer`, PQ without one) or an image file as signal
    values of width × height, with what the file says of them; ToolError when unusable."""
    try:
        if is_pattern(source):
            return make_pattern(source, width, height, transfer or "pq"), ImageMetadata()
        if not source:  # pathlib would take it for the current folder
            raise ValueError(
                f"an empty SOURCE: give an image file (.png, .tif, .tiff, .exr) or a pattern ({PATTERN_HELP})"
            )
        if pathlib.Path(source).is_dir():
            raise ValueError(f"{source!r} is a directory: give an image file (.png, .tif, .tiff, .exr) or a pattern")
        if pathlib.Path(source).suffix.lower() not in SUFFIXES:
            raise ValueError(f"{source!r} is neither a pattern ({PATTERN_HELP}) nor an image (.png, .tif, .tiff, .exr)")
        rgb, carried = read_image_with_metadata(source)
        return fit_image(rgb, width, height), carried
    except ValueError as error:  # unknown pattern, light out of range, unreadable image
        raise ToolError(str(error)) from None


def source_picture(source: str, width: int, height: int, transfer: tf.Transfer) -> Rgb:
    """A pattern or an image file as signal values of width × height; ToolError when unusable."""
    return _source(source, width, height, transfer)[0]


def _carried(items: Mapping[str, float | None], fields: list[str]) -> tuple[float, ...] | None:
    """The values of metadata items a file carries, or None unless it carries each."""
    values = [items.get(field) for field in fields]
    return None if any(value is None for value in values) else tuple(float(value or 0.0) for value in values)


def build_signal(source: str, width: int, height: int, pixel_format: vl.PixelFormat, options: SignalOptions) -> Signal:
    """The signal of a SOURCE: picture (limited to what SDI carries of the
    format, carried_signal), packed frame and HDR metadata: the options', an
    image file's own where the options leave them None (its light levels only
    in its own transfer function), otherwise the defaults, with the light
    levels measured from the packed frame itself."""
    picture, carried = _source(source, width, height, options.transfer)
    transfer = options.transfer or carried.transfer or "pq"
    if pixel_format == vl.PixelFormat.BGRA and transfer != "sdr":
        raise ToolError(
            "BGRA carries 8-bit SDR pictures: give --hdr sdr, or --format v210, R10l or R12L for PQ and HLG"
        )
    # HDR in the file's colour space where it says Rec.709 or Rec.2020; SDR
    # frames carry no colour space, and are Rec.709
    colorspace = {"Rec709": vl.Gamut.Rec709, "Rec2020": vl.Gamut.Rec2020}.get(
        carried.colorspace or "", vl.Gamut.Rec2020
    )
    if transfer == "sdr":
        colorspace = vl.Gamut.Rec709
    eotf = TRANSFER_EOTF[transfer]
    # as a link carries it: no sample in the codes SDI reserves
    rgb = carried_signal(picture, pixel_format)
    packed = pack_frame(rgb, pixel_format, colorspace)
    if transfer == "sdr":
        return Signal(rgb, packed, pixel_format, colorspace, eotf, None)
    items = carried.metadata
    custom = vl.HdrMetadataCustom()
    own_primaries = "rec709" if colorspace == vl.Gamut.Rec709 else "rec2020"
    (
        custom.display_primaries_red_x,
        custom.display_primaries_red_y,
        custom.display_primaries_green_x,
        custom.display_primaries_green_y,
        custom.display_primaries_blue_x,
        custom.display_primaries_blue_y,
    ) = (
        PRIMARIES[options.primaries]
        if options.primaries is not None
        else _carried(items, METADATA_FIELDS[:6]) or PRIMARIES[own_primaries]
    )
    custom.white_point_x, custom.white_point_y = _carried(items, METADATA_FIELDS[6:8]) or (0.3127, 0.3290)
    custom.max_display_mastering_luminance, custom.min_display_mastering_luminance = (
        options.mastering or _carried(items, METADATA_FIELDS[8:10]) or DEFAULT_MASTERING
    )
    # the file's light levels are those of its pictures in its own transfer function
    levels = items if transfer == carried.transfer else {}
    max_cll = options.max_cll if options.max_cll is not None else levels.get("max_content_light_level")
    max_fall = options.max_fall if options.max_fall is not None else levels.get("max_frame_average_light_level")
    if max_cll is None or max_fall is None:
        light = measure_light(packed, width, height, packed.size // height, pixel_format, colorspace, eotf)
    # whole cd/m² as the metadata carries them, rounded up: a declared maximum is never below the content
    custom.max_content_light_level = math.ceil(light.max) if max_cll is None else max_cll
    custom.max_frame_average_light_level = math.ceil(light.mean) if max_fall is None else max_fall
    return Signal(rgb, packed, pixel_format, colorspace, eotf, custom)


class Player:
    """An output showing one signal, frame after frame."""

    def __init__(self, device: int, mode: vl.DisplayMode, pixel_format: vl.PixelFormat) -> None:
        check_device(device)
        self.output = vl.DeckLinkOutput()
        with stderr_lines() as lines:
            opened = self.output.initialize(device)
        if not opened:
            raise ToolError(f"cannot open device {device} for output{_because(lines)}")
        if not self.output.is_pixel_format_supported(mode, pixel_format):
            self.output.cleanup()
            raise ToolError(
                f"device {device} does not play {enum_name(pixel_format)} in {enum_name(mode)}: "
                "choose another --mode or --format (`vidlane devices --modes`)"
            )
        with stderr_lines():
            self.settings = self.output.get_video_settings(mode)
        self.settings.format = pixel_format
        with stderr_lines() as lines:
            ok = self.output.setup_output(self.settings)
        if not ok:
            self.output.cleanup()
            raise ToolError(f"cannot set up the output{_because(lines)}")

    @property
    def size(self) -> tuple[int, int]:
        return self.settings.width, self.settings.height

    def load(self, signal: Signal) -> None:
        if signal.metadata is None:  # SDR: plain frames, with no HDR metadata
            self.output.clear_hdr_metadata()
        else:
            self.output.set_hdr_metadata_custom(signal.colorspace, signal.eotf, signal.metadata)
        with stderr_lines() as lines:
            ok = self.output.set_frame_data(signal.packed)
        if not ok:
            raise ToolError(f"the frame does not fit the output{_because(lines)}")

    def show(self) -> None:
        with stderr_lines() as lines:
            ok = self.output.display_frame()
        if not ok:
            raise ToolError(f"cannot show the frame{_because(lines)}")

    def close(self) -> None:
        self.output.stop_output()
        self.output.cleanup()


MAX_QUEUE_DEPTH = 32  # the most frames DeckLinkInput holds for next_frame
NO_SIGNAL_MS = 2000  # how long an input may stay without a frame
UNREADABLE = "Invalid frame received"  # the module's line for a frame whose bytes could not be read


def memory_for_frames() -> int:
    """Bytes of captured frames a command holds at most: half the memory at
    hand (vidlane_tools.memory: free memory, and what the limits in force leave)."""
    return memory_at_hand() // 2


class Capture:
    """An input capturing every frame in arrival order, with its counts.

    The frames taken wait in `held`, oldest first, until the caller lets them
    go (let_go); a frame that a call fills is there however the call ends,
    also when Ctrl-C comes as it returns. A frame whose bytes could not be
    read (the card failed them, or there was no memory to copy them) is
    passed over and counted lost (`unreadable`).
    """

    def __init__(
        self, device: int, pixel_format: vl.PixelFormat = vl.PixelFormat.YUV10, queue_depth: int = MAX_QUEUE_DEPTH
    ):
        check_device(device)
        self.device = device
        self.input = vl.DeckLinkInput()
        self.held: list[vl.CapturedFrame] = []
        self.unreadable = 0
        self._let_go = 0  # frames taken and let go
        self._first = self._last = 0  # numbers of the first and last frame reached, outside `held`
        self.capturing = False
        try:
            with stderr_lines() as lines:
                ok = self.input.initialize(device)
                if ok:
                    self.input.set_queue_depth(queue_depth)
                    ok = self.capturing = self.input.start_capture(pixel_format)
        except BaseException:  # Ctrl-C, or a module without the frame queue: leave the device closed
            self.input.cleanup()
            raise
        if not ok:
            self.input.cleanup()
            raise ToolError(f"cannot capture from device {device}{_because(lines)}")

    @property
    def taken(self) -> int:
        """Frames taken in all: let go, and held."""
        return self._let_go + len(self.held)

    def next(self, timeout_ms: int = NO_SIGNAL_MS) -> vl.CapturedFrame:
        """The oldest readable frame not yet taken, now the newest in `held`.
        NoSignal when none arrives in `timeout_ms`, or none that can be read."""
        deadline = time.monotonic() + timeout_ms / 1000
        passed = 0
        while True:
            frame = vl.CapturedFrame()
            self.held.append(frame)  # before the call: see the class
            try:
                with stderr_lines() as lines:
                    ok = self.input.next_frame(frame, max(0, round((deadline - time.monotonic()) * 1000)))
            finally:
                if not frame.sequence:  # not filled: failed, or cut short by a signal
                    self.held.pop()
            if ok:
                return frame
            if lines != [UNREADABLE]:
                break
            passed += 1
            queued = self._pass_unreadable().frames_queued
            if time.monotonic() >= deadline and not queued:
                break
        if passed:
            raise NoSignal(
                f"no readable frame at the input of device {self.device} in {timeout_ms / 1000:g} s: "
                f"{passed} arrived whose bytes could not be read (memory short, or the card failing); "
                "free memory, or check the card"
            )
        if all(line.startswith("Timeout") for line in lines):
            raise NoSignal(
                f"no signal at the input of device {self.device}: no frame arrived in {timeout_ms / 1000:g} s; "
                "connect a source (on the virtual card: --virtual-card-signal SOURCE)"
            )
        raise ToolError(f"no frame arrived{_because(lines)}: check the signal at the input")

    def _pass_unreadable(self) -> vl.CaptureStats:
        """Counts the unreadable frame just dropped; the account after it."""
        # Frames leave the queue oldest first, taken or dropped: the one just
        # dropped is the last of those (or, should the queue have overflowed
        # meanwhile, one of the frames just lost after it).
        stats = self.input.get_capture_stats()
        self.unreadable += 1
        self._reach(stats.frames_returned + stats.frames_dropped)
        return stats

    def _reach(self, number: int) -> None:
        self._first = min(self._first, number) if self._first else number
        self._last = max(self._last, number)

    def take(self, count: int, memory: int | None = None, on_frame: Callable[[], None] | None = None) -> None:
        """Takes frames into `held` until `count` have been taken in all, or
        those held fill `memory` bytes (default: memory_for_frames(); at least
        one frame is taken). Calls `on_frame` after each frame. NoSignal when
        the signal ends; the frames taken stay held."""
        memory = memory_for_frames() if memory is None else memory
        while self.capturing and self.taken < count:
            if self.held:
                newest = self.held[-1]
                if (len(self.held) + 1) * newest.row_bytes * newest.height > memory:
                    return
            self.next()
            if on_frame is not None:
                on_frame()

    def take_queued(self, count: int) -> None:
        """Takes into `held` the frames the input holds now, without waiting,
        until `count` have been taken in all."""
        while self.capturing and self.taken < count:
            try:
                self.next(timeout_ms=0)
            except NoSignal:
                return

    def let_go(self, frames: int = 1) -> list[vl.CapturedFrame]:
        """The oldest `frames` frames held, no longer held (the caller is done
        with them, or takes them on), and counted taken."""
        gone = self.held[:frames]
        for frame in gone:
            self._reach(frame.sequence)
        del self.held[:frames]
        self._let_go += len(gone)
        return gone

    def batches(
        self, count: int, memory: int | None = None, on_frame: Callable[[], None] | None = None
    ) -> Iterator[list[vl.CapturedFrame]]:
        """`count` readable frames in arrival order, in batches of consecutive
        frames: each batch taken as its frames arrive, as many as `memory`
        bytes hold (take()), so that work on a batch loses none of it; only
        while the caller works on a batch may the queue overflow and frames be
        lost before the next. When the signal ends, the frames taken come as a
        last batch before NoSignal. counts() tells the frames arrived and lost."""
        while self.capturing and self.taken < count:
            try:
                self.take(count, memory, on_frame)
            except NoSignal:
                if self.held:
                    yield self.let_go(len(self.held))
                raise
            yield self.let_go(len(self.held))

    def counts(self) -> tuple[int, int]:
        """Frames arrived and lost from the first frame reached to the last,
        readable or not: lost are the gaps in the card's frame numbers
        (unreadable frames among them), arrived those and the frames taken."""
        first, last = self._first, self._last
        if self.held:
            first = min(first, self.held[0].sequence) if first else self.held[0].sequence
            last = max(last, self.held[-1].sequence)
        arrived = last - first + 1 if last else 0
        return arrived, arrived - self.taken

    def poll(self, timeout_ms: int) -> vl.CapturedFrame | None:
        """The oldest frame not yet taken, or None when none arrives in time."""
        frame = vl.CapturedFrame()
        with stderr_lines():
            ok = self.input.next_frame(frame, max(timeout_ms, 0))
        return frame if ok else None

    def stats(self) -> vl.CaptureStats:
        return self.input.get_capture_stats()

    def stats_counts(self) -> tuple[int, int]:
        """Frames arrived and lost so far by the card's account: those taken or
        lost, not those still waiting in the queue (they arrived after the last
        one taken)."""
        stats = self.stats()
        return stats.frames_returned + stats.frames_dropped, stats.frames_dropped

    def stop(self) -> None:
        """Stops capturing: the frames not yet taken are dropped, and their
        memory freed; those held stay."""
        if self.capturing:
            self.capturing = False
            self.input.stop_capture()

    def close(self) -> None:
        self.stop()
        self.input.cleanup()


def is_virtual_card(device: int) -> bool:
    """Whether the module reaches device `device` on this process's virtual card."""
    if CARD_LAYER != "virtual card":
        return False
    try:
        import vidlane_virtual_card as vc
    except ImportError:
        return False
    vc.clear_journal()
    vl.get_device_capabilities(device)
    return "CreateDeckLinkIteratorInstance" in vc.operations_called() and 0 <= device < vc.device_count()


def feed_virtual_card(
    device: int, mode: vl.DisplayMode, signal: Signal, timecode: tuple[int, int, int, int] = (10, 0, 0, 0)
) -> None:
    """Gives the virtual card's input `device` a generated signal: the picture in
    its pixel format, its metadata and a running timecode. ToolError when the
    device is not the virtual card's, or the build has no virtual card."""
    if CARD_LAYER != "virtual card":
        raise ToolError(PLAIN_BUILD_ONLY)
    if not is_virtual_card(device):
        raise ToolError(f"device {device} is not the virtual card: a virtual-card signal is for the virtual card only")
    import vidlane_virtual_card as vc

    height = signal.rgb.shape[0]
    row_bytes = vc.card_row_bytes(int(signal.pixel_format), signal.rgb.shape[1])
    ints: dict[int, int] = {}
    floats: dict[int, float] = {}
    if signal.metadata is not None:  # SDR: as play sends it, with no HDR metadata
        ints = {
            vc.bmdDeckLinkFrameMetadataHDRElectroOpticalTransferFunc: int(signal.eotf),
            vc.bmdDeckLinkFrameMetadataColorspace: {
                vl.Gamut.Rec601: vc.bmdColorspaceRec601,
                vl.Gamut.Rec709: vc.bmdColorspaceRec709,
            }.get(signal.colorspace, vc.bmdColorspaceRec2020),
        }
        m = signal.metadata
        floats = {
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedX: m.display_primaries_red_x,
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesRedY: m.display_primaries_red_y,
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenX: m.display_primaries_green_x,
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesGreenY: m.display_primaries_green_y,
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueX: m.display_primaries_blue_x,
            vc.bmdDeckLinkFrameMetadataHDRDisplayPrimariesBlueY: m.display_primaries_blue_y,
            vc.bmdDeckLinkFrameMetadataHDRWhitePointX: m.white_point_x,
            vc.bmdDeckLinkFrameMetadataHDRWhitePointY: m.white_point_y,
            vc.bmdDeckLinkFrameMetadataHDRMaxDisplayMasteringLuminance: m.max_display_mastering_luminance,
            vc.bmdDeckLinkFrameMetadataHDRMinDisplayMasteringLuminance: m.min_display_mastering_luminance,
            vc.bmdDeckLinkFrameMetadataHDRMaximumContentLightLevel: m.max_content_light_level,
            vc.bmdDeckLinkFrameMetadataHDRMaximumFrameAverageLightLevel: m.max_frame_average_light_level,
        }
    vc.set_signal(
        device,
        vc.Signal.generated(
            int(mode),
            flags=vc.detected_flags_for(int(signal.pixel_format)),
            pattern=relayout(signal.packed, height, row_bytes).tobytes(),
            metadata=vc.FrameMetadata(ints=ints, floats=floats),
            timecode=vc.Timecode(*timecode),
        ),
    )


def mode_size(device: int, mode: vl.DisplayMode) -> tuple[int, int]:
    """The width and height of a mode on a device (as the output reports them)."""
    output = vl.DeckLinkOutput()
    with stderr_lines():
        output.initialize(device)
        settings = output.get_video_settings(mode)
        output.cleanup()
    return settings.width, settings.height
