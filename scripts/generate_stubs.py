#!/usr/bin/env python3
"""Generates the type stubs of vidlane and of the virtual card's control module.

    python scripts/generate_stubs.py           # write stubs/ from the modules on the import path
    python scripts/generate_stubs.py --check   # compare instead; exit 1 with a diff when they differ

pybind11-stubgen reads the built modules (the installed package, or a build
tree's python/ folder on PYTHONPATH); this script then finishes what it
cannot say:

- parameters the bindings leave unnamed (arg0, ...) can be passed only by
  position, so they are marked positional-only (``/``);
- a mapping argument keyed by integers is typed Mapping[int, ...]: a
  Mapping's key type is invariant, so the binding's key type (anything with
  __int__ or __index__) would refuse a plain dict[int, ...];
- an enumeration member's comment gives its value, and the code's four
  characters where it has them (display modes and pixel formats are SDK
  four-character codes); the dict of all members is not repeated;
- a line at the top says where the file comes from.

The stubs land in stubs/: vidlane.pyi (installed as the stub-only package
vidlane-stubs, see CMakeLists.txt), vidlane_virtual_card/_control.pyi
(installed beside the control module) and vidlane_tools/_measure.pyi (beside
the tools package's light-level module).
"""

from __future__ import annotations

import argparse
import ast
import difflib
import importlib
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
STUBS = ROOT / "stubs"
MODULES = ["vidlane", "vidlane_virtual_card._control", "vidlane_tools._measure"]
HEADER = "# Generated from the built module by scripts/generate_stubs.py; do not edit.\n"

MEMBER_COMMENT = re.compile(r"(: typing\.ClassVar\[\w+\])  # value = <\w+\.\w+: (-?\d+)>$")
MEMBERS_COMMENT = re.compile(r"(__members__: typing\.ClassVar\[dict\[str, \w+\]\])  # value = .*$")
POSITIONAL = re.compile(r"arg\d+")
INTEGER_KEYS = "collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, "


def enumerations(module_name: str) -> list[str]:
    """The names of the module's enumeration types (pybind11 enums have __members__)."""
    module = importlib.import_module(module_name)
    return sorted(
        name for name, value in vars(module).items() if isinstance(value, type) and hasattr(value, "__members__")
    )


def run_stubgen(module_name: str, out: pathlib.Path) -> None:
    command = [
        sys.executable,
        "-m",
        "pybind11_stubgen",
        "--output-dir",
        str(out),
        "--exit-code",
        "--print-value-comments",
        r"--print-safe-value-reprs=FrameMetadata\(\)",
    ]
    names = enumerations(module_name)
    if names:  # enumeration values as defaults are written as members of these types
        command.append(f"--enum-class-locations=^({'|'.join(names)})$:{module_name}")
    subprocess.run(command + [module_name], check=True)


def fourcc(value: int) -> str | None:
    """The four characters of an SDK code, when all four are printable."""
    if not 0 <= value < 1 << 32:
        return None
    text = value.to_bytes(4, "big").decode("latin-1")
    return text if all(" " <= c <= "~" for c in text) else None


def member_comment(match: re.Match[str]) -> str:
    value = int(match.group(2))
    code = fourcc(value)
    return f"{match.group(1)}  # value = {value}" + (f" ({code!r})" if code else "")


def positional_only(text: str) -> str:
    """Marks the unnamed parameters (arg0, ...) of functions and methods positional-only.

    Property setters keep theirs: they are called by assignment.
    """
    lines = text.splitlines(keepends=True)
    for node in ast.walk(ast.parse(text)):
        if not isinstance(node, ast.FunctionDef) or node.args.posonlyargs:
            continue
        if any(isinstance(d, ast.Attribute) and d.attr == "setter" for d in node.decorator_list):
            continue
        unnamed = [a for a in node.args.args if POSITIONAL.fullmatch(a.arg)]
        if not unnamed:
            continue
        # Unnamed parameters come first and have no defaults: "/" follows the last one.
        end = unnamed[-1].annotation or unnamed[-1]
        assert end.end_lineno == node.lineno and end.end_col_offset is not None, f"a def on several lines: {node.name}"
        row = end.end_lineno - 1
        line = lines[row].encode()
        lines[row] = (line[: end.end_col_offset] + b", /" + line[end.end_col_offset :]).decode()
    return "".join(lines)


def finish(text: str) -> str:
    lines = []
    for line in text.splitlines():
        line = MEMBERS_COMMENT.sub(r"\1", line)
        line = MEMBER_COMMENT.sub(member_comment, line)
        line = line.replace(INTEGER_KEYS, "collections.abc.Mapping[int, ")
        lines.append(line)
    return HEADER + positional_only("\n".join(lines) + "\n")


def generate() -> dict[str, str]:
    """The stubs by path relative to stubs/."""
    with tempfile.TemporaryDirectory() as raw:
        for name in MODULES:
            run_stubgen(name, pathlib.Path(raw))
        return {
            str(path.relative_to(raw)): finish(path.read_text()) for path in sorted(pathlib.Path(raw).rglob("*.pyi"))
        }


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the stubs in stubs/ instead of writing them")
    args = parser.parse_args(argv)

    stubs = generate()
    committed = (
        {str(p.relative_to(STUBS)): p.read_text() for p in sorted(STUBS.rglob("*.pyi"))} if STUBS.is_dir() else {}
    )
    if args.check:
        differences: list[str] = []
        for name in sorted(stubs.keys() | committed.keys()):
            differences += difflib.unified_diff(
                committed.get(name, "").splitlines(keepends=True),
                stubs.get(name, "").splitlines(keepends=True),
                f"stubs/{name} (committed)",
                f"stubs/{name} (generated)",
            )
        if differences:
            sys.stdout.writelines(differences)
            print("\nThe stubs differ from the modules: run scripts/generate_stubs.py and commit stubs/.")
            return 1
        return 0
    for name in committed.keys() - stubs.keys():
        (STUBS / name).unlink()
    for name, text in stubs.items():
        path = STUBS / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        print(f"wrote {path.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
