"""``vidlane grab``: consecutive frames of an input, each written to a file."""

from __future__ import annotations

import argparse
import contextlib
import gc
import hashlib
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
from ..cli.ending import Ending, Terminated, ending_signals, exit_status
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
from ..cli.status import EXIT_ERROR, EXIT_FAILED, EXIT_OK
from ..devices import Capture, NoSignal, ToolError
from ..frames import decode_captured, frame_sidecar
from ..images import SUFFIXES, ImageError, ImageMetadata, reason_of, write_image

KINDS = {"png": ".png", "tiff": ".tiff", "exr": ".exr", "raw": ".raw"}
# Bits a sample of each image type, the default first.
BITS = {"png": (16, 8), "tiff": (16, 8, 32), "exr": (32, 16)}
OUT_FIELDS = ("n", "sequence")  # the fields of the --out pattern
# The digits a frame number ({sequence}) is given when names are checked
# before capturing: 10 (up to 9,999,999,999, six years at 50 frames a second).
SEQUENCE_DIGITS = 10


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
            "held in memory as they arrive and written after (while they fit in half the memory at hand: the free "
            "memory, or what the limits in force leave), so slow writing loses none; frames lost still are counted "
            "(unreadable ones too), and make the exit status 1. The first Ctrl-C or SIGTERM stops capturing and "
            "writes the frames held; a second stops at once. Files that exist are refused unless --force. The "
            "folder of --out is made if missing, and every name checked, before capturing.",
            """
            vidlane grab --count 50 --out take_{n:04}.tiff --force
            vidlane grab --count 5 --out raw_{n}.raw --virtual-card-signal window:1000
            vidlane grab --out shot.exr --linear --virtual-card-signal bars --hdr hlg
            """,
            failed=", 1 frames lost or not all written (a full disk)",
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


class WriteFailed(Exception):
    """A frame's file that could not be written: its name and the cause."""

    def __init__(self, path: pathlib.Path, reason: str) -> None:
        super().__init__(f"cannot write {path}: {reason}")
        self.path, self.reason = path, reason


class NotEnoughMemory(Exception):
    """A frame that could not be made into its file for lack of memory, with capture stopped."""


def _name_max(folder: pathlib.Path) -> int:
    """The longest file name, in bytes, the file system of `folder` takes."""
    try:
        return os.pathconf(folder, "PC_NAME_MAX")
    except (OSError, ValueError):
        return 255


def _path_max(folder: pathlib.Path) -> int:
    """The longest path, in bytes with its end, the system takes for `folder`."""
    try:
        return os.pathconf(folder, "PC_PATH_MAX")
    except (OSError, ValueError):
        return 4096


def _check_names(pattern: str, count: int, kind: str, fields: set[str]) -> None:
    """Refuses, before capturing, names the file system would refuse: a file
    name longer than its folder takes, a path longer than the system takes.
    The longest names are those of the largest numbers: the last frame's,
    and with {sequence} a frame number of SEQUENCE_DIGITS digits."""
    path = _frame_path(pattern, count - 1, 10**SEQUENCE_DIGITS - 1 if "sequence" in fields else 0)
    folder = path.parent
    for file in _files_of(path, kind):
        size, most = len(os.fsencode(file.name)), _name_max(folder)
        if size > most:
            raise ToolError(
                f"--out makes file names of up to {size} bytes ({file.name}); the file system of "
                f"{str(folder)!r} takes at most {most}: shorten --out"
            )
        size, most = len(os.fsencode(os.path.abspath(file))), _path_max(folder) - 1
        if size > most:
            raise ToolError(
                f"--out makes paths of up to {size} bytes ({file}); the system takes at most {most}: shorten it"
            )


def _part_path(path: pathlib.Path) -> pathlib.Path:
    """The hidden name beside `path` that it is written under before it is
    given its name: this process's own, and fitting wherever `path` fits:
    where the usual one would be longer than the folder takes, its stem is
    a digest of the name, which makes it far shorter than `path`'s."""
    name = f".{path.stem}.{os.getpid()}.part{path.suffix}"
    if len(os.fsencode(name)) > _name_max(path.parent):
        digest = hashlib.blake2b(os.fsencode(path.name), digest_size=8).hexdigest()
        name = f".{digest}.{os.getpid()}.part{path.suffix}"
    return path.with_name(name)


def _give_name(part: pathlib.Path, path: pathlib.Path, force: bool) -> None:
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


Files = Sequence[tuple[pathlib.Path, Callable[[pathlib.Path], object]]]


def _publish_all(
    files: Files,
    force: bool,
    commit: Callable[[], None] | None = None,
    held: Callable[[], contextlib.AbstractContextManager[object]] = contextlib.nullcontext,
) -> None:
    """Writes each (path, write) of `files` by writing a hidden file beside it
    and then giving them their names together: a write cut short (Ctrl-C, a
    full disk) leaves no partial file under a name, nor one of the files
    without the others, and without `force` no file is replaced, not even one
    that another process made meanwhile (the name is linked, which fails if
    taken). With `force` a link is written through: the file it points to is
    replaced, the link stays. The names are given, and `commit` run, inside
    `held()` (a block signals wait for). WriteFailed names the file that could
    not be written and the cause."""
    _refuse_taken([path for path, _ in files], force)
    targets = [pathlib.Path(os.path.realpath(path)) if force else path for path, _ in files]
    parts = [_part_path(target) for target in targets]
    try:
        for part, target, (_, write) in zip(parts, targets, files):
            try:
                write(part)
            except (ImageError, OSError) as error:
                reason = error.reason if isinstance(error, ImageError) and error.reason else reason_of(error)
                raise WriteFailed(target, reason.replace(str(part), str(target)).rstrip(".")) from None
        with held():
            named: list[pathlib.Path] = []
            try:
                for part, target in zip(parts, targets):
                    _give_name(part, target, force)
                    named.append(target)
            except BaseException:
                for target in named:
                    target.unlink(missing_ok=True)
                raise
            if commit is not None:
                commit()
    finally:
        for part in parts:
            part.unlink(missing_ok=True)


def _publish(path: pathlib.Path, write: Callable[[pathlib.Path], object], force: bool) -> None:
    """_publish_all of one file."""
    _publish_all([(path, write)], force)


def _write_frame(
    frame: vl.CapturedFrame,
    pattern: str,
    index: int,
    kind: str,
    force: bool,
    commit: Callable[[], None] | None = None,
    held: Callable[[], contextlib.AbstractContextManager[object]] = contextlib.nullcontext,
    *,
    bits: int = 0,
    linear: bool = False,
) -> pathlib.Path:
    """Writes a frame's file (and a raw one's sidecar), then runs `commit`
    (see _publish_all); `bits` 0 for the type's default."""
    path = _frame_path(pattern, index, frame.sequence)
    sidecar = frame_sidecar(frame, path.name)
    files: list[tuple[pathlib.Path, Callable[[pathlib.Path], object]]]
    if kind == "raw":
        text = json.dumps(sidecar, indent=2) + "\n"
        files = [
            (path, lambda part: part.write_bytes(frame.data)),
            (path.with_suffix(".json"), lambda part: part.write_text(text)),
        ]
    else:
        rgb = decode_captured(frame)
        metadata = ImageMetadata.from_sidecar(sidecar)
        depth = bits or BITS[kind][0]
        files = [(path, lambda part: write_image(part, rgb, bits=depth, metadata=metadata, linear=linear))]
    _publish_all(files, force, commit, held)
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
    _check_names(args.out, args.count, kind, fields)
    if "sequence" not in fields:  # names with frame numbers are checked as they are written
        names = [file for n in range(args.count) for file in _files_of(_frame_path(args.out, n, 0), kind)]
        _refuse_taken(names, args.force)
    feed_virtual_card_signal(args)
    # The frames are taken off the queue as they arrive and written after, so
    # writing slower than the frame rate loses none while they fit in memory.
    capture = Capture(args.device, args.pixel_format)
    try:
        with ending_signals() as ending, Progress(console=console, disable=not console.is_terminal) as progress:
            return _grab(args, kind, capture, ending, progress, console)
    finally:
        capture.close()


def _grab(
    args: argparse.Namespace, kind: str, capture: Capture, ending: Ending, progress: Progress, console: Console
) -> int:
    """Captures and writes; prints the counts and, where not everything asked
    was done, one line saying why. The exit status."""
    taking = progress.add_task("capturing", total=args.count)
    writing = progress.add_task("writing", total=args.count)
    written = 0
    problems: list[str] = []  # why not everything asked was done, said in one line
    status = EXIT_OK
    memory_short = False  # memory ran short, and capturing was stopped for it

    def write_held() -> None:
        """Writes the frames held, oldest first; each is let go once its file has its name."""
        nonlocal written, memory_short
        retried = False
        while capture.held:

            def commit() -> None:
                nonlocal written
                written += 1
                capture.let_go()
                progress.advance(writing)

            try:
                _write_frame(
                    capture.held[0],
                    args.out,
                    written,
                    kind,
                    args.force,
                    commit,
                    ending.held,
                    bits=args.bits or 0,
                    linear=args.linear,
                )
                retried = False
            except MemoryError as error:
                # Once more with capture stopped and its memory freed; then the
                # frame cannot be written in this memory at all.
                if retried:
                    raise NotEnoughMemory(
                        f"not enough memory to write frame {written} as {kind}{f' ({error})' if str(error) else ''}: "
                        "raise the memory limit or free memory, or write raw files (--as raw)"
                    ) from None
                retried = memory_short = True
                capture.stop()
                gc.collect()

    ended: BaseException | None = None  # the signal that stopped capturing
    try:
        try:
            while capture.capturing and capture.taken < args.count:
                capture.take(args.count, on_frame=lambda: progress.advance(taking))
                if capture.taken >= args.count:
                    capture.stop()  # nothing more to capture: its memory is the writing's
                write_held()
        except NoSignal as error:
            problems.append(f"{error} (after {capture.taken} of {frames_text(args.count)})")
        except MemoryError:
            memory_short = True
        except (KeyboardInterrupt, Terminated) as signal:
            ended = signal
            capture.take_queued(args.count)  # what arrived before it
        held = len(capture.held)
        capture.stop()
        write_held()
        if memory_short and capture.taken < args.count:
            problems.append(
                f"memory ran short: stopped capturing after {capture.taken} of {frames_text(args.count)} and wrote "
                "the frames held; grab fewer frames, free memory or raise the memory limit"
            )
        if ended is not None:
            name = "interrupted" if isinstance(ended, KeyboardInterrupt) else "terminated"
            problems.insert(0, f"{name}: stopped capturing and wrote the {frames_text(held)} held")
            status = exit_status(ended)
    except (KeyboardInterrupt, Terminated) as signal:  # a second signal, or the first while the last frames are written
        name = "interrupted" if isinstance(signal, KeyboardInterrupt) else "terminated"
        left = len(capture.held)
        problems.insert(0, f"{name}{' again' if ended else ''}: stopped at once, {frames_text(left)} held not written")
        status = exit_status(signal)
    except WriteFailed as error:
        problems.insert(0, f"{error}; stopped there, {frames_text(len(capture.held))} held not written")
        status = exit_status(ended) if ended else EXIT_FAILED
    except NotEnoughMemory as error:
        problems.insert(0, str(error))
        status = exit_status(ended) if ended else EXIT_ERROR
    capture.stop()
    arrived, _ = capture.counts()
    lost = arrived - written
    console.print(f"frames: arrived {arrived}, written {written}, lost {lost}")
    if not written and not lost and problems and status == EXIT_OK:  # no frame came at all: the signal's absence
        raise ToolError(problems[0])
    if lost and not problems:
        problems.append(_loss_text(lost, arrived, capture.unreadable))
    if problems:
        print(f"vidlane grab: {'; '.join(problems)}", file=sys.stderr)
        if status == EXIT_OK:
            status = EXIT_FAILED
    return status


def _loss_text(lost: int, arrived: int, unreadable: int) -> str:
    if unreadable:
        return (
            f"{lost} of {arrived} frames lost, {unreadable} of them arriving unreadable (their bytes could not be "
            "copied: memory short, or the card failing)"
        )
    return (
        f"{lost} of {arrived} frames lost: writing fell behind once the frames held filled half the memory at "
        "hand; grab fewer frames (--count) or write raw files"
    )
