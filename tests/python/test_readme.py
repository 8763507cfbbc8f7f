"""The README: its converter tables are what the module gives, and its quickstarts run."""

import pathlib
import re

import pytest
from conftest import load_module

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()


def load_script(name: str):
    return load_module(name, ROOT / "scripts" / f"{name}.py")


def test_converter_tables_are_current():
    table = load_script("converter_table")
    assert table.readme_tables(README) == table.tables(), "run scripts/converter_table.py --update"


def first_python_block(heading: str) -> str:
    section = README.split(f"\n{heading}\n", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


# What a quickstart prints, where the README says so.
PRINTED = {
    "## Capture": "DisplayMode.HD1080p50 PixelFormat.YUV10 Eotf.SDR True\n",
    "### The functions behind it": "MaxCLL 1004.2 cd/m², MaxFALL 100.5 cd/m²\n"
    "PQ: MaxCLL measured 1004.2, declared 1005, passed True\n",
}
EVERY_FRAME = "### Every frame, or the count of those lost"


@pytest.mark.parametrize(
    "heading", ["## Pixel conversion", "## Playback", "## Capture", EVERY_FRAME, "### The functions behind it"]
)
def test_quickstart_runs_on_the_virtual_card(card, capfd, heading):
    exec(compile(first_python_block(heading), f"README {heading}", "exec"), {})
    out, err = capfd.readouterr()
    assert err == ""
    if heading in PRINTED:
        assert out == PRINTED[heading]
    if heading == EVERY_FRAME:
        # Frames lost on a slow run are reported on lines of their own; the
        # account comes last, and it adds up.
        counts = re.fullmatch(r"CaptureStats\((.*)\)", out.splitlines()[-1]).group(1)
        stats = {name: int(value) for name, value in (item.split("=") for item in counts.split(", "))}
        # The loop ends at the first frame numbered 50 or more (past 50 when
        # frames were lost across it): what it did not get, it reported lost.
        gaps = [(int(n), int(at)) for n, at in re.findall(r"^lost (\d+) frames before frame (\d+)$", out, re.MULTILINE)]
        last = stats["frames_returned"] + sum(n for n, _ in gaps)
        assert last == 50 or last > 50 and gaps[-1][1] == last
        assert stats["frames_arrived"] == stats["frames_returned"] + stats["frames_dropped"] + stats["frames_queued"]
