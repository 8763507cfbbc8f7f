"""The ``vidlane`` command: devices, play, grab, check, monitor.

Exit status: 0 ok, 1 a check failed or not everything asked was done, 2 a
usage or device error (one line on the standard error stream saying what to
do), 130 Ctrl-C. Ctrl-C ends play and monitor as their normal end (0), and
anything else without a traceback.
"""

from __future__ import annotations

import argparse
import errno
import json
import math
import os
import pathlib
import re
import string
import sys
import tempfile
import textwrap
import time
from collections.abc import Callable, Sequence
from typing import Any, NoReturn

import vidlane as vl
from rich.console import Console
from rich.progress import Progress
from rich.table import Table

from . import transfer as tf
from .__main__ import EXIT_ERROR, EXIT_INTERRUPTED
from .devices import (
    PRIMARIES,
    Capture,
    NoSignal,
    Player,
    SignalOptions,
    ToolError,
    build_signal,
    check_device,
    describe_devices,
    display_mode,
    feed_virtual_card,
    mode_size,
)
from .frames import (
    FOURCC,
    decode_captured,
    enum_name,
    metadata_of,
    pixel_format,
    timecode_of,
)
from .images import SUFFIXES, ImageError, write_image
from .measure import light_map, measurable, measure_frame
from .patterns import PATTERN_HELP
from .report import CheckReport, SentSignal, Tolerance

EXIT_OK, EXIT_FAILED = 0, 1

# The ranges of counts and times: beyond them a value is a slip, not a wish.
MAX_FRAMES = 100_000  # about half an hour at 50 frames a second
MAX_SECONDS = 7 * 24 * 3600.0  # a week

REFERENCE_NOTE = (
    "Light levels: max(R,G,B) in cd/m² per pixel (CTA-861.3); PQ per SMPTE ST 2084, HLG per BT.2100 on a "
    "1000 cd/m² display (system gamma 1.2), SDR per BT.1886 with a 100 cd/m² white. HDR reference white is "
    "203 cd/m² (BT.2408)."
)


class _Console(Console):
    """rich's console, leaving a closed output pipe to the command's caller
    (rich's own way exits with status 1)."""

    def on_broken_pipe(self) -> None:
        self.quiet = True
        raise BrokenPipeError(errno.EPIPE, os.strerror(errno.EPIPE))


class Parser(argparse.ArgumentParser):
    """argparse with one-line errors and exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(EXIT_ERROR, f"{self.prog}: {message} (see {self.prog} --help)\n")


EXIT_NOTE = (
    "Exit status: 0 done{failed}, 2 a usage or device error (one line on standard error saying what to do), "
    "130 interrupted by Ctrl-C{ctrl_c}, 141 the reader of the output gone (... | head)."
)


def _help(
    description: str, examples: str, *, light: bool = True, failed: str = "", ends_on_ctrl_c: bool = False
) -> dict[str, Any]:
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


def _ranged(convert: Callable[[str], Any], accepts: Callable[[Any], bool], what: str) -> Callable[[str], Any]:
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
_light_level = _ranged(float, lambda value: 0 <= value <= 65535, "a light level is 0 to 65535 cd/m²")
_seconds = _ranged(
    float, lambda value: 0 < value <= MAX_SECONDS, f"a time in seconds is above 0 and at most {MAX_SECONDS:.0f}"
)
_count = _ranged(
    int, lambda value: 1 <= value <= MAX_FRAMES, f"a count of frames is a whole number from 1 to {MAX_FRAMES}"
)
_codes = _ranged(int, lambda value: value >= 0, "a whole number of code values from 0")
_percent = _ranged(float, lambda value: 0 <= value < math.inf, "a percentage from 0")


SECONDS_HELP = f"stop after this long, fractions too, at most {MAX_SECONDS:.0f} (default: until Ctrl-C)"


def _format(text: str) -> vl.PixelFormat:
    try:
        return pixel_format(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _signal_options(parser: argparse.ArgumentParser, mode_default: str = "HD1080p50") -> None:
    group = parser.add_argument_group("signal (what is sent, or fed to the virtual card)")
    group.add_argument(
        "--mode", default=mode_default, help=f"display mode by DisplayMode name (default {mode_default})"
    )
    group.add_argument(
        "--format",
        dest="pixel_format",
        type=_format,
        default=vl.PixelFormat.YUV10,
        metavar="FORMAT",
        help="pixel format: v210, 2vuy, R10l, R12L or BGRA (default v210)",
    )
    group.add_argument("--hdr", choices=tf.TRANSFERS, default="pq", help="transfer function (default pq)")
    group.add_argument(
        "--max-cll",
        type=_light_level,
        metavar="NITS",
        help="MaxCLL to declare, cd/m² (default: measured from the picture)",
    )
    group.add_argument(
        "--max-fall", type=_light_level, metavar="NITS", help="MaxFALL to declare, cd/m² (default: measured)"
    )
    group.add_argument(
        "--primaries", choices=sorted(PRIMARIES), help="mastering display primaries (default: the colour space's)"
    )
    group.add_argument(
        "--mastering",
        type=_mastering,
        default=(1000.0, 0.0001),
        metavar="MAX,MIN",
        help="mastering display luminance, cd/m² (default 1000,0.0001)",
    )


def _options(args: argparse.Namespace) -> SignalOptions:
    if args.max_cll and args.max_fall and args.max_fall > args.max_cll:
        raise ToolError(
            f"--max-fall {args.max_fall:g} is above --max-cll {args.max_cll:g}: a frame's average light cannot "
            "exceed the largest light of any pixel; give a MaxFALL at most the MaxCLL"
        )
    return SignalOptions(
        transfer=args.hdr,
        max_cll=args.max_cll,
        max_fall=args.max_fall,
        primaries=args.primaries or ("rec709" if args.hdr == "sdr" else "rec2020"),
        mastering=args.mastering,
    )


def _virtual_card_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--virtual-card-signal",
        metavar="SOURCE",
        help="virtual card only: feed the card's input this pattern or image, with the signal options' metadata "
        "and a running timecode from 10:00:00:00",
    )


def _feed(args: argparse.Namespace) -> None:
    if args.virtual_card_signal is None:
        return
    check_device(args.device)
    mode = display_mode(args.mode)
    width, height = mode_size(args.device, mode)
    signal = build_signal(args.virtual_card_signal, width, height, args.pixel_format, _options(args))
    feed_virtual_card(args.device, mode, signal)


# --- devices ------------------------------------------------------------------


def cmd_devices(args: argparse.Namespace, console: Console) -> int:
    devices = describe_devices(args.modes)
    if args.json:
        print(json.dumps(devices, indent=2))
        return EXIT_OK
    if not devices:
        raise ToolError("no DeckLink device found: connect a card and install its driver")
    table = Table("index", "name", "input", "output", "input connections")
    for d in devices:
        table.add_row(
            str(d["index"]),
            d["name"],
            "yes" if d["input"] else "no",
            "yes" if d["output"] else "no",
            ", ".join(d["input_connections"]) or "-",
        )
    console.print(table)
    for d in devices if args.modes else []:
        modes = Table("mode", "size", "frame rate", title=f"device {d['index']}: {d['name']}")
        for m in d["modes"]:
            modes.add_row(m["name"], f"{m['width']}x{m['height']}", m["frame_rate"])
        console.print(modes)
    return EXIT_OK


# --- play ---------------------------------------------------------------------


def _frames(count: int) -> str:
    return f"{count} frame" if count == 1 else f"{count} frames"


def cmd_play(args: argparse.Namespace, console: Console) -> int:
    player = Player(args.device, display_mode(args.mode), args.pixel_format)
    try:
        width, height = player.size
        signal = build_signal(args.source, width, height, args.pixel_format, _options(args))
        player.load(signal)
        meta = signal.metadata
        console.print(
            f"playing {args.source} on device {args.device}: {args.mode} {width}x{height} "
            f"{FOURCC[args.pixel_format]}, {args.hdr.upper()}"
            + (
                f", MaxCLL {meta.max_content_light_level:g}, MaxFALL {meta.max_frame_average_light_level:g}"
                if meta
                else ""
            )
            + (f" for {args.seconds:g} s" if args.seconds is not None else "; Ctrl-C ends")
        )
        start = time.monotonic()
        end = None if args.seconds is None else start + args.seconds
        # One frame a frame period: a card shows each frame for its period,
        # but an output that takes frames faster (the virtual card unpaced)
        # would otherwise be sent hundreds a second.
        period = 1.0 / player.settings.framerate if player.settings.framerate > 0 else 0.0
        shown = 0
        try:
            while end is None or time.monotonic() < end:
                player.show()
                shown += 1
                ahead = start + shown * period - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead if end is None else min(ahead, max(end - time.monotonic(), 0.0)))
        except KeyboardInterrupt:
            pass
        console.print(f"shown {_frames(shown)}")
    finally:
        player.close()
    return EXIT_OK


# --- grab ---------------------------------------------------------------------

GRAB_KINDS = {"png": ".png", "tiff": ".tiff", "exr": ".exr", "raw": ".raw"}
OUT_FIELDS = ("n", "sequence")  # the fields of grab's --out pattern


def _sidecar(frame: vl.CapturedFrame, path: pathlib.Path) -> dict[str, Any]:
    return {
        "file": path.name,
        "mode": enum_name(frame.mode),
        "pixel_format": enum_name(frame.format),
        "fourcc": int(frame.format).to_bytes(4, "big").decode("latin-1"),
        "width": frame.width,
        "height": frame.height,
        "row_bytes": frame.row_bytes,
        "colorspace": enum_name(frame.colorspace),
        "eotf": enum_name(frame.eotf),
        "has_metadata": frame.has_metadata,
        "metadata": metadata_of(frame),
        "timecode": timecode_of(frame),
        "timecode_drop_frame": bool(frame.has_timecode and frame.timecode_is_drop_frame),
        "frame_number": frame.sequence,
        "arrival_ns": frame.arrival_ns,
    }


def _out_fields(pattern: str) -> set[str]:
    """The fields a --out pattern uses; ToolError for anything but {n} and
    {sequence} with an integer format (no attributes, indexes or conversions:
    the pattern is only ever a file name)."""
    fix = "use {n} for the count and {sequence} for the frame number, with an integer format like {n:04}"
    try:
        parsed = list(string.Formatter().parse(pattern))
    except ValueError as error:
        raise ToolError(f"--out {pattern!r} is not a file name pattern ({error}): {fix}") from None
    used = set()
    for _, field, format_spec, conversion in parsed:
        if field is None or format_spec is None:  # literal text only
            continue
        if field not in OUT_FIELDS or conversion is not None or "{" in format_spec:
            raise ToolError(f"--out {pattern!r} is not a file name pattern (field {{{field}}}): {fix}")
        # a width of at most two digits, zero-filled or not: file names stay short
        if not re.fullmatch(r"0?[0-9]{0,2}d?", format_spec):
            raise ToolError(f"--out {pattern!r} is not a file name pattern (format {format_spec!r}): {fix}")
        used.add(field)
    return used


def _frame_path(pattern: str, index: int, sequence: int) -> pathlib.Path:
    """A --out pattern's file name; the pattern is one _out_fields accepts."""
    return pathlib.Path(pattern.format(n=index, sequence=sequence))


def _files_of(path: pathlib.Path, kind: str) -> list[pathlib.Path]:
    return [path, path.with_suffix(".json")] if kind == "raw" else [path]


def _exists(path: pathlib.Path) -> ToolError:
    return ToolError(f"{path} exists: give --force to overwrite it, or another --out")


def _refusal(path: pathlib.Path, force: bool) -> ToolError | None:
    """Why `path` cannot be written: a name taken by something other than a
    file (a device, a folder, a pipe: replacing it would be harm, not a grab),
    or, without `force`, by anything (a dangling link too)."""
    if path.exists() and not path.is_file():  # through links
        return ToolError(f"{path} exists and is not a file (a device, folder or pipe): give --out a name for files")
    if not force and (path.exists() or path.is_symlink()):
        return _exists(path)
    return None


def _refuse_taken(paths: Sequence[pathlib.Path], force: bool) -> None:
    for path in paths:
        if (refusal := _refusal(path, force)) is not None:
            raise refusal


def _publish(path: pathlib.Path, write: Callable[[pathlib.Path], object], force: bool) -> None:
    """Writes `path` by writing a hidden file beside it and then giving that
    its name: a write cut short (Ctrl-C, a full disk) leaves no partial file
    under the name, and without `force` no file is replaced, not even one that
    another process made meanwhile (the name is linked, which fails if taken).
    With `force` a link is written through: the file it points to is replaced,
    the link stays."""
    _refuse_taken([path], force)
    if force:
        path = pathlib.Path(os.path.realpath(path))
    part = path.with_name(f".{path.stem}.{os.getpid()}.part{path.suffix}")
    try:
        write(part)
        if force:
            os.replace(part, path)
            return
        try:
            os.link(part, path)
        except FileExistsError:
            raise _exists(path) from None
        except OSError:  # a file system without hard links
            if path.exists():
                raise _exists(path) from None
            os.replace(part, path)
    finally:
        part.unlink(missing_ok=True)


def _write_frame(frame: vl.CapturedFrame, pattern: str, index: int, kind: str, force: bool) -> pathlib.Path:
    path = _frame_path(pattern, index, frame.sequence)
    if kind == "raw":
        sidecar = json.dumps(_sidecar(frame, path), indent=2) + "\n"
        _publish(path, lambda part: part.write_bytes(frame.data), force)
        _publish(path.with_suffix(".json"), lambda part: part.write_text(sidecar), force)
        return path
    bits = {"png": 8, "tiff": 16, "exr": 32}[kind]
    rgb = decode_captured(frame)
    _publish(path, lambda part: write_image(part, rgb, bits=bits), force)
    return path


def cmd_grab(args: argparse.Namespace, console: Console) -> int:
    fields = _out_fields(args.out)  # a bad pattern is refused before anything is captured
    first = _frame_path(args.out, 0, 0)
    if args.count > 1 and first == _frame_path(args.out, 1, 1):
        raise ToolError(
            f"--out {args.out!r} names one file for {args.count} frames: put {{n}} in it (take_{{n:04}}.tiff)"
        )
    suffix = first.suffix.lower()
    kind = args.kind or ("raw" if suffix == ".raw" else SUFFIXES.get(suffix))
    if kind is None:
        raise ToolError(f"--out {args.out!r} has no known file type: end it in .png, .tiff, .exr or .raw, or give --as")
    if kind == "raw" and suffix == ".json" or kind != "raw" and SUFFIXES.get(suffix) != kind:
        raise ToolError(f"--out {args.out!r} does not suit --as {kind}: end it in {GRAB_KINDS[kind]}")
    if not first.parent.is_dir():
        raise ToolError(f"--out {args.out!r}: there is no folder {str(first.parent)!r}; make it first")
    try:  # a folder this process cannot write in is found before capturing
        with tempfile.NamedTemporaryFile(dir=first.parent, prefix=".vidlane-", suffix=".part"):
            pass
    except OSError as error:
        raise ToolError(
            f"--out {args.out!r}: cannot write in {str(first.parent)!r} ({error.strerror}); choose another folder"
        ) from None
    if "sequence" not in fields:  # names with frame numbers are checked as they are written
        names = [file for n in range(args.count) for file in _files_of(_frame_path(args.out, n, 0), kind)]
        _refuse_taken(names, args.force)
    _feed(args)
    # The frames are taken off the queue as they arrive and written after, so
    # writing slower than the frame rate loses none while they fit in memory.
    capture = Capture(args.device, args.pixel_format)
    written = 0
    failure = None
    try:
        with Progress(console=console, disable=not console.is_terminal) as progress:
            taking = progress.add_task("capturing", total=args.count)
            writing = progress.add_task("writing", total=args.count)
            try:
                for batch in capture.batches(args.count, on_frame=lambda: progress.advance(taking)):
                    for frame in batch:
                        try:
                            _write_frame(frame, args.out, written, kind, args.force)
                        except (ImageError, OSError) as error:
                            text = error.strerror if isinstance(error, OSError) and error.strerror else error
                            raise ToolError(f"cannot write frame {written}: {text}; check --out") from None
                        written += 1
                        progress.advance(writing)
            except NoSignal as error:
                failure = f"{error} (after {written} of {_frames(args.count)})"
    except KeyboardInterrupt:
        arrived, lost = capture.counts()
        print(f"vidlane grab: frames: arrived {arrived}, written {written}, lost {lost}", file=sys.stderr)
        raise
    finally:
        capture.close()
    arrived, lost = capture.counts()
    console.print(f"frames: arrived {arrived}, written {written}, lost {lost}")
    if failure is not None and not written:
        raise ToolError(failure)
    if lost and failure is None:
        failure = (
            f"{lost} of {arrived} frames lost: writing fell behind once the frames held filled half the free "
            "memory; grab fewer frames (--count) or write raw files"
        )
    if failure is not None:
        print(f"vidlane grab: {failure}", file=sys.stderr)
        return EXIT_FAILED
    return EXIT_OK


# --- check --------------------------------------------------------------------


def _number(value: float | None, unit: str = "") -> str:
    return "-" if value is None else f"{value:.6g}{unit}"


def _print_report(report: dict[str, Any], console: Console) -> None:
    if not report["frames"]["captured"]:
        for failure in report["failures"]:
            console.print(f"[red]FAILED[/red]: {failure}")
        console.print("result: [red]failed[/red]")
        return
    console.print(
        f"{report['mode']}  {report['pixel_format']}  colour space {report['colorspace']}  EOTF {report['eotf']}  "
        f"timecode {report['timecode'] or '-'}"
    )
    table = Table("metadata item", "received", *(["sent", "match"] if "comparison" in report else []))
    items = report.get("comparison", {}).get("metadata", {})
    for name, value in report["metadata"].items():
        row = [name, _number(value)]
        if items:
            row += [_number(items[name]["sent"]), "yes" if items[name]["matches"] else "NO"]
        table.add_row(*row)
    console.print(table)
    measured = report["measured"]
    if measured["max_cll"] is not None:
        console.print(
            f"measured over {_frames(measured['frames'])} ({measured['reference']}): "
            f"MaxCLL {measured['max_cll']:.1f} cd/m², MaxFALL {measured['max_fall']:.1f} cd/m²; declared "
            f"{_number(report['metadata']['max_content_light_level'])} and "
            f"{_number(report['metadata']['max_frame_average_light_level'])}"
        )
    else:
        console.print("measured light levels: none (an SDR signal carries no content light levels)")
    e = report["excursions"]
    console.print(
        f"samples below black {e['below_black']:.4%}, above white {e['above_white']:.4%}, "
        f"in SDI's reserved codes {e['reserved']:.4%}"
    )
    if report["gamut"]:
        console.print(
            f"pixels outside Rec.709 {report['gamut']['outside_rec709']:.2%}, "
            f"outside P3 {report['gamut']['outside_p3']:.2%}"
        )
    f = report["frames"]
    console.print(f"frames: arrived {f['arrived']}, captured {f['captured']}, lost {f['lost']}")
    if "comparison" in report:
        c = report["comparison"]
        psnr = "identical" if c["max_code_error"] == 0 else _number(c["psnr_db"], " dB")
        console.print(f"picture: largest error {_number(c['max_code_error'])} code values, PSNR {psnr}")
    for failure in report["failures"]:
        console.print(f"[red]FAILED[/red]: {failure}")
    console.print("result: passed" if report["passed"] else "result: [red]failed[/red]")


def _write_scopes(frame: vl.CapturedFrame, out: pathlib.Path) -> list[pathlib.Path]:
    from . import scopes

    out.mkdir(parents=True, exist_ok=True)
    rgb = decode_captured(frame)
    colorspace = enum_name(frame.colorspace)
    written = [
        write_image(out / "frame.png", rgb),
        write_image(out / "waveform.png", scopes.waveform(rgb, colorspace) / 255),
    ]
    written.append(write_image(out / "vectorscope.png", scopes.vectorscope(rgb, colorspace) / 255))
    transfer = {vl.Eotf.PQ: "pq", vl.Eotf.HLG: "hlg"}.get(frame.eotf, "sdr")
    written.append(write_image(out / "xy.png", scopes.xy_plot(rgb, transfer, colorspace) / 255))  # type: ignore[arg-type]
    if measurable(frame.eotf):
        written.append(write_image(out / "false_colour.png", scopes.false_colour(light_map(frame)) / 255))
    return written


def cmd_check(args: argparse.Namespace, console: Console) -> int:
    check_device(args.device)
    sent = None
    player = None
    if args.send is not None and args.virtual_card_signal is not None:
        raise ToolError("--send and --virtual-card-signal both give the input a signal: use one")
    try:
        if args.send is not None:
            player = Player(args.device, display_mode(args.mode), args.pixel_format)
            width, height = player.size
            signal = build_signal(args.send, width, height, args.pixel_format, _options(args))
            player.load(signal)
            player.show()
            sent = SentSignal(
                signal.packed,
                width,
                height,
                signal.packed.size // height,
                signal.pixel_format,
                signal.colorspace,
                signal.eotf,
                signal.metadata_items(),
            )
        _feed(args)
        report = CheckReport(Tolerance(args.tolerance, args.light_tolerance), sent)
        # The frames are taken off the queue as they arrive and measured after
        # (in batches as large as memory allows), so measuring loses none;
        # frames lost are the gaps in the card's frame numbers.
        capture = Capture(args.device, args.pixel_format)
        last = None
        missing = None
        try:
            for batch in capture.batches(args.frames):
                for last in batch:
                    report.add(last)
        except NoSignal as error:  # no signal, or it ended: the check fails
            missing = str(error) + (f" (after {report.captured} of {_frames(args.frames)})" if report.captured else "")
        finally:
            capture.close()
        arrived, lost = capture.counts()
    finally:
        if player is not None:
            player.close()
    result = report.result(arrived, lost, missing)
    if missing is not None and args.json:
        print(f"vidlane check: {missing}", file=sys.stderr)
    if args.out is not None and last is not None:
        try:
            result["images"] = [str(p) for p in _write_scopes(last, args.out)]
        except (ImageError, OSError) as error:
            raise ToolError(f"cannot write the images: {error}; check --out") from None
    if args.json:
        print(json.dumps(result, indent=2))
    else:
        _print_report(result, console)
        for path in result.get("images", []):
            console.print(f"image: {path}")
    return EXIT_OK if result["passed"] else EXIT_FAILED


# --- monitor ------------------------------------------------------------------


def cmd_monitor(args: argparse.Namespace, console: Console) -> int:
    _feed(args)
    capture = Capture(args.device, args.pixel_format, queue_depth=16)
    start = time.monotonic()
    end = None if args.seconds is None else start + args.seconds
    seconds = taken = measured = changes = 0
    previous_metadata: dict[str, Any] | None = None
    light = None
    lost_before = 0
    try:
        try:
            while end is None or time.monotonic() < end:
                begun = time.monotonic()
                tick = begun + 1.0 if end is None else min(begun + 1.0, end)
                count = 0
                newest: vl.CapturedFrame | None = None
                while (now := time.monotonic()) < tick:
                    frame = capture.poll(int((tick - now) * 1000) + 1)
                    if frame is None:
                        continue
                    newest = frame
                    count += 1
                    taken += 1
                    meta = {"eotf": int(frame.eotf), **metadata_of(frame)}
                    if previous_metadata is not None and meta != previous_metadata:
                        changes += 1
                    previous_metadata = meta
                    if not measurable(frame.eotf) or frame.eotf == vl.Eotf.SDR:
                        light = None
                    elif capture.stats().frames_queued == 0:  # measuring never makes frames wait
                        light = measure_frame(frame)
                        measured += 1
                seconds += 1
                _, lost = capture.stats_counts()
                line: dict[str, Any] = {
                    "second": seconds,
                    "signal": newest is not None,
                    "mode": enum_name(newest.mode) if newest else None,
                    "pixel_format": enum_name(newest.format) if newest else None,
                    "eotf": enum_name(newest.eotf) if newest else None,
                    "frames_per_second": round(count / (tick - begun)),  # the last may be part of a second
                    "lost": lost - lost_before,
                    "metadata_changes": changes,
                    "timecode": timecode_of(newest) if newest else None,
                    "max_cll": light.max if light and newest else None,
                    "max_fall": light.mean if light and newest else None,
                }
                lost_before = lost
                if args.json:
                    print(json.dumps(line), flush=True)
                elif newest is None:
                    console.print(f"no signal  lost {line['lost']}  metadata changes {changes}")
                else:
                    console.print(
                        f"{line['mode']} {line['pixel_format']} {line['eotf']}  {line['frames_per_second']} fps  "
                        f"lost {line['lost']}  "
                        f"metadata changes {changes}  timecode {line['timecode'] or '-'}  "
                        f"MaxCLL {_number(line['max_cll'], ' cd/m²')}  MaxFALL {_number(line['max_fall'], ' cd/m²')}"
                    )
        except KeyboardInterrupt:
            pass
        arrived, lost = capture.stats_counts()
    finally:
        capture.close()
    summary = {
        "seconds": round(time.monotonic() - start, 3),
        "frames_arrived": arrived,
        "frames_taken": taken,
        "frames_measured": measured,
        "frames_lost": lost,
        "metadata_changes": changes,
    }
    if args.json:
        print(json.dumps({"summary": summary}))
    else:
        console.print(
            f"summary: {summary['seconds']:g} s, arrived {arrived}, taken {taken}, light measured in {measured}, "
            f"lost {lost}, "
            f"metadata changes {changes}"
        )
    return EXIT_OK


# --- the command ----------------------------------------------------------------


def build_parser() -> argparse.ArgumentParser:
    parser = Parser(
        prog="vidlane",
        **_help(
            "DeckLink video test and measurement: list devices, play patterns and images with HDR metadata, "
            "grab frames, check what a signal carries (measured HDR light levels, ranges, gamut, round trips), "
            "monitor an input.",
            """
            vidlane devices --modes
            vidlane play window:1000 --hdr pq --seconds 10
            vidlane check --send bars --hdr pq --json
            vidlane grab --count 10 --out frame_{n:04}.tiff --virtual-card-signal ramp
            vidlane monitor --virtual-card-signal window:400
            """,
            failed=" (for check: everything within tolerance), 1 a check failed",
        ),
    )
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=Parser)

    p = commands.add_parser(
        "devices",
        help="list the devices",
        **_help(
            "Every device: index, name, input and output support, input connections.",
            """
            vidlane devices
            vidlane devices --modes --json
            """,
            light=False,
        ),
    )
    p.add_argument("--modes", action="store_true", help="also each device's display modes (size, exact frame rate)")
    p.add_argument("--json", action="store_true", help="print JSON")
    p.set_defaults(run=cmd_devices)

    p = commands.add_parser(
        "play",
        help="show a pattern or image on an output",
        **_help(
            f"Shows SOURCE on a device's output until Ctrl-C or --seconds. SOURCE is an image file (PNG 8/16-bit, "
            f"TIFF 8/16-bit/float, OpenEXR half/float; signal values, fitted to the mode's size) or a pattern: "
            f"{PATTERN_HELP}.",
            """
            vidlane play window:1000:10 --hdr pq --mode Mode4K2160p50
            vidlane play bars --hdr hlg --seconds 5
            vidlane play graded.exr --hdr pq --max-cll 4000 --primaries p3d65 --mastering 4000,0.005
            """,
            ends_on_ctrl_c=True,
        ),
    )
    p.add_argument("source", metavar="SOURCE", help=f"image file or pattern ({PATTERN_HELP})")
    p.add_argument("--device", type=int, default=0, metavar="N", help="device index (default 0)")
    p.add_argument("--seconds", type=_seconds, metavar="S", help=SECONDS_HELP)
    _signal_options(p)
    p.set_defaults(run=cmd_play)

    p = commands.add_parser(
        "grab",
        help="capture frames to files",
        **_help(
            "Captures COUNT consecutive frames and writes each as PNG (8-bit), TIFF (16-bit), OpenEXR (float) or "
            "raw (the card's bytes plus a JSON sidecar with mode, format, row bytes, colour space, EOTF, metadata, "
            "timecode, frame number and arrival time); the type follows --out's suffix or --as. The frames are "
            "held in memory as they arrive and written after (while they fit in half the free memory), so slow "
            "writing loses none; frames lost still are counted, and make the exit status 1. Files that exist are "
            "refused unless --force.",
            """
            vidlane grab --count 50 --out take_{n:04}.tiff --force
            vidlane grab --count 5 --out raw_{n}.raw --virtual-card-signal window:1000
            """,
            failed=", 1 frames lost or not all written",
        ),
    )
    p.add_argument("--device", type=int, default=0, metavar="N", help="device index (default 0)")
    p.add_argument(
        "--count", type=_count, default=1, metavar="N", help=f"frames to capture, 1 to {MAX_FRAMES} (default 1)"
    )
    p.add_argument(
        "--out",
        default="frame_{n:04}.png",
        metavar="PATTERN",
        help="file name pattern: {n} the count from 0, {sequence} the card's frame number (default frame_{n:04}.png)",
    )
    p.add_argument("--as", dest="kind", choices=sorted(GRAB_KINDS), help="file type (default: from --out)")
    p.add_argument(
        "--force",
        action="store_true",
        help="overwrite files that exist (default: refuse them, before capturing unless --out holds {sequence})",
    )
    _virtual_card_option(p)
    _signal_options(p)
    p.set_defaults(run=cmd_grab)

    p = commands.add_parser(
        "check",
        help="measure and check a signal, or a round trip with --send",
        **_help(
            "Captures FRAMES frames and reports mode, format, colour space, EOTF, every HDR metadata item, "
            "timecode, measured MaxCLL and MaxFALL beside the declared ones, code-range excursions and, for "
            "Rec.2020, pixels outside Rec.709 and P3. With --send it plays SOURCE, captures it back (the loopback on "
            "the virtual card, the device under test on real equipment) and compares metadata and picture.",
            """
            vidlane check --send window:1000 --hdr pq --json
            vidlane check --frames 10 --out scopes/
            vidlane check --virtual-card-signal bars --hdr hlg
            """,
            failed=" and everything within tolerance, 1 a check failed",
        ),
    )
    p.add_argument("--device", type=int, default=0, metavar="N", help="device index (default 0)")
    p.add_argument(
        "--frames", type=_count, default=5, metavar="N", help=f"frames to capture, 1 to {MAX_FRAMES} (default 5)"
    )
    p.add_argument("--send", metavar="SOURCE", help=f"play this image or pattern ({PATTERN_HELP}) and check it back")
    p.add_argument(
        "--tolerance",
        type=_codes,
        default=2,
        metavar="CODES",
        help="largest picture error in code values that passes (default 2)",
    )
    p.add_argument(
        "--light-tolerance",
        type=_percent,
        default=1.5,
        metavar="PERCENT",
        help="how far measured light may exceed the declared MaxCLL and MaxFALL (default 1.5%%)",
    )
    p.add_argument("--json", action="store_true", help="print the report as JSON")
    p.add_argument(
        "--out",
        type=pathlib.Path,
        metavar="DIR",
        help="write the frame, waveform, vectorscope, xy plot and false-colour map here",
    )
    _virtual_card_option(p)
    _signal_options(p)
    p.set_defaults(run=cmd_check)

    p = commands.add_parser(
        "monitor",
        help="watch an input, a line a second",
        **_help(
            "One line a second: mode and format, frames a second, frames lost, metadata changes, timecode, "
            "MaxCLL and MaxFALL of the newest frame measured (every frame when the measurement keeps up; else the "
            "newest when no other waits). Ctrl-C (or --seconds) ends it with a summary.",
            """
            vidlane monitor
            vidlane monitor --seconds 10 --json --virtual-card-signal window:400 --mode Mode4K2160p60
            """,
            ends_on_ctrl_c=True,
        ),
    )
    p.add_argument("--device", type=int, default=0, metavar="N", help="device index (default 0)")
    p.add_argument("--seconds", type=_seconds, metavar="S", help=SECONDS_HELP)
    p.add_argument("--json", action="store_true", help="print each line and the summary as JSON")
    _virtual_card_option(p)
    _signal_options(p)
    p.set_defaults(run=cmd_monitor)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command; returns its exit status."""
    parser = build_parser()
    args = parser.parse_args(argv)
    # soft_wrap: lines stay whole when the output goes to a file or a pipe
    console = _Console(stderr=bool(getattr(args, "json", False)), highlight=False, soft_wrap=True)
    run: Callable[[argparse.Namespace, Console], int] = args.run
    try:
        return run(args, console)
    except ToolError as error:
        print(f"vidlane {args.command}: {error}", file=sys.stderr)
        return EXIT_ERROR
    except KeyboardInterrupt:
        print(f"vidlane {args.command}: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    except BrokenPipeError:  # the reader of the output gone: the console command's to handle
        raise
    except OSError as error:  # a file that cannot be read or written, wherever it is met
        where = f": {error.filename}" if error.filename else ""
        print(f"vidlane {args.command}: {error.strerror or error}{where}", file=sys.stderr)
        return EXIT_ERROR


if __name__ == "__main__":
    sys.exit(main())
