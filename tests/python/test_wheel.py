"""The wheel users install: `pip wheel .` of this tree, installed with pip into a
fresh virtual environment, used from a folder that is not the repository.

The wheel is built without build isolation into the build tree that
scripts/setup.sh uses (build/<wheel tag>), so after the set-up it only
re-links what changed and packs; on a clean tree it is a full build.
"""

import os
import pathlib
import subprocess
import sys
import textwrap
import zipfile

import pytest
import vidlane

# Builds a wheel of its own and tests it in a fresh environment: nothing of a
# sanitizer tree. Its tests stay in one process, which builds the wheel once
# (pytest-xdist's loadgroup).
pytestmark = [pytest.mark.plain_only, pytest.mark.xdist_group("wheel")]

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXT = ".cpython-311-x86_64-linux-gnu.so"
DIST_INFO = f"vidlane-{vidlane.__version__}.dist-info"

TOOLS = [
    "__init__",
    "__main__",
    "_build",
    "arguments",
    "cli/__init__",
    "cli/console",
    "cli/ending",
    "cli/main",
    "cli/options",
    "cli/status",
    "commands/__init__",
    "commands/check",
    "commands/devices",
    "commands/grab",
    "commands/monitor",
    "commands/play",
    "devices",
    "frames",
    "images",
    "measure",
    "memory",
    "modes",
    "patterns",
    "report",
    "scopes",
    "transfer",
]

# Everything the wheel carries: the module, its stubs as a stub-only package,
# the virtual card's package (card library, control module, its stubs), and
# the tools package (the vidlane command, its light-level module and stubs).
EXPECTED_FILES = sorted(
    [
        *(f"vidlane_tools/{name}.py" for name in TOOLS),
        f"vidlane_tools/_measure{EXT}",
        "vidlane_tools/_measure.pyi",
        "vidlane_tools/py.typed",
        f"{DIST_INFO}/entry_points.txt",
        f"vidlane{EXT}",
        "vidlane-stubs/__init__.pyi",
        "vidlane_virtual_card/__init__.py",
        f"vidlane_virtual_card/_control{EXT}",
        "vidlane_virtual_card/_control.pyi",
        "vidlane_virtual_card/libvidlane_virtual_card.so",
        "vidlane_virtual_card/py.typed",
        f"{DIST_INFO}/METADATA",
        f"{DIST_INFO}/RECORD",
        f"{DIST_INFO}/WHEEL",
    ]
)


def clean_environment(**extra: str) -> dict:
    """This environment without what would let a program find modules or libraries elsewhere."""
    skip = {"PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "LD_LIBRARY_PATH", "LD_PRELOAD", "VIRTUAL_ENV", "MYPYPATH"}
    return {**{k: v for k, v in os.environ.items() if k not in skip}, **extra}


def run(*command, **kwargs) -> subprocess.CompletedProcess:
    kwargs.setdefault("env", clean_environment())
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result


@pytest.fixture(scope="module")
def wheel(tmp_path_factory) -> pathlib.Path:
    dist = tmp_path_factory.mktemp("dist")
    run(
        sys.executable,
        "-m",
        "pip",
        "wheel",
        "--no-build-isolation",
        "--no-deps",
        "--quiet",
        "--wheel-dir",
        dist,
        ROOT,
        env=clean_environment(CMAKE_BUILD_PARALLEL_LEVEL="2"),
    )
    wheels = list(dist.iterdir())
    assert len(wheels) == 1, wheels
    return wheels[0]


@pytest.fixture(scope="module")
def venv(wheel, tmp_path_factory) -> pathlib.Path:
    """A new virtual environment with the wheel installed by pip, numpy with it."""
    where = tmp_path_factory.mktemp("venv")
    run(sys.executable, "-m", "venv", where)
    run(where / "bin" / "python", "-m", "pip", "install", "--quiet", "--disable-pip-version-check", wheel)
    return where


def test_the_wheel_holds_exactly_the_package(wheel):
    assert wheel.name == f"vidlane-{vidlane.__version__}-cp311-cp311-linux_x86_64.whl"
    with zipfile.ZipFile(wheel) as archive:
        assert sorted(archive.namelist()) == EXPECTED_FILES
        metadata = archive.read(f"{DIST_INFO}/METADATA").decode()
    assert "Requires-Dist: numpy" in metadata
    for dependency in ("pypng", "tifffile", "OpenEXR", "rich", "matplotlib", "colour-science"):
        assert f"Requires-Dist: {dependency}" in metadata


def test_the_command_works_right_after_pip_install(venv, tmp_path):
    result = run(venv / "bin" / "vidlane", "devices", "--json", cwd=tmp_path, env=clean_environment())
    assert '"name": "Virtual DeckLink"' in result.stdout
    # the scopes too: their drawing and colour libraries come with the wheel's dependencies
    check = subprocess.run(
        [str(venv / "bin" / "vidlane"), "check", "--send", "window:1000", "--frames", "2", "--json", "--out", "scopes"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        env=clean_environment(),
    )
    assert check.returncode == 0, check.stderr
    assert check.stderr == ""  # no library's warnings
    assert len(list((tmp_path / "scopes").glob("*.png"))) == 5


@pytest.mark.parametrize(
    "library, runpath",
    [
        (f"vidlane{EXT}", "$ORIGIN/vidlane_virtual_card"),
        (f"vidlane_virtual_card/_control{EXT}", "$ORIGIN"),
    ],
)
def test_libraries_find_each_other_wherever_installed(wheel, tmp_path, library, runpath):
    # Only paths relative to the library itself: nothing of the build machine.
    with zipfile.ZipFile(wheel) as archive:
        archive.extract(library, tmp_path)
    dynamic = run("readelf", "--dynamic", tmp_path / library).stdout
    paths = [
        line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(RUNPATH)" in line or "(RPATH)" in line
    ]
    assert paths == [runpath]


def test_installed_module_works_from_any_folder(venv, tmp_path):
    program = textwrap.dedent("""
        import pathlib, sys
        import vidlane, vidlane_virtual_card as vc
        site = pathlib.Path(sys.prefix)
        for module in (vidlane, vc):
            assert pathlib.Path(module.__file__).is_relative_to(site), module.__file__
        print(vidlane.__version__, vidlane.DeckLinkOutput().get_device_list(), vidlane.get_device_capabilities(0).name)
        # One card behind both modules.
        config = vc.DeviceConfig()
        config.name = "Studio"
        vc.configure([vc.DeviceConfig(), config])
        print(vidlane.DeckLinkInput().get_device_list())
        print(sorted(name for name in sys.modules if name.startswith("vidlane")))
    """)
    result = run(venv / "bin" / "python", "-I", "-c", program, cwd=tmp_path)
    assert result.stdout.splitlines() == [
        f"{vidlane.__version__} ['Virtual DeckLink'] Virtual DeckLink",
        "['Virtual DeckLink', 'Studio']",
        "['vidlane', 'vidlane_virtual_card', 'vidlane_virtual_card._control']",
    ]
    assert result.stderr == ""


def test_type_checkers_find_the_installed_stubs(venv, tmp_path):
    # mypy looks in the environment's site-packages, as an editor does.
    (tmp_path / "use.py").write_text(
        textwrap.dedent("""
        import vidlane
        import vidlane_virtual_card as vc
        reveal_type(vidlane.DeckLinkInput().capture_frame)
        reveal_type(vc.status(0).frames_delivered)
        vidlane.yuv10_to_rgb_float(b"", 0, 0, row_bytes="wide")
    """)
    )
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--no-incremental",
            "--python-executable",
            str(venv / "bin" / "python"),
            "use.py",
        ],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        env=clean_environment(),
    )
    assert result.stdout.splitlines() == [
        "use.py:4: note: Revealed type is "
        '"def (frame: vidlane.CapturedFrame, timeout_ms: typing.SupportsIndex =) -> bool"',
        'use.py:5: note: Revealed type is "int"',
        'use.py:6: error: Argument "row_bytes" to "yuv10_to_rgb_float" has incompatible type "str"; '
        'expected "SupportsIndex"  [arg-type]',
        "Found 1 error in 1 file (checked 1 source file)",
    ], result.stdout + result.stderr
