"""The type stubs in stubs/: current with the modules, and what the examples type-check against."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

# Reads the modules' signatures and type-checks against stubs: no native code to sanitize.
pytestmark = pytest.mark.plain_only

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_the_committed_stubs_are_what_the_modules_give():
    check = subprocess.run(
        [sys.executable, str(ROOT / "scripts" / "generate_stubs.py"), "--check"], capture_output=True, text=True
    )
    assert check.returncode == 0, check.stdout + check.stderr


def stub_path(tmp_path: pathlib.Path) -> pathlib.Path:
    """The committed stubs laid out as in a build tree: vidlane.pyi, and the package
    vidlane_virtual_card with its __init__.py, py.typed and _control.pyi."""
    shutil.copy(ROOT / "stubs" / "vidlane.pyi", tmp_path)
    package = tmp_path / "vidlane_virtual_card"
    package.mkdir()
    shutil.copy(ROOT / "stubs" / "vidlane_virtual_card" / "_control.pyi", package)
    for name in ["__init__.py", "py.typed"]:
        shutil.copy(ROOT / "platform" / "virtual_card" / "python" / name, package)
    return tmp_path


def mypy(*args: str, stubs: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(ROOT / "pyproject.toml"), *args],
        cwd=ROOT,
        capture_output=True,
        text=True,
        env={**os.environ, "MYPYPATH": str(stubs)},
    )


def test_the_examples_type_check_against_the_stubs(tmp_path):
    result = mypy(stubs=stub_path(tmp_path))
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Success: no issues found" in result.stdout


def test_the_stubs_have_teeth(tmp_path):
    # Calls the stubs must refuse, and types they must give.
    (tmp_path / "misuse.py").write_text(
        "import numpy as np\n"
        "import vidlane\n"
        "import vidlane_virtual_card as vc\n"
        "planes = vidlane.unpack_v210(b'', 0, 0)\n"
        "reveal_type(planes)\n"
        "reveal_type(vidlane.CapturedFrame().data)\n"
        "reveal_type(vc.default_device().modes)\n"
        "vidlane.rgb_float_to_yuv10(np.zeros((1, 1, 3)), 1, 1, matrix=vidlane.Eotf.PQ)\n"
        "vidlane.DeckLinkOutput().setup_output(arg0=vidlane.VideoSettings())\n"
        "vidlane.DeckLinkInput().initialize(0, 'HDMI')\n"
        "vidlane.CapturedFrame().width = 3\n"
    )
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    out = mypy(str(tmp_path / "misuse.py"), stubs=stub_path(stubs)).stdout
    notes = {
        int(line.split(":")[1]): line.split("Revealed type is ")[1]
        for line in out.splitlines()
        if "Revealed type is" in line
    }
    assert notes[5].startswith('"dict[str, numpy.ndarray[') and "16Bit" in notes[5], out  # uint16 planes
    assert notes[6].startswith('"memoryview'), out
    assert notes[7] == '"tuple[int, ...]"', out
    for line, error in [
        (8, 'Argument "matrix" to "rgb_float_to_yuv10" has incompatible type "Eotf"'),
        (9, 'Unexpected keyword argument "arg0"'),
        (10, 'Argument 2 to "initialize" of "DeckLinkInput" has incompatible type "str"'),
        (11, 'Property "width" defined in "CapturedFrame" is read-only'),
    ]:
        assert any(f"misuse.py:{line}: error: {error}" in entry for entry in out.splitlines()), (error, out)
    assert "import-not-found" not in out and "import-untyped" not in out, out
