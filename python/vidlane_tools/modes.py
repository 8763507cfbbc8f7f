"""Display modes by the names people type.

Each vidlane.DisplayMode member answers to its own name (HD1080p2997,
Mode4K2160p5994, HD1080i50, NTSC) and to its short name: the lines or the
size, p or i, and the rate as it is written (1080p29.97, 2160p59.94,
1080i50, 2k23.98, 640x480p60); the rate also without its point (1080p2997)
and, for the rates of 1000/1001, to three places (1080p23.976); all in any
case. They are derived from the members' names, which the module builds
alike: a family (HD1080, Mode4K2160, Mode2kDCI, Mode640x480, NTSC), p or i
where the family has both, and the frame rate, or the field rate of an
interlaced mode, with its point dropped (2398 is 23.98). A family's plain
member beside a p member of the same rate (NTSC and NTSCp, PAL and PALp) is
its interlaced one. An interlaced mode also answers to its frame rate
(1080i25 for 1080i50, as 1080i/25 is written): no mode has half its fields.
"""

from __future__ import annotations

import dataclasses
import difflib
import functools
import re

import vidlane as vl

_MEMBER = re.compile(r"(?P<family>.+?)(?P<scan>[pi]?)(?P<rate>\d*)")


@dataclasses.dataclass(frozen=True)
class ModeName:
    """What a member's name says of its mode."""

    mode: vl.DisplayMode
    short: str  # the name as people write it: 1080i50, 2160p59.94, NTSC
    interlaced: bool
    names: tuple[str, ...]  # every name it answers to, the member's own first


def _short_family(family: str) -> str:
    """HD1080 → 1080, Mode4K2160 → 2160, Mode2kDCI → 2kDCI, Mode640x480 → 640x480."""
    return re.sub(r"^(HD|Mode)(\dK(?=\d))?", "", family)


def _rates(digits: str) -> list[str]:
    """A rate as the member writes it (2398), with its point (23.98) and, at
    1000/1001 of a whole rate, to three places (23.976)."""
    if len(digits) < 4:  # a whole rate: 24, 50, 120
        return [digits]
    pointed = f"{digits[:-2]}.{digits[-2:]}"
    exact = f"{round(float(pointed)) * 1000 / 1001:.3f}".rstrip("0")
    return list(dict.fromkeys([pointed, digits, exact]))


@functools.cache
def mode_names() -> dict[vl.DisplayMode, ModeName]:
    """Every member's names, in the enumeration's order."""
    parts = {mode: _MEMBER.fullmatch(name) for name, mode in vl.DisplayMode.__members__.items()}
    progressive = {(m["family"], m["rate"]) for m in parts.values() if m is not None and m["scan"] == "p"}
    described = {}
    for name, mode in vl.DisplayMode.__members__.items():
        match = parts[mode]
        assert match is not None  # every name has a family
        family, scan, digits = match["family"], match["scan"], match["rate"]
        interlaced = scan == "i" or (scan == "" and (family, digits) in progressive)
        rates = _rates(digits)
        short = _short_family(family) + scan + rates[0]
        if scan == "i":  # also by its frame rate, as 1080i/25 is written: no mode has half the fields
            rates += [f"{float(rates[0]) / 2:.2f}".removesuffix(".00")]
        names = [name] + [f + scan + rate for f in dict.fromkeys([family, _short_family(family)]) for rate in rates]
        described[mode] = ModeName(mode, short, interlaced, tuple(dict.fromkeys(names)))
    return described


@functools.cache
def _by_name() -> dict[str, tuple[str, vl.DisplayMode]]:
    """Each name in lower case: the name as written, and its mode."""
    found: dict[str, tuple[str, vl.DisplayMode]] = {}
    for described in mode_names().values():
        for name in described.names:
            # one mode to a name: the members' names make no two alike
            assert found.setdefault(name.lower(), (name, described.mode))[1] == described.mode, name
    return found


def frames_per_second(name: object) -> float | None:
    """The frame rate of a mode by its member's name (HD1080p50: 50, HD1080i50:
    25, HD1080p2997: 29.97), or None for a name that is no member's or gives no
    rate (NTSC, PAL)."""
    if not isinstance(name, str) or name not in vl.DisplayMode.__members__:
        return None
    match = _MEMBER.fullmatch(name)
    if match is None or not match["rate"]:
        return None
    rate = float(_rates(match["rate"])[0])
    return rate / 2 if mode_names()[vl.DisplayMode.__members__[name]].interlaced else rate


def display_mode(name: str) -> vl.DisplayMode:
    """A display mode by any of its names, in any case; ValueError naming the
    nearest names of up to three modes otherwise."""
    by_name = _by_name()
    try:
        return by_name[name.lower()][1]
    except KeyError:
        pass
    nearest: dict[vl.DisplayMode, str] = {}  # the nearest name of each mode, nearest first
    for near in difflib.get_close_matches(name.lower(), by_name, n=len(by_name)):
        nearest.setdefault(by_name[near][1], by_name[near][0])
    shown = list(nearest.values())[:3]
    hint = ""
    if shown:
        hint = (
            f"did you mean {', '.join(shown[:-1])} or {shown[-1]}? " if len(shown) > 1 else f"did you mean {shown[0]}? "
        )
    raise ValueError(
        f"unknown mode {name!r}: {hint}give a DisplayMode name (HD1080p2997) or a mode as written (1080p29.97, "
        "2160p60, 1080i50, NTSC); `vidlane devices --modes` lists each device's modes"
    )
