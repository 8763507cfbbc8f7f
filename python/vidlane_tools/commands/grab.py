"""``vidlane grab``: consecutive frames of an input, each written to a file."""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import re
import string
import sys
from collections.abc import Callable, Sequence

import vidlane as vl
from rich.console import Console
from rich.progress import Progress

from ..cli.console import frames_text
from ..cli.options import (
    MAX_FRAMES,
    Subparsers,
    add_device_option,
    add_signal_options,
    add_virtual_card_option,
    command_help,
    feed_virtual_card_signal,
    frame_count,
    out_folder,
)
from ..cli.status import EXIT_FAILED, EXIT_OK
from ..devices import Capture, NoSignal, ToolError
from ..frames import decode_captured, frame_sidecar
from ..images import SUFFIXES, ImageError, ImageMetadata, write_image

KINDS = {"png": ".png", "tiff": ".tiff", "exr": ".exr", "raw": ".raw"}
# Bits a sample of each image type, the default first.
BITS = {"png": (16, 8), "tiff": (16, 8, 32), "exr": (32, 16)}
OUT_FIELDS = ("n", "sequence")  # the fields of the --out pattern


def register(subparsers: Subparsers) -> argparse.ArgumentParser:
    parser: argparse.ArgumentParser = subparsers.add_parser(
        "grab",
        help="capture frames to files",
        **command_help(
            "Captures COUNT consecutive frames and writes each as PNG (16-bit), TIFF (16-bit), OpenEXR (float) or "
            "raw (the card's bytes plus a JSON sidecar with mode, format, row bytes, colour space, EOTF, metadata, "
            "timecode, frame number and arrival time); the type follows --out's suffix or --as. The images carry "
            "what the frame does: PNG its cICP, mDCv and cLLi chunks, TIFF the sidecar's JSON as its description, "
            "OpenEXR its chromaticities, timecode and the JSON; play and check --send of them restore "
            "transfer function and metadata. The frames are "
            "held in memory as they arrive and written after (while they fit in half the free memory), so slow "
            "writing loses none; frames lost still are counted, and make the exit status 1. Files that exist are "
            "refused unless --force. The folder of --out is made if missing, before capturing.",
            """
            vidlane grab --count 50 --out take_{n:04}.tiff --force
            vidlane grab --count 5 --out raw_{n}.raw --virtual-card-signal window:1000
            vidlane grab --out shot.exr --linear --virtual-card-signal bars --hdr hlg
            """,
            failed=", 1 frames lost or not all written",
        ),
    )
    add_device_option(parser)
    parser.add_argument(
        "--count", type=frame_count, default=1, metavar="N", help=f"frames to capture, 1 to {MAX_FRAMES} (default 1)"
    )
    parser.add_argument(
        "--out",
        default="frame_{n:04}.png",
        metavar="PATTERN",
        help="file name pattern: {n} the count from 0, {sequence} the card's frame number; its folder is made if "
        "missing (default frame_{n:04}.png)",
    )
    parser.add_argument("--as", dest="kind", choices=sorted(KINDS), help="file type (default: from --out)")
    parser.add_argument(
        "--bits",
        type=int,
        metavar="N",
        help="bits a sample: PNG 16 or 8, TIFF 16, 8 or 32 (float), OpenEXR 32 (float) or 16 (half); the first is "
        "the default",
    )
    parser.add_argument(
        "--linear",
        action="store_true",
        help="OpenEXR: each component's display light in cd/m² on the transfer function's reference display "
        "(PQ, HLG; SDR by BT.1886) instead of signal values",
    )
    parser.add_argument(
        "--force",
        action="store_true",
        help="overwrite files that exist (default: refuse them, before capturing unless --out holds {sequence})",
    )
    add_virtual_card_option(parser)
    add_signal_options(parser)
    return parser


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


def _write_frame(
    frame: vl.CapturedFrame, pattern: str, index: int, kind: str, force: bool, bits: int = 0, linear: bool = False
) -> pathlib.Path:
    """Writes a frame to its file (and a raw one's sidecar); `bits` 0 for the type's default."""
    path = _frame_path(pattern, index, frame.sequence)
    sidecar = frame_sidecar(frame, path.name)
    if kind == "raw":
        text = json.dumps(sidecar, indent=2) + "\n"
        _publish(path, lambda part: part.write_bytes(frame.data), force)
        _publish(path.with_suffix(".json"), lambda part: part.write_text(text), force)
        return path
    rgb = decode_captured(frame)
    metadata = ImageMetadata.from_sidecar(sidecar)
    depth = bits or BITS[kind][0]
    _publish(path, lambda part: write_image(part, rgb, bits=depth, metadata=metadata, linear=linear), force)
    return path


def run(args: argparse.Namespace, console: Console) -> int:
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
        raise ToolError(f"--out {args.out!r} does not suit --as {kind}: end it in {KINDS[kind]}")
    if _out_fields(str(pathlib.Path(args.out).parent)):  # every file's folder is made before capturing
        raise ToolError(
            f"--out {args.out!r} has a field in a folder's name: put {{n}} and {{sequence}} in the file name"
        )
    if args.bits is not None and (kind == "raw" or args.bits not in BITS[kind]):
        held = "none: it holds the card's bytes" if kind == "raw" else " or ".join(map(str, BITS[kind]))
        raise ToolError(f"--bits {args.bits} does not suit {kind} files: bits a sample are {held}")
    if args.linear and kind != "exr":
        raise ToolError(f"--linear writes OpenEXR files: give --out a name ending in .exr, not {kind} files")
    out_folder(first.parent, f"--out {args.out!r}")
    if "sequence" not in fields:  # names with frame numbers are checked as they are written
        names = [file for n in range(args.count) for file in _files_of(_frame_path(args.out, n, 0), kind)]
        _refuse_taken(names, args.force)
    feed_virtual_card_signal(args)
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
                            _write_frame(frame, args.out, written, kind, args.force, args.bits or 0, args.linear)
                        except (ImageError, OSError) as error:
                            text = error.strerror if isinstance(error, OSError) and error.strerror else error
                            raise ToolError(f"cannot write frame {written}: {text}; check --out") from None
                        written += 1
                        progress.advance(writing)
            except NoSignal as error:
                failure = f"{error} (after {written} of {frames_text(args.count)})"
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
