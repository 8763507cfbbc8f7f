"""The module's sources reach the card SDK through one header (src/device/sdk.h),
the only one that differs between the plain build and a build against the
vendor's DeckLink SDK; and configure refuses an SDK folder (VIDLANE_DECKLINK_SDK)
that lacks what that build needs. The build itself is tested in
test_vendor_build.py."""

import pathlib
import re
import shutil
import subprocess
import sysconfig

import pytest
from conftest import tool_environment

ROOT = pathlib.Path(__file__).resolve().parents[2]
SEAM = ROOT / "src" / "device" / "sdk.h"
DECLARATIONS = ROOT / "platform" / "sdk" / "include" / "decklink_api.h"
MODES = ROOT / "src" / "core" / "display_modes.def"
VENV_BIN = pathlib.Path(sysconfig.get_paths()["scripts"])

# --- one header between the module and the SDK -------------------------------------------


def code_of(path: pathlib.Path) -> str:
    """A C++ source without its comments and string literals."""
    text = re.sub(r"//[^\n]*|/\*.*?\*/", " ", path.read_text(), flags=re.S)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def words(text: str) -> set[str]:
    return set(re.findall(r"\b[A-Za-z_]\w*\b", text))


def seam_lists() -> dict[str, list[str]]:
    """The names of each VL_SDK_* list of the seam (operations as 'Interface::operation')."""
    joined = re.sub(r"\\\n", " ", SEAM.read_text())
    lists = {}
    for name, body in re.findall(r"^#define (VL_SDK_\w+)\(X\)(.*)$", joined, re.M):
        lists[name] = [
            "::".join(part.strip() for part in entry.split(",")) for entry in re.findall(r"X\(([^)]*)\)", body)
        ]
    return lists


def declared_by_ours() -> set[str]:
    """Every name our SDK declarations declare: types, constants, IDs, macros, helpers, operations."""
    text = DECLARATIONS.read_text()
    names = set(re.findall(r"^\s*(?:class|struct) (\w+)", text, re.M))
    names |= set(re.findall(r"^typedef [\w:]+ (\w+);", text, re.M))
    names |= set(re.findall(r"^(?:inline )?constexpr \w+ (\w+)\s*[=(]", text, re.M))
    names |= set(re.findall(r"^#define (\w+)", text, re.M))
    names |= set(re.findall(r"\bX\((\w+),", text))
    names |= {f"IID_{name}" for name in re.findall(r"^    X\((I\w+), 0x", text, re.M)}
    names |= set(re.findall(r"\bvirtual [\w:]+ \**(\w+)\(", text))
    names |= set(re.findall(r'extern "C" \w+ \*(\w+)\(', text))
    names |= {f"bmdMode{member}" for member in re.findall(r"^VL_DISPLAY_MODE\((\w+),", MODES.read_text(), re.M)}
    # (not the display-mode table's own macro, which the module defines too)
    return names - {"X", "VL_X", "name", "operator", "VL_DISPLAY_MODE"}


def module_sources() -> list[pathlib.Path]:
    return sorted(
        path for path in (ROOT / "src").rglob("*") if path.suffix in {".h", ".cpp", ".inc", ".def"} and path != SEAM
    )


def test_the_module_reaches_the_sdk_only_through_one_header():
    lists = seam_lists()
    operations = {entry.split("::")[1] for entry in lists["VL_SDK_OPERATIONS"]}
    named = {name for key, entries in lists.items() if key != "VL_SDK_OPERATIONS" for name in entries}
    ours = declared_by_ours()
    assert named <= ours, f"the seam lists names our declarations lack: {sorted(named - ours)}"
    used: set[str] = set()
    faults = []
    for path in module_sources():
        where = path.relative_to(ROOT)
        text = path.read_text()
        for include in re.findall(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', text, re.M):
            if include in {"decklink_api.h", "DeckLinkAPI.h"} or include.startswith(("dispatch/", "virtual_card/")):
                faults.append(f"{where} includes {include}")
        tokens = words(code_of(path))
        used |= tokens
        if "VIDLANE_VENDOR_SDK" in tokens:
            faults.append(f"{where} tells the two builds apart")
        for name in sorted(tokens & ours - named - operations):
            faults.append(f"{where} names {name}, which the seam does not provide")
    assert not faults, "\n".join(faults)
    # The lists name nothing the module does not use: a name of the seam is one
    # a user with the vendor's header can rely on being needed.
    lists_text = re.sub(r"^#define VL_SDK_\w+\(X\)(?:.*\\\n)*.*$", " ", SEAM.read_text(), flags=re.M)
    used |= words(re.sub(r"//[^\n]*", " ", lists_text)) - {"IID_"}
    unused = sorted((named | operations) - used)
    assert not unused, f"the seam lists names no module source uses: {unused}"


# --- configure ------------------------------------------------------------------------------


def cmake() -> str:
    found = shutil.which("cmake", path=str(VENV_BIN)) or shutil.which("cmake")
    if found is None:
        pytest.skip("cmake is not installed")
    return found


@pytest.mark.parametrize(
    "files, missing",
    [
        (["DeckLinkAPI.h"], "DeckLinkAPIDispatch.cpp"),
        (["DeckLinkAPIDispatch.cpp"], "DeckLinkAPI.h"),
        ([], "DeckLinkAPI.h and DeckLinkAPIDispatch.cpp"),
        (None, "DeckLinkAPI.h and DeckLinkAPIDispatch.cpp"),  # no such folder
    ],
)
def test_configure_refuses_an_sdk_folder_without_what_the_build_needs(tmp_path, files, missing):
    sdk = tmp_path / "sdk"
    if files is not None:
        sdk.mkdir()
        for name in files:
            (sdk / name).write_text("")
    run = subprocess.run(
        [cmake(), "-S", ROOT, "-B", tmp_path / "build", f"-DVIDLANE_DECKLINK_SDK={sdk}"],
        capture_output=True,
        text=True,
        env=tool_environment(),
    )
    assert run.returncode != 0
    line = f"VIDLANE_DECKLINK_SDK: no {missing} in {sdk} (give the SDK's include folder, which holds both)"
    assert [text.strip() for text in run.stderr.splitlines() if "VIDLANE_DECKLINK_SDK" in text] == [line]
    assert "compiler identification" not in run.stdout  # refused at once, before the compiler is looked for
