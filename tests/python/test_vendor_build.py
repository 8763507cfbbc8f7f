"""vidlane built against the vendor's DeckLink SDK (VIDLANE_DECKLINK_SDK).

The vendor's SDK is not at hand, so the route is proven on a stand-in SDK
folder made from our own declarations (tests/support/stand_in_sdk.py), named
and laid out as the vendor's, whose dispatch code loads a copy of the virtual
card's library as the vendor's loads the driver's. vidlane is built through
the option from a clean build tree and installed with pip into an environment
of its own (over the project's, for numpy and the build tools); the device
tests then run there on the card's default device and its loopback.

These tests carry the mark vendor_build: make test and make check run them
in a phase of their own (pytest -m vendor_build tests/python/test_vendor_build.py),
which shows what the second build costs (about 15 seconds with the compiler
cache warm, a minute without); the sanitized runs leave them out, since they
would hand the stand-in an instrumented card library.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig
import textwrap

import pytest
import vidlane_virtual_card
from conftest import load_module

pytestmark = [pytest.mark.vendor_build, pytest.mark.plain_only]

ROOT = pathlib.Path(__file__).resolve().parents[2]
stand_in_sdk = load_module("stand_in_sdk", ROOT / "tests" / "support" / "stand_in_sdk.py")

# Under the clone, at a fixed place: the compiler cache then finds the
# objects of an earlier run (its paths are taken relative to the clone).
STAND_IN = ROOT / "build" / "stand-in"


def environment(**extra: str) -> dict:
    """This environment without what would let a program find modules or libraries elsewhere."""
    skip = {"PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "LD_LIBRARY_PATH", "LD_PRELOAD", "VIRTUAL_ENV"}
    return {**{k: v for k, v in os.environ.items() if k not in skip}, **extra}


def run(*command, check: bool = True, **kwargs) -> subprocess.CompletedProcess:
    kwargs.setdefault("env", environment())
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    if check:
        assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result


@pytest.fixture(scope="module")
def vendor_build(tmp_path_factory) -> pathlib.Path:
    """The environment with vidlane built against a stand-in SDK folder, whose
    driver is a copy of the virtual card's library."""
    shutil.rmtree(STAND_IN, ignore_errors=True)
    driver = STAND_IN / "driver" / "libvidlane_virtual_card.so"
    driver.parent.mkdir(parents=True)
    shutil.copy2(pathlib.Path(vidlane_virtual_card.__file__).parent / driver.name, driver)
    sdk = stand_in_sdk.make_stand_in_sdk(STAND_IN / "sdk", driver)

    venv = tmp_path_factory.mktemp("vendor-build")
    run(sys.executable, "-m", "venv", "--without-pip", venv)
    site = next((venv / "lib").glob("python3*/site-packages"))
    # The project's environment after this one's own packages: numpy, the build tools, pip.
    (site / "project_environment.pth").write_text(sysconfig.get_paths()["purelib"] + "\n")
    install = [venv / "bin" / "python", "-m", "pip", "install", "--quiet", "--disable-pip-version-check"]
    install += ["--no-build-isolation", "--no-deps", "--ignore-installed", "-C", f"build-dir={STAND_IN / 'build'}"]
    run(*install, ROOT, env=environment(VIDLANE_DECKLINK_SDK=str(sdk), CMAKE_BUILD_PARALLEL_LEVEL="2"))
    return venv


def python_in(venv: pathlib.Path, program: str, cwd: pathlib.Path) -> subprocess.CompletedProcess:
    return run(venv / "bin" / "python", "-I", "-c", textwrap.dedent(program), cwd=cwd, check=False)


def test_discovery_on_the_vendors_route(vendor_build, tmp_path):
    result = python_in(
        vendor_build,
        """
        import pathlib, sys
        import vidlane as vl
        from vidlane_tools._build import CARD_LAYER
        assert pathlib.Path(vl.__file__).is_relative_to(sys.prefix), vl.__file__
        caps = vl.get_device_capabilities(0)
        print(CARD_LAYER)
        print(vl.DeckLinkOutput().get_device_list(), vl.DeckLinkInput().get_device_list())
        print(caps.name, caps.supports_input, caps.supports_output)
        print([c.name for c in vl.DeckLinkInput().get_available_input_connections(0)])
        output = vl.DeckLinkOutput()
        print(output.initialize(0), len(output.get_supported_display_modes()))
        print(output.is_pixel_format_supported(vl.DisplayMode.HD1080p25, vl.PixelFormat.RGB12))
        print(output.initialize(1))
        """,
        tmp_path,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "vendor driver",
        "['Virtual DeckLink'] ['Virtual DeckLink']",
        "Virtual DeckLink True True",
        "['SDI', 'HDMI']",
        "True 110",
        "True",
        "False",
    ]
    assert result.stderr == "Could not find DeckLink device at index 1\n"


def test_playback_and_capture_with_hdr_metadata_through_the_loopback(vendor_build, tmp_path):
    # The demo: an HDR pattern played out as v210 with metadata, captured back
    # through format detection, decoded and compared.
    result = run(vendor_build / "bin" / "python", ROOT / "examples" / "demo.py", "--out", tmp_path, cwd=tmp_path)
    assert result.stderr == ""
    for line in [
        "detected: HD1080p50, 1920x1080 at 50 frames per second, pixel format YUV10 ('v210')",
        "colour space Rec2020, EOTF PQ",
        "  display primaries: 0.708, 0.292, 0.17, 0.797, 0.131, 0.046",
        "  white point: 0.3127, 0.329",
        "  mastering luminance: 1000, 0.0001",
        "  max content light level: 1000",
        "  max frame-average light level: 50",
        "largest round-trip error: 0 code values in the 10-bit Y'CbCr samples",
        "result: picture and metadata came back intact",
    ]:
        assert line in result.stdout.splitlines()


def test_check_send_through_the_loopback(vendor_build, tmp_path):
    result = run(
        vendor_build / "bin" / "vidlane",
        *("check", "--send", "window:1000", "--hdr", "pq", "--frames", "2", "--json"),
        cwd=tmp_path,
    )
    report = json.loads(result.stdout)
    assert report["passed"] and report["eotf"] == "PQ"
    assert (report["frames"]["arrived"], report["frames"]["lost"]) == (2, 0)
    assert report["comparison"]["identical"] and report["comparison"]["metadata_matches"]


def test_devices_say_the_build_drives_the_vendors_driver(vendor_build, tmp_path):
    listed = run(vendor_build / "bin" / "vidlane", "devices", "--json", cwd=tmp_path)
    assert [(d["name"], d["layer"]) for d in json.loads(listed.stdout)] == [("Virtual DeckLink", "vendor driver")]
    table = run(vendor_build / "bin" / "vidlane", "devices", cwd=tmp_path)
    assert "reached through the vendor's driver" in table.stdout


PLAIN_BUILD_ONLY = (
    "the virtual card needs the plain build of vidlane: this one was built with the vendor's DeckLink SDK "
    "(VIDLANE_DECKLINK_SDK) and drives the vendor's driver"
)


@pytest.mark.parametrize(
    "command, status, line",
    [
        (
            ["python", "-c", "import vidlane_virtual_card"],
            1,
            "ImportError: vidlane_virtual_card needs the plain build of vidlane: this one was built with the "
            "vendor's DeckLink SDK (VIDLANE_DECKLINK_SDK) and drives the vendor's driver",
        ),
        *(
            (
                ["vidlane", command, "--virtual-card-signal", "ramp"],
                2,
                f"vidlane {command}: argument --virtual-card-signal: {PLAIN_BUILD_ONLY} (see vidlane {command} --help)",
            )
            for command in ("grab", "check", "monitor")
        ),
    ],
    ids=["import", "grab", "check", "monitor"],
)
def test_the_virtual_card_needs_the_plain_build(vendor_build, tmp_path, command, status, line):
    result = run(vendor_build / "bin" / command[0], *command[1:], cwd=tmp_path, check=False)
    assert result.returncode == status
    assert result.stderr.splitlines()[-1] == line
    if command[0] == "vidlane":
        assert result.stderr == line + "\n"


def test_without_the_drivers_library_there_is_no_device(vendor_build, tmp_path):
    driver = STAND_IN / "driver" / "libvidlane_virtual_card.so"
    away = driver.with_name("uninstalled.so")
    driver.rename(away)
    try:
        listing = python_in(
            vendor_build,
            """
            import vidlane as vl
            caps = vl.get_device_capabilities(0)
            print(vl.DeckLinkOutput().get_device_list(), repr(caps.name), caps.supports_input, caps.supports_output)
            """,
            tmp_path,
        )
        commands = [
            run(vendor_build / "bin" / "vidlane", *arguments, cwd=tmp_path, check=False)
            for arguments in (["devices"], ["devices", "--json"], ["check", "--frames", "1"])
        ]
    finally:
        away.rename(driver)
    assert (listing.returncode, listing.stdout, listing.stderr) == (0, "[] '' False False\n", "")
    fix = "install Blackmagic Design's Desktop Video, the cards' driver, and connect a card"
    for result, name in zip(commands, ["devices", "devices", "check"]):
        assert (result.returncode, result.stdout, result.stderr) == (
            2,
            "",
            f"vidlane {name}: no DeckLink driver found: {fix}\n",
        )


def test_only_the_init_function_is_exported(vendor_build):
    # The vendor's dispatch code is linked into the module, and stays hidden there.
    (module,) = (vendor_build / "lib").glob("python3*/site-packages/vidlane.cpython-*.so")
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    out = run(nm, "-D", "--defined-only", module).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == ["PyInit_vidlane"]
