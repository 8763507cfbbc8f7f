"""The ``vidlane`` command: devices, play, grab, check, monitor.

Exit status: 0 ok, 1 a check failed, 2 a usage or device error (one line on
the standard error stream saying what to do). Ctrl-C ends play and monitor as
their normal end, and anything else without a traceback.
"""

from __future__ import annotations

import argparse
import json
import math
import pathlib
import sys
import textwrap
import time
from collections.abc import Callable, Sequence
from typing import Any, NoReturn

import vidlane as vl
from rich.console import Console
from rich.progress import Progress
from rich.table import Table

from . import transfer as tf
from .devices import (
    PRIMARIES,
    Capture,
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
    METADATA_FIELDS,
    decode_captured,
    enum_name,
    metadata_of,
    metadata_of_custom,
    pixel_format,
    timecode_of,
)
from .images import SUFFIXES, ImageError, write_image
from .measure import light_map, measurable, measure_frame
from .patterns import PATTERN_HELP
from .report import CheckReport, SentSignal, Tolerance

EXIT_OK, EXIT_FAILED, EXIT_ERROR = 0, 1, 2

REFERENCE_NOTE = (
    "Light levels: max(R,G,B) in cd/m² per pixel (CTA-861.3); PQ per SMPTE ST 2084, HLG per BT.2100 on a "
    "1000 cd/m² display (system gamma 1.2), SDR per BT.1886 with a 100 cd/m² white. HDR reference white is "
    "203 cd/m² (BT.2408)."
)


class Parser(argparse.ArgumentParser):
    """argparse with one-line errors and exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(EXIT_ERROR, f"{self.prog}: {message} (see {self.prog} --help)\n")


EXIT_NOTE = "Exit status: 0 done{failed}, 2 a usage or device error (one line on standard error saying what to do)."


def _help(description: str, examples: str, *, light: bool = True, failed: str = "") -> dict[str, Any]:
    notes = [EXIT_NOTE.format(failed=failed)] + ([REFERENCE_NOTE] if light else [])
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
_seconds = _ranged(float, lambda value: 0 < value < math.inf, "a time in seconds above 0")
_count = _ranged(int, lambda value: value >= 1, "a count of frames is a whole number from 1")
_codes = _ranged(int, lambda value: value >= 0, "a whole number of code values from 0")
_percent = _ranged(float, lambda value: 0 <= value < math.inf, "a percentage from 0")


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
        console.print(f"shown {shown} frames")
    finally:
        player.close()
    return EXIT_OK


# --- grab ---------------------------------------------------------------------

MAX_QUEUE_DEPTH = 32  # the most frames DeckLinkInput holds for next_frame

GRAB_KINDS = {"png": ".png", "tiff": ".tiff", "exr": ".exr", "raw": ".raw"}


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


def _frame_path(pattern: str, index: int, sequence: int) -> pathlib.Path:
    try:
        return pathlib.Path(pattern.format(n=index, sequence=sequence))
    except (KeyError, IndexError, ValueError) as error:
        raise ToolError(
            f"--out {pattern!r} is not a file name pattern ({error}): use {{n}} for the count, "
            "{sequence} for the frame number"
        ) from None


def _write_frame(frame: vl.CapturedFrame, pattern: str, index: int, kind: str) -> pathlib.Path:
    path = _frame_path(pattern, index, frame.sequence)
    if kind == "raw":
        path.write_bytes(bytes(frame.data))
        path.with_suffix(".json").write_text(json.dumps(_sidecar(frame, path), indent=2) + "\n")
        return path
    bits = {"png": 8, "tiff": 16, "exr": 32}[kind]
    return write_image(path, decode_captured(frame), bits=bits)


def cmd_grab(args: argparse.Namespace, console: Console) -> int:
    first = _frame_path(args.out, 0, 0)  # a bad pattern is refused before anything is captured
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
    _feed(args)
    capture = Capture(args.device, args.pixel_format, queue_depth=max(4, min(args.count, MAX_QUEUE_DEPTH)))
    written = 0
    try:
        with Progress(console=console, transient=not console.is_terminal) as progress:
            task = progress.add_task("grabbing", total=args.count)
            for index in range(args.count):
                frame = capture.next()
                _write_frame(frame, args.out, index, kind)
                written += 1
                progress.advance(task)
        arrived, lost = capture.counts()
    except (ImageError, OSError) as error:
        text = error.strerror if isinstance(error, OSError) and error.strerror else error
        raise ToolError(f"cannot write the frame: {text}; check --out") from None
    finally:
        capture.close()
    console.print(f"frames: arrived {arrived}, written {written}, lost {lost}")
    return EXIT_OK


# --- check --------------------------------------------------------------------


def _number(value: float | None, unit: str = "") -> str:
    return "-" if value is None else f"{value:.6g}{unit}"


def _print_report(report: dict[str, Any], console: Console) -> None:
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
            f"measured over {measured['frames']} frames ({measured['reference']}): "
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
                metadata_of_custom(signal.metadata) if signal.metadata is not None else dict.fromkeys(METADATA_FIELDS),
            )
        _feed(args)
        report = CheckReport(Tolerance(args.tolerance, args.light_tolerance), sent)
        # Runs of consecutive frames, as many as the queue holds, are taken
        # first and measured after, so measuring loses none of them; frames
        # lost are the gaps in the card's frame numbers within a run.
        run = min(args.frames, MAX_QUEUE_DEPTH)
        capture = Capture(args.device, args.pixel_format, queue_depth=run)
        last = None
        taken = lost = 0
        try:
            while taken < args.frames:
                frames = [capture.next() for _ in range(min(run, args.frames - taken))]
                lost += frames[-1].sequence - frames[0].sequence + 1 - len(frames)
                for last in frames:
                    report.add(last)
                taken += len(frames)
        finally:
            capture.close()
        arrived = taken + lost
    finally:
        if player is not None:
            player.close()
    result = report.result(arrived, lost)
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
                tick = time.monotonic() + 1.0
                count = 0
                newest: vl.CapturedFrame | None = None
                while (now := time.monotonic()) < tick:
                    frame = capture.poll(int((tick - now) * 1000) + 1)
                    if frame is None:
                        continue
                    newest = frame
                    count += 1
                    meta = {"eotf": int(frame.eotf), **metadata_of(frame)}
                    if previous_metadata is not None and meta != previous_metadata:
                        changes += 1
                    previous_metadata = meta
                    if not measurable(frame.eotf) or frame.eotf == vl.Eotf.SDR:
                        light = None
                    elif capture.stats().frames_queued == 0:  # measuring never makes frames wait
                        light = measure_frame(frame)
                        measured += 1
                taken += count
                seconds += 1
                _, lost = capture.counts()
                line: dict[str, Any] = {
                    "second": seconds,
                    "signal": newest is not None,
                    "mode": enum_name(newest.mode) if newest else None,
                    "pixel_format": enum_name(newest.format) if newest else None,
                    "eotf": enum_name(newest.eotf) if newest else None,
                    "frames_per_second": count,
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
                        f"{line['mode']} {line['pixel_format']} {line['eotf']}  {count} fps  lost {line['lost']}  "
                        f"metadata changes {changes}  timecode {line['timecode'] or '-'}  "
                        f"MaxCLL {_number(line['max_cll'], ' cd/m²')}  MaxFALL {_number(line['max_fall'], ' cd/m²')}"
                    )
        except KeyboardInterrupt:
            pass
        arrived, lost = capture.counts()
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
        ),
    )
    p.add_argument("source", metavar="SOURCE", help=f"image file or pattern ({PATTERN_HELP})")
    p.add_argument("--device", type=int, default=0, metavar="N", help="device index (default 0)")
    p.add_argument("--seconds", type=_seconds, metavar="S", help="stop after this long (default: until Ctrl-C)")
    _signal_options(p)
    p.set_defaults(run=cmd_play)

    p = commands.add_parser(
        "grab",
        help="capture frames to files",
        **_help(
            "Captures COUNT consecutive frames and writes each as PNG (8-bit), TIFF (16-bit), OpenEXR (float) or "
            "raw (the card's bytes plus a JSON sidecar with mode, format, row bytes, colour space, EOTF, metadata, "
            "timecode, frame number and arrival time); the type follows --out's suffix or --as.",
            """
            vidlane grab --count 50 --out take_{n:04}.tiff
            vidlane grab --count 5 --out raw_{n}.raw --virtual-card-signal window:1000
            """,
        ),
    )
    p.add_argument("--device", type=int, default=0, metavar="N", help="device index (default 0)")
    p.add_argument("--count", type=_count, default=1, metavar="N", help="frames to capture (default 1)")
    p.add_argument(
        "--out",
        default="frame_{n:04}.png",
        metavar="PATTERN",
        help="file name pattern: {n} the count from 0, {sequence} the card's frame number (default frame_{n:04}.png)",
    )
    p.add_argument("--as", dest="kind", choices=sorted(GRAB_KINDS), help="file type (default: from --out)")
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
    p.add_argument("--frames", type=_count, default=5, metavar="N", help="frames to capture (default 5)")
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
        ),
    )
    p.add_argument("--device", type=int, default=0, metavar="N", help="device index (default 0)")
    p.add_argument("--seconds", type=_seconds, metavar="S", help="stop after this long (default: until Ctrl-C)")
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
    console = Console(stderr=bool(getattr(args, "json", False)), highlight=False, soft_wrap=True)
    run: Callable[[argparse.Namespace, Console], int] = args.run
    try:
        return run(args, console)
    except ToolError as error:
        print(f"vidlane {args.command}: {error}", file=sys.stderr)
        return EXIT_ERROR
    except KeyboardInterrupt:
        print(f"vidlane {args.command}: interrupted", file=sys.stderr)
        return EXIT_ERROR
    except BrokenPipeError:  # the reader of the output went away (| head)
        sys.stderr.close()
        return EXIT_OK


if __name__ == "__main__":
    sys.exit(main())
