"""What the subcommands share: the parser class, the help text builder, the
ranged argument types, the option groups (device, signal, virtual card)
with what their values make, and the making of an output folder.
"""

from __future__ import annotations

import argparse
import math
import pathlib
import tempfile
import textwrap
from collections.abc import Callable
from typing import Any, NoReturn, TypeAlias

import vidlane as vl

from .. import transfer as tf
from .._build import CARD_LAYER
from ..devices import (
    PLAIN_BUILD_ONLY,
    PRIMARIES,
    SignalOptions,
    ToolError,
    build_signal,
    check_device,
    feed_virtual_card,
    mode_size,
)
from ..frames import pixel_format
from ..modes import display_mode
from .status import EXIT_ERROR

# What Parser.add_subparsers gives, to which each subcommand adds itself.
Subparsers: TypeAlias = "argparse._SubParsersAction[Parser]"

# The ranges of counts and times: beyond them a value is a slip, not a wish.
MAX_FRAMES = 100_000  # about half an hour at 50 frames a second
MAX_SECONDS = 7 * 24 * 3600.0  # a week

REFERENCE_NOTE = (
    "Light levels: max(R,G,B) in cd/m² per pixel (CTA-861.3); PQ per SMPTE ST 2084, HLG per BT.2100 on a "
    "1000 cd/m² display (system gamma 1.2), SDR per BT.1886 with a 100 cd/m² white. HDR reference white is "
    "203 cd/m² (BT.2408)."
)

EXIT_NOTE = (
    "Exit status: 0 done{failed}, 2 a usage or device error or too little memory (one line on standard error "
    "saying what to do), 130 interrupted by Ctrl-C{ctrl_c}, 143 ended by SIGTERM, 141 the reader of the output "
    "gone (... | head)."
)


class Parser(argparse.ArgumentParser):
    """argparse with one-line errors and exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(EXIT_ERROR, f"{self.prog}: {message} (see {self.prog} --help)\n")


def command_help(
    description: str, examples: str, *, light: bool = True, failed: str = "", ends_on_ctrl_c: bool = False
) -> dict[str, Any]:
    """The help of a command, as keyword arguments of its parser: the
    description, its examples, the exit statuses (`failed` what 1 means for
    it) and, with `light`, the references of the light levels."""
    ctrl_c = " before it starts (then Ctrl-C is its normal end, with 0)" if ends_on_ctrl_c else ""
    notes = [EXIT_NOTE.format(failed=failed, ctrl_c=ctrl_c)] + ([REFERENCE_NOTE] if light else [])
    return {
        "description": description,
        "epilog": "examples:\n" + textwrap.indent(textwrap.dedent(examples).strip(), "  ") + "\n\n" + "\n".join(notes),
        "formatter_class": argparse.RawDescriptionHelpFormatter,
    }


def _mastering(text: str) -> tuple[float, float]:
    try:
        high, low = (float(part) for part in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"MAX,MIN in cd/m², not {text!r}") from None
    if not 0 <= low < high <= 10000:
        raise argparse.ArgumentTypeError(f"MAX,MIN in cd/m² with 0 <= MIN < MAX <= 10000, not {text!r}")
    return high, low


def ranged(convert: Callable[[str], Any], accepts: Callable[[Any], bool], what: str) -> Callable[[str], Any]:
    """An argument type: `convert` of the text, refused unless `accepts` it."""

    def parse(text: str) -> Any:
        try:
            value = convert(text)
        except ValueError:
            value = None
        if value is None or not accepts(value):
            raise argparse.ArgumentTypeError(f"{what}, not {text!r}")
        return value

    return parse


# Light levels in the range the metadata carries; NaN fails every comparison, so it is refused too.
light_level = ranged(float, lambda value: 0 <= value <= 65535, "a light level is 0 to 65535 cd/m²")
seconds = ranged(
    float, lambda value: 0 < value <= MAX_SECONDS, f"a time in seconds is above 0 and at most {MAX_SECONDS:.0f}"
)
frame_count = ranged(
    int, lambda value: 1 <= value <= MAX_FRAMES, f"a count of frames is a whole number from 1 to {MAX_FRAMES}"
)
codes = ranged(int, lambda value: value >= 0, "a whole number of code values from 0")
percent = ranged(float, lambda value: 0 <= value < math.inf, "a percentage from 0")

SECONDS_HELP = f"stop after this long, fractions too, at most {MAX_SECONDS:.0f} (default: until Ctrl-C)"


def _format(text: str) -> vl.PixelFormat:
    try:
        return pixel_format(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _mode(text: str) -> vl.DisplayMode:
    # a type of the parser: a wrong name is a usage error before anything runs
    try:
        return display_mode(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def add_device_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--device", type=int, default=0, metavar="N", help="device index (default 0)")


def add_signal_options(parser: argparse.ArgumentParser, mode_default: str = "HD1080p50") -> None:
    """The signal options: what is sent, or fed to the virtual card."""
    group = parser.add_argument_group(
        "signal (what is sent, or fed to the virtual card; an image file grabbed by vidlane brings its own "
        "transfer function and metadata, which these options override)"
    )
    group.add_argument(
        "--mode",
        type=_mode,
        default=mode_default,
        help="display mode: a DisplayMode name (HD1080p2997) or as written (1080p29.97, 2160p60, 1080i50, NTSC), "
        f"any case (default {mode_default})",
    )
    group.add_argument(
        "--format",
        dest="pixel_format",
        type=_format,
        default=vl.PixelFormat.YUV10,
        metavar="FORMAT",
        help="pixel format: v210, 2vuy, R10l, R12L or BGRA (default v210)",
    )
    group.add_argument(
        "--hdr", choices=tf.TRANSFERS, help="transfer function (default: an image file's own, otherwise pq)"
    )
    group.add_argument(
        "--max-cll",
        type=light_level,
        metavar="NITS",
        help="MaxCLL to declare, cd/m² (default: an image file's own, otherwise measured from the picture)",
    )
    group.add_argument(
        "--max-fall",
        type=light_level,
        metavar="NITS",
        help="MaxFALL to declare, cd/m² (default: an image file's own, otherwise measured)",
    )
    group.add_argument(
        "--primaries",
        choices=sorted(PRIMARIES),
        help="mastering display primaries (default: an image file's own, otherwise the colour space's)",
    )
    group.add_argument(
        "--mastering",
        type=_mastering,
        metavar="MAX,MIN",
        help="mastering display luminance, cd/m² (default: an image file's own, otherwise 1000,0.0001)",
    )


def signal_options(args: argparse.Namespace) -> SignalOptions:
    """What the signal options ask for; ToolError for values that contradict each other."""
    if args.max_cll and args.max_fall and args.max_fall > args.max_cll:
        raise ToolError(
            f"--max-fall {args.max_fall:g} is above --max-cll {args.max_cll:g}: a frame's average light cannot "
            "exceed the largest light of any pixel; give a MaxFALL at most the MaxCLL"
        )
    return SignalOptions(
        transfer=args.hdr,
        max_cll=args.max_cll,
        max_fall=args.max_fall,
        primaries=args.primaries,
        mastering=args.mastering,
    )


def _virtual_card_source(text: str) -> str:
    # a build without the virtual card refuses it before anything runs
    if CARD_LAYER != "virtual card":
        raise argparse.ArgumentTypeError(PLAIN_BUILD_ONLY)
    return text


def add_virtual_card_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--virtual-card-signal",
        metavar="SOURCE",
        type=_virtual_card_source,
        help="virtual card only: feed the card's input this pattern or image, with the signal options' metadata "
        "and a running timecode from 10:00:00:00",
    )


def feed_virtual_card_signal(args: argparse.Namespace) -> None:
    """Gives the virtual card's input the --virtual-card-signal, if there is one."""
    if args.virtual_card_signal is None:
        return
    check_device(args.device)
    width, height = mode_size(args.device, args.mode)
    signal = build_signal(args.virtual_card_signal, width, height, args.pixel_format, signal_options(args))
    feed_virtual_card(args.device, args.mode, signal)


def out_folder(folder: pathlib.Path, option: str) -> None:
    """Makes an output folder and the folders above it that are missing, and
    checks that this process can write in it; ToolError, naming `option` (as
    the user gave it), when it cannot. Commands call it before they capture."""
    try:
        folder.mkdir(parents=True, exist_ok=True)
    except FileExistsError:
        raise ToolError(f"{option}: {str(folder)!r} is not a folder; choose another") from None
    except OSError as error:
        raise ToolError(
            f"{option}: cannot make the folder {str(folder)!r} ({error.strerror}); choose another"
        ) from None
    try:
        with tempfile.NamedTemporaryFile(dir=folder, prefix=".vidlane-", suffix=".part"):
            pass
    except OSError as error:
        raise ToolError(
            f"{option}: cannot write in {str(folder)!r} ({error.strerror}); choose another folder"
        ) from None
