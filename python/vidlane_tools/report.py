"""The check report: what a captured signal carries, measured, and compared with what was sent.

Frames are added one by one (``CheckReport.add``); ``CheckReport.result``
gives the report as a dict ready for JSON, with at least these keys: ``mode``,
``pixel_format``, ``colorspace``, ``eotf``, ``metadata`` (the CapturedFrame
metadata field names, None where absent), ``metadata_carried`` (whether the
frames carried any HDR metadata), ``timecode`` ("HH:MM:SS:FF" or None),
``measured`` (``max_cll``, ``max_fall`` in cd/m², None for SDR), ``excursions``
(``below_black``, ``above_white``, ``reserved``: fractions of the samples;
any reserved fails the check),
``frames`` (``arrived``, ``lost``), ``gamut`` (for Rec.2020 signals: the shares
of pixels outside Rec.709 and P3), ``passed``; and with a sent signal also
``sent`` (its metadata by the same names) and ``comparison``
(``max_code_error``, ``psnr_db``, ``identical``, ``metadata_matches``).
"""

from __future__ import annotations

import dataclasses
import math
from typing import Any

import numpy as np
import numpy.typing as npt
import vidlane as vl

from . import transfer as tf
from .arguments import captured_frame, real_number, whole_number
from .frames import (
    EOTF_TRANSFER,
    FOURCC,
    METADATA_FIELDS,
    Excursions,
    code_planes,
    decode_captured,
    enum_name,
    metadata_of,
    reserved_text,
    timecode_of,
)
from .measure import REFERENCES, LightLevels, frame_light

# RGB to CIE XYZ of the primaries the reports know, D65 white.
PRIMARIES: dict[str, tuple[tuple[float, float], tuple[float, float], tuple[float, float]]] = {
    "rec709": ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06)),
    "p3d65": ((0.680, 0.320), (0.265, 0.690), (0.150, 0.060)),
    "rec2020": ((0.708, 0.292), (0.170, 0.797), (0.131, 0.046)),
}
D65 = (0.3127, 0.3290)


def rgb_to_xyz(primaries: str) -> npt.NDArray[np.float64]:
    """The matrix from linear RGB of a set of primaries (D65 white) to CIE XYZ."""
    xy = np.array(PRIMARIES[primaries])
    columns = np.stack([xy[:, 0] / xy[:, 1], np.ones(3), (1 - xy[:, 0] - xy[:, 1]) / xy[:, 1]])
    white = np.array([D65[0] / D65[1], 1.0, (1 - D65[0] - D65[1]) / D65[1]])
    return np.asarray(columns * np.linalg.solve(columns, white), dtype=np.float64)


@dataclasses.dataclass(frozen=True)
class Tolerance:
    """What a check lets pass: the largest code-value error of the picture sent
    and received, and how far (percent) measured light may exceed the light
    levels the metadata declares."""

    max_code_error: int = 2
    light_percent: float = 1.5

    def __post_init__(self) -> None:
        # A NaN percent would let every light level pass.
        if whole_number(self.max_code_error, "max_code_error") < 0:
            raise ValueError(f"max_code_error is from 0, not {self.max_code_error}")
        if real_number(self.light_percent, "light_percent") < 0:
            raise ValueError(f"light_percent is from 0, not {self.light_percent}")


@dataclasses.dataclass(frozen=True)
class SentSignal:
    """What was sent: the packed frame, its layout and its metadata (the
    twelve items, None where not sent; `has_metadata` whether the frames
    carried a colour space and EOTF, as CapturedFrame has it: an SDR signal
    from the command carries neither, nor any item)."""

    data: npt.NDArray[np.uint8]
    width: int
    height: int
    row_bytes: int
    pixel_format: vl.PixelFormat
    colorspace: vl.Gamut
    eotf: vl.Eotf
    metadata: dict[str, float | None]
    has_metadata: bool = True


def _close(a: float | None, b: float | None) -> bool:
    """Whether two metadata values say the same. Zero says what an absent item
    does: unknown (CTA-861.3)."""
    a, b = (None if value == 0 else value for value in (a, b))
    if a is None or b is None:
        return a is b
    return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-12)


@dataclasses.dataclass
class _Comparison:
    max_code_error: int = 0
    squared_error: float = 0.0
    samples: int = 0
    peak: int = 1023
    mismatch: str | None = None


class CheckReport:
    """Collects a check's findings frame by frame."""

    def __init__(self, tolerance: Tolerance | None = None, sent: SentSignal | None = None) -> None:
        if tolerance is not None and not isinstance(tolerance, Tolerance):
            raise TypeError(f"tolerance is a Tolerance, not {type(tolerance).__name__}")
        if sent is not None and not isinstance(sent, SentSignal):
            raise TypeError(f"sent is a SentSignal, not {type(sent).__name__}")
        self.tolerance = Tolerance() if tolerance is None else tolerance
        self.sent = sent
        self.first: dict[str, Any] | None = None
        self.metadata_changes = 0
        self.light = LightLevels()
        self.excursions = Excursions()
        self.gamut_pixels = 0
        self.outside = {"rec709": 0, "p3d65": 0}
        self.comparison = _Comparison()
        self.captured = 0
        self._sent_planes = (
            code_planes(sent.data, sent.width, sent.height, sent.pixel_format, sent.row_bytes)
            if sent is not None
            else None
        )

    def add(self, frame: vl.CapturedFrame) -> None:
        """Takes one captured frame into the report."""
        captured_frame(frame, "each frame of a check report")
        self.captured += 1
        described = {
            "mode": enum_name(frame.mode),
            "pixel_format": enum_name(frame.format),
            "colorspace": enum_name(frame.colorspace) if frame.has_metadata else None,
            "eotf": enum_name(frame.eotf) if frame.has_metadata else None,
            "metadata": metadata_of(frame),
            "timecode": timecode_of(frame),
            "timecode_drop_frame": bool(frame.has_timecode and frame.timecode_is_drop_frame),
        }
        if self.first is None:
            self.first = described
        elif described["metadata"] != self.first["metadata"] or described["eotf"] != self.first["eotf"]:
            self.metadata_changes += 1
        planes = code_planes(frame.data, frame.width, frame.height, frame.format, frame.row_bytes)
        self.excursions.add(planes, frame.format)
        if frame.eotf in (vl.Eotf.PQ, vl.Eotf.HLG):
            self.light.add(frame_light(frame))  # the frame checked above
        if frame.colorspace == vl.Gamut.Rec2020 and frame.eotf in EOTF_TRANSFER:
            self._add_gamut(frame)
        if self._sent_planes is not None:
            self._compare(frame, planes)

    def _add_gamut(self, frame: vl.CapturedFrame) -> None:
        rgb = decode_captured(frame).reshape(-1, 3)
        lin = tf.linear(rgb, EOTF_TRANSFER[frame.eotf])
        # Channel by channel: numpy's reductions along a row of three are slow.
        channels = (lin[:, 0], lin[:, 1], lin[:, 2])
        peak = np.maximum(np.maximum(channels[0], channels[1]), channels[2])
        lit = peak > 0
        # outside by more than a thousandth of the pixel's own light (quantisation stays inside)
        margin = -1e-3 * peak
        self.gamut_pixels += rgb.shape[0]
        for name in self.outside:
            to_target = np.linalg.inv(rgb_to_xyz(name)) @ rgb_to_xyz("rec2020")
            target = [sum(to_target[i, k] * channels[k] for k in range(3)) for i in range(3)]
            lowest = np.minimum(np.minimum(target[0], target[1]), target[2])
            self.outside[name] += int(np.count_nonzero(lit & (lowest < margin)))

    def _compare(self, frame: vl.CapturedFrame, planes: list[npt.NDArray[np.uint16]]) -> None:
        sent, c = self.sent, self.comparison
        assert sent is not None and self._sent_planes is not None
        if (frame.format, frame.width, frame.height) != (sent.pixel_format, sent.width, sent.height):
            c.mismatch = (
                f"received {enum_name(frame.format)} {frame.width}x{frame.height}, "
                f"sent {enum_name(sent.pixel_format)} {sent.width}x{sent.height}"
            )
            return
        for got, want in zip(planes, self._sent_planes):
            error = got.astype(np.int32) - want.astype(np.int32)
            c.max_code_error = max(c.max_code_error, int(np.abs(error).max(initial=0)))
            c.squared_error += float(np.square(error, dtype=np.float64).sum())
            c.samples += error.size
        c.peak = (1 << 10) - 1 if frame.format in (vl.PixelFormat.YUV10, vl.PixelFormat.RGB10) else 0
        if frame.format == vl.PixelFormat.RGB12:
            c.peak = 4095
        elif c.peak == 0:
            c.peak = 255

    def result(self, arrived: int, lost: int, missing: str | None = None) -> dict[str, Any]:
        """The report, given the frames that arrived at the input and those lost;
        `missing` says why fewer frames than asked were captured (a failure)."""
        first = self.first or {
            "mode": None,
            "pixel_format": None,
            "colorspace": None,
            "eotf": None,
            "metadata": {field: None for field in METADATA_FIELDS},
            "timecode": None,
            "timecode_drop_frame": False,
        }
        hdr = self.light.frames > 0
        transfer = {"PQ": "pq", "HLG": "hlg"}.get(first["eotf"] or "")
        report: dict[str, Any] = {
            **first,
            # any HDR metadata in the frames: a colour space, an EOTF or an item
            "metadata_carried": first["colorspace"] is not None
            or first["eotf"] is not None
            or any(value is not None for value in first["metadata"].values()),
            "measured": {
                "max_cll": self.light.max_cll if hdr else None,
                "max_fall": self.light.max_fall if hdr else None,
                "frames": self.light.frames,
                "reference": REFERENCES[transfer] if transfer else None,
            },
            "excursions": self.excursions.fractions(),
            "gamut": (
                {
                    "outside_rec709": self.outside["rec709"] / self.gamut_pixels,
                    "outside_p3": self.outside["p3d65"] / self.gamut_pixels,
                }
                if self.gamut_pixels
                else None
            ),
            "frames": {"arrived": arrived, "lost": lost, "captured": self.captured},
            "metadata_changes": self.metadata_changes,
        }
        failures = self._light_failures(report) + self._reserved_failures()
        if self.sent is not None:
            failures += self._comparison(report)
        if missing is not None:
            failures.append(missing)
        elif not self.captured:
            failures.append("no frame was captured")
        report["failures"] = failures
        report["passed"] = not failures
        return report

    def _light_failures(self, report: dict[str, Any]) -> list[str]:
        failures = []
        allowed = 1 + self.tolerance.light_percent / 100
        for key, field, label in (
            ("max_cll", "max_content_light_level", "MaxCLL"),
            ("max_fall", "max_frame_average_light_level", "MaxFALL"),
        ):
            measured, declared = report["measured"][key], report["metadata"][field]
            if measured is not None and declared and measured > declared * allowed:
                failures.append(f"measured {label} {measured:.1f} cd/m² is above the declared {declared:g}")
        return failures

    def _reserved_failures(self) -> list[str]:
        samples = max(self.excursions.samples, 1)
        return [
            f"{count} samples ({count / samples:.4%}) are in SDI's reserved codes ({reserved_text(fmt)} in "
            f"{FOURCC.get(fmt, enum_name(fmt))}): a link takes them for its timing references"
            for fmt, count in self.excursions.reserved_in.items()
        ]

    def _comparison(self, report: dict[str, Any]) -> list[str]:
        sent, c = self.sent, self.comparison
        assert sent is not None
        received = report["metadata"]
        items = {field: {"sent": sent.metadata[field], "received": received[field]} for field in METADATA_FIELDS}
        carried = sent.has_metadata
        items["colorspace"] = {
            "sent": enum_name(sent.colorspace) if carried else None,
            "received": report["colorspace"],
        }
        items["eotf"] = {"sent": enum_name(sent.eotf) if carried else None, "received": report["eotf"]}
        for item in items.values():
            sent_value, received_value = item["sent"], item["received"]
            if isinstance(sent_value, str) or isinstance(received_value, str):
                item["matches"] = sent_value == received_value
            else:
                item["matches"] = _close(sent_value, received_value)
        metadata_matches = all(item["matches"] for item in items.values())
        psnr = None
        if c.mismatch is None and c.samples and c.squared_error:
            psnr = 10 * math.log10(c.peak**2 / (c.squared_error / c.samples))
        compared = c.mismatch is None and c.samples > 0
        report["sent"] = sent.metadata
        report["comparison"] = {
            "max_code_error": c.max_code_error if compared else None,
            "psnr_db": psnr,  # None when identical (no error to measure) or not compared
            "identical": compared and c.max_code_error == 0,
            "metadata_matches": metadata_matches,
            "metadata": items,
            "picture": c.mismatch or ("compared" if compared else "nothing received"),
        }
        failures = []
        if not compared:
            failures.append(f"picture not compared: {report['comparison']['picture']}")
        elif c.max_code_error > self.tolerance.max_code_error:
            failures.append(
                f"picture error {c.max_code_error} code values is above the tolerance {self.tolerance.max_code_error}"
            )
        if not metadata_matches:
            differ = [name for name, item in items.items() if not item["matches"]]
            failures.append(f"metadata differs: {', '.join(differ)}")
        return failures


def check_report(
    frames: list[vl.CapturedFrame],
    arrived: int | None = None,
    lost: int = 0,
    sent: SentSignal | None = None,
    tolerance: Tolerance | None = None,
) -> dict[str, Any]:
    """The check report of captured frames (see the module's docstring for its keys).

    `arrived` (by default the number of frames) and `lost` are the input's
    counts. Raises TypeError for anything but vidlane.CapturedFrame among the
    frames or a count that is not a whole number, ValueError for a negative
    count."""
    frames = list(frames)
    given = {"arrived": len(frames) if arrived is None else arrived, "lost": lost}
    counts = {name: whole_number(value, name) for name, value in given.items()}
    for name, count in counts.items():
        if count < 0:
            raise ValueError(f"{name} counts frames, from 0, not {count}")
    if counts["arrived"] < len(frames):
        raise ValueError(f"arrived counts the {len(frames)} frames given and any others, not {counts['arrived']}")
    report = CheckReport(tolerance, sent)
    for frame in frames:
        report.add(frame)
    return report.result(counts["arrived"], counts["lost"])
