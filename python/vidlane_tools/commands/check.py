"""``vidlane check``: what a signal carries, measured and checked, or a round trip with --send."""

from __future__ import annotations

import argparse
import json
import logging
import pathlib
import sys
from collections.abc import Callable
from typing import Any

import numpy as np
import vidlane as vl
from rich.console import Console
from rich.table import Table

from ..cli.console import frames_text, number_text
from ..cli.options import (
    MAX_FRAMES,
    Subparsers,
    add_device_option,
    add_signal_options,
    add_virtual_card_option,
    codes,
    command_help,
    feed_virtual_card_signal,
    frame_count,
    out_folder,
    percent,
    signal_options,
)
from ..cli.status import EXIT_FAILED, EXIT_OK
from ..devices import Capture, NoSignal, Player, ToolError, build_signal, check_device
from ..frames import CODE_LIMITS, EOTF_TRANSFER, FOURCC, decode_captured, enum_name, frame_sidecar, timecode_of
from ..images import ImageError, ImageMetadata, write_image
from ..measure import light_map, measurable
from ..patterns import PATTERN_HELP
from ..report import CheckReport, SentSignal, Tolerance
from ..transfer import LUMA


def register(subparsers: Subparsers) -> argparse.ArgumentParser:
    parser: argparse.ArgumentParser = subparsers.add_parser(
        "check",
        help="measure and check a signal, or a round trip with --send",
        **command_help(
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
    add_device_option(parser)
    parser.add_argument(
        "--frames", type=frame_count, default=5, metavar="N", help=f"frames to capture, 1 to {MAX_FRAMES} (default 5)"
    )
    parser.add_argument(
        "--send", metavar="SOURCE", help=f"play this image or pattern ({PATTERN_HELP}) and check it back"
    )
    parser.add_argument(
        "--tolerance",
        type=codes,
        default=2,
        metavar="CODES",
        help="largest picture error in code values that passes (default 2)",
    )
    parser.add_argument(
        "--light-tolerance",
        type=percent,
        default=1.5,
        metavar="PERCENT",
        help="how far measured light may exceed the declared MaxCLL and MaxFALL (default 1.5%%)",
    )
    parser.add_argument("--json", action="store_true", help="print the report as JSON")
    parser.add_argument(
        "--out",
        type=pathlib.Path,
        metavar="DIR",
        help="write the last frame (16-bit PNG with its metadata) and its scopes in this folder, made if missing "
        "(before capturing): waveform, vectorscope, CIE 1931 xy chart and false-colour map, labelled",
    )
    add_virtual_card_option(parser)
    add_signal_options(parser)
    return parser


def _print_report(report: dict[str, Any], console: Console) -> None:
    if not report["frames"]["captured"]:
        for failure in report["failures"]:
            console.print(f"[red]FAILED[/red]: {failure}")
        console.print("result: [red]failed[/red]")
        return
    colorimetry = (
        f"colour space {report['colorspace'] or '-'}  EOTF {report['eotf'] or '-'}"
        if report["metadata_carried"]
        else "no HDR metadata"
    )
    console.print(f"{report['mode']}  {report['pixel_format']}  {colorimetry}  timecode {report['timecode'] or '-'}")
    items = report.get("comparison", {}).get("metadata", {})
    if report["metadata_carried"] or any(item["sent"] is not None for item in items.values()):
        table = Table("metadata item", "received", *(["sent", "match"] if "comparison" in report else []))
        for name, value in report["metadata"].items():
            row = [name, number_text(value)]
            if items:
                row += [number_text(items[name]["sent"]), "yes" if items[name]["matches"] else "NO"]
            table.add_row(*row)
        console.print(table)
    else:  # an SDR signal: nothing to tabulate
        console.print("HDR metadata: none carried" + (", none sent" if items else ""))
    measured = report["measured"]
    if measured["max_cll"] is not None:
        console.print(
            f"measured over {frames_text(measured['frames'])} ({measured['reference']}): "
            f"MaxCLL {measured['max_cll']:.1f} cd/m², MaxFALL {measured['max_fall']:.1f} cd/m²; declared "
            f"{number_text(report['metadata']['max_content_light_level'])} and "
            f"{number_text(report['metadata']['max_frame_average_light_level'])}"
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
        if c["identical"]:
            console.print("picture: identical to the one sent (largest error 0 code values)")
        elif c["max_code_error"] is not None:
            console.print(
                f"picture: largest error {c['max_code_error']} code values, PSNR {number_text(c['psnr_db'], ' dB')}"
            )
        else:
            console.print(f"picture: not compared ({c['picture']})")
    for failure in report["failures"]:
        console.print(f"[red]FAILED[/red]: {failure}")
    console.print("result: passed" if report["passed"] else "result: [red]failed[/red]")


def _write_scopes(frame: vl.CapturedFrame, out: pathlib.Path, source: str) -> list[pathlib.Path]:
    """The frame as a 16-bit PNG with its metadata, and its scopes, in `out`."""
    # matplotlib's notes (the font cache it builds on its first run) are not the command's
    logging.getLogger("matplotlib").setLevel(logging.ERROR)
    from .. import scopes

    rgb = decode_captured(frame)
    timecode = timecode_of(frame)
    description = scopes.Description(
        source=f"{source}, {FOURCC.get(frame.format, enum_name(frame.format))}"
        + (f", timecode {timecode}" if timecode else ""),
        mode=enum_name(frame.mode),
        transfer=EOTF_TRANSFER.get(frame.eotf, "sdr"),
        colorspace=enum_name(frame.colorspace) if enum_name(frame.colorspace) in LUMA else "Rec709",
        codes=CODE_LIMITS.get(frame.format),
    )
    metadata = ImageMetadata.from_sidecar(frame_sidecar(frame, "frame.png"))
    written = [write_image(out / "frame.png", rgb, bits=16, metadata=metadata)]
    pictures: list[tuple[str, Callable[[], scopes.Image]]] = [
        ("waveform", lambda: scopes.waveform(rgb, description)),
        ("vectorscope", lambda: scopes.vectorscope(rgb, description)),
        ("xy", lambda: scopes.xy_chart(rgb, description)),
    ]
    if measurable(frame.eotf):
        pictures.append(("false_colour", lambda: scopes.false_colour(light_map(frame), description)))
    for name, draw in pictures:
        written.append(write_image(out / f"{name}.png", draw() / np.float32(255)))
    return written


def run(args: argparse.Namespace, console: Console) -> int:
    check_device(args.device)
    sent = None
    player = None
    if args.send is not None and args.virtual_card_signal is not None:
        raise ToolError("--send and --virtual-card-signal both give the input a signal: use one")
    if args.out is not None:
        out_folder(args.out, f"--out {str(args.out)!r}")
    try:
        if args.send is not None:
            player = Player(args.device, args.mode, args.pixel_format)
            width, height = player.size
            signal = build_signal(args.send, width, height, args.pixel_format, signal_options(args))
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
                has_metadata=signal.metadata is not None,
            )
        feed_virtual_card_signal(args)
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
            missing = str(error) + (
                f" (after {report.captured} of {frames_text(args.frames)})" if report.captured else ""
            )
        finally:
            capture.close()
        arrived, lost = capture.counts()
        if capture.unreadable:  # lost, and the check fails: a link that breaks frames is a fault
            unreadable = (
                f"{frames_text(capture.unreadable)} arrived unreadable (their bytes could not be copied: memory "
                "short, or the card failing)"
            )
            missing = unreadable if missing is None else f"{missing}; {unreadable}"
    finally:
        if player is not None:
            player.close()
    result = report.result(arrived, lost, missing)
    if missing is not None and args.json:
        print(f"vidlane check: {missing}", file=sys.stderr)
    if args.out is not None and last is not None:
        try:
            source = f"device {args.device}" + (f", sent {args.send}" if args.send is not None else "")
            result["images"] = [str(p) for p in _write_scopes(last, args.out, source)]
        except (ImageError, OSError) as error:
            raise ToolError(f"cannot write the images: {error}; check --out") from None
    if args.json:
        print(json.dumps(result, indent=2))
    else:
        _print_report(result, console)
        for path in result.get("images", []):
            console.print(f"image: {path}")
    return EXIT_OK if result["passed"] else EXIT_FAILED
