"""Module entry: registration order, identity on re-import, the version gate,
and the one exported symbol."""

import importlib
import shutil
import subprocess
import sys
import textwrap

import pytest
import vidlane
from conftest import interposing_library, interpreter_environment, tool_environment

CONVERSIONS = [
    "rgb_to_bgra",
    "rgb_uint16_to_yuv10",
    "rgb_float_to_yuv10",
    "rgb_uint16_to_rgb10",
    "rgb_float_to_rgb10",
    "rgb_uint16_to_rgb12",
    "rgb_float_to_rgb12",
    "yuv10_to_rgb_uint16",
    "yuv10_to_rgb_float",
    "unpack_v210",
    "yuv8_to_rgb_uint16",
    "yuv8_to_rgb_float",
    "rgb_uint8_to_yuv8",
    "rgb_uint16_to_yuv8",
    "rgb_float_to_yuv8",
    "unpack_2vuy",
    "rgb10_to_uint16",
    "rgb10_to_float",
    "unpack_rgb10",
    "rgb12_to_uint16",
    "rgb12_to_float",
    "unpack_rgb12",
]

# Every name the module publishes, in the order the registration body creates them.
REGISTRATION_ORDER = [
    "__doc__",
    "PixelFormat",
    "DisplayMode",
    "Gamut",
    "Matrix",
    "Eotf",
    "InputConnection",
    "HdrMetadataCustom",
    "VideoSettings",
    "OutputInfo",
    "DisplayModeInfo",
    "DeviceCapabilities",
    "DeckLinkOutput",
    "get_device_capabilities",
    *CONVERSIONS,
    "CapturedFrame",
    "CaptureStats",
    "DeckLinkInput",
    "__version__",
]

# Set by the import machinery before the body runs.
IMPORT_ATTRIBUTES = {"__name__", "__package__", "__loader__", "__spec__", "__file__"}


def test_attributes_follow_the_registration_order():
    published = [k for k in vars(vidlane) if k not in IMPORT_ATTRIBUTES]
    assert published == REGISTRATION_ORDER


def test_doc_and_version():
    assert vidlane.__doc__ == "Python bindings for Blackmagic DeckLink video I/O"
    assert vidlane.__version__ == "0.17.0b0"


def test_no_class_carries_a_docstring_of_its_own():
    classes = [v for k, v in vars(vidlane).items() if isinstance(v, type) and k != "Matrix"]
    assert len(classes) >= 11
    for cls in classes:
        assert cls.__doc__ is None, cls.__name__


def test_nested_records_live_in_the_module_namespace():
    assert vidlane.CapturedFrame.__module__ == "vidlane"
    assert vidlane.OutputInfo.__module__ == "vidlane"
    assert vidlane.HdrMetadataCustom.__module__ == "vidlane"
    assert not hasattr(vidlane.DeckLinkInput, "CapturedFrame")
    assert not hasattr(vidlane.DeckLinkOutput, "OutputInfo")
    assert not hasattr(vidlane.DeckLinkOutput, "HdrMetadataCustom")


def test_reimport_returns_the_same_module_and_classes():
    first = sys.modules.pop("vidlane")
    try:
        second = importlib.import_module("vidlane")
        assert second is first
        assert second.VideoSettings is first.VideoSettings
        assert second.DisplayMode.HD1080p25 is first.DisplayMode.HD1080p25
    finally:
        sys.modules["vidlane"] = first


def test_numpy_is_loaded_with_the_module():
    # Not on the first array made (a captured frame's data in a capture loop).
    run = subprocess.run(
        [sys.executable, "-c", "import sys, vidlane; print('numpy' in sys.modules)"],
        capture_output=True,
        text=True,
        env=interpreter_environment(),
    )
    assert (run.returncode, run.stdout, run.stderr) == (0, "True\n", "")


def test_only_the_init_function_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    out = subprocess.run(
        [nm, "-D", "--defined-only", vidlane.__file__],
        check=True,
        capture_output=True,
        text=True,
        env=tool_environment(),
    ).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit_vidlane"]


# --- the version gate -------------------------------------------------------
#
# The gate reads Py_GetVersion(). A child interpreter runs with a preloaded
# shim whose Py_GetVersion returns the string in VIDLANE_FAKE_PY_VERSION; this
# interposes it for the extension module when libpython is a shared library.
# The shim comes after what the sanitized runs preload, the compiler runs
# without it.

SHIM = r"""
#include <stdlib.h>
const char *Py_GetVersion(void) {
    const char *v = getenv("VIDLANE_FAKE_PY_VERSION");
    return v ? v : "3.11.0";
}
"""


@pytest.fixture(scope="module")
def version_shim(tmp_path_factory):
    return interposing_library(tmp_path_factory.mktemp("shim"), SHIM, "Py_GetVersion")


def import_with_version(shim, version):
    env = interpreter_environment(str(shim), VIDLANE_FAKE_PY_VERSION=version)
    code = textwrap.dedent("""
        try:
            import vidlane
        except ImportError as e:
            print("ImportError:" + str(e))
        else:
            print("imported")
    """)
    return subprocess.run(
        [sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True
    ).stdout.strip()


@pytest.mark.parametrize(
    "version",
    [
        "3.12.1 (main, Jan  1 2026, 00:00:00) [GCC 12.2.0]",
        "3.110.0 (main)",
        "3.1",
        "2.7.18",
    ],
)
def test_version_gate_refuses_other_interpreters(version_shim, version):
    out = import_with_version(version_shim, version)
    assert out == (
        "ImportError:Python version mismatch: module was compiled for Python 3.11, "
        f"but the interpreter version is incompatible: {version}."
    )


@pytest.mark.parametrize("version", ["3.11.4 (main)", "3.11"])
def test_version_gate_accepts_311(version_shim, version):
    assert import_with_version(version_shim, version) == "imported"
