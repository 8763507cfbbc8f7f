"""A stand-in for the vendor's DeckLink SDK include folder, made from our own declarations.

It is laid out and named as the vendor's folder is on Linux: ``DeckLinkAPI.h``
(with a header it includes) and ``DeckLinkAPIDispatch.cpp``, the code that
loads the driver's library at run time and provides
``CreateDeckLinkIteratorInstance``. Its driver is the virtual card's library,
named by path when the folder is made. A build with
``VIDLANE_DECKLINK_SDK=<folder>`` then compiles against it as it would against
the vendor's SDK, and drives the virtual card through the vendor's route.

It declares what our declarations (platform/sdk/include/decklink_api.h)
declare, with the same layout (so the virtual card, built against ours,
serves it), but in the vendor's manner where ours are only our own
convenience: interface IDs as constants of a 16-byte structure without an
equality operator, no ID of IUnknown, the constants as plain enumerations,
and none of our helpers (DeckLinkIID, make_iid, bmd_fourcc, the X-macro
lists). A module source that leaned on any of those would not compile
against it.

    python tests/support/stand_in_sdk.py FOLDER DRIVER_LIBRARY
"""

from __future__ import annotations

import argparse
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
DECLARATIONS = ROOT / "platform" / "sdk" / "include" / "decklink_api.h"
MODES = ROOT / "src" / "core" / "display_modes.def"
DRIVER_ABI = ROOT / "platform" / "dispatch" / "driver_abi.h"

# What the stand-in must not hold: our helpers, and an ID of IUnknown.
OURS_ONLY = ["DeckLinkIID", "make_iid", "bmd_fourcc", "VL_", "operator==", "IID_IUnknown", "struct IID"]

COM_HEADER = "StandInCOM.h"


def _fourcc(code: str) -> str:
    assert len(code) == 4, code
    return f"0x{int.from_bytes(code.encode('latin-1'), 'big'):08X}"


def _value(text: str) -> str:
    """A constant's value in our declarations, as plain C++."""
    text = re.sub(r'bmd_fourcc\("(.{4})"\)', lambda m: _fourcc(m.group(1)), text)
    return text.replace("std::int64_t(", "int64_t(").strip()


def _macro_bodies(source: str) -> dict[str, str]:
    """The bodies of the function-like macros of `source`, continuation lines joined."""
    joined = re.sub(r"\\\n", " ", source)
    return {m.group(1): m.group(2) for m in re.finditer(r"^#define (\w+)\(X\)(.*)$", joined, re.M)}


def _entries(body: str) -> list[tuple[str, str]]:
    """The X(name, value) entries of a macro body; a value may hold parentheses."""
    entries = []
    for start in re.finditer(r"\bX\(", body):
        depth, i = 1, start.end()
        while depth:
            depth += {"(": 1, ")": -1}.get(body[i], 0)
            i += 1
        name, _, value = body[start.end() : i - 1].partition(",")
        entries.append((name.strip(), value.strip()))
    return entries


def _iid_bytes(fields: str) -> list[int]:
    d1, d2, d3, *rest = (int(part, 16) for part in fields.split(","))
    assert len(rest) == 8, fields
    return [*d1.to_bytes(4, "big"), *d2.to_bytes(2, "big"), *d3.to_bytes(2, "big"), *rest]


def _iid_constant(name: str, fields: str) -> str:
    return f"static const REFIID {name} = {{{', '.join(f'0x{b:02X}' for b in _iid_bytes(fields))}}};"


def com_header(declarations: str) -> str:
    results = re.findall(r"^constexpr HRESULT \w+ = .*;$", declarations, re.M)
    unknown = re.search(r"^class IUnknown \{.*?^\};$", declarations, re.M | re.S)
    assert results and unknown
    fields = "\n".join(f"    unsigned char byte{i};" for i in range(16))
    return "\n".join(
        [
            "#pragma once",
            "",
            "// The COM conventions of the stand-in SDK: result codes, interface IDs, IUnknown.",
            "",
            "#include <stdint.h>",
            "",
            "typedef int32_t HRESULT;",
            "typedef uint32_t ULONG;",
            "",
            *results,
            "",
            "// An interface ID: 16 bytes in the order its text reads.",
            f"typedef struct {{\n{fields}\n}} StandInUUIDBytes;",
            "typedef StandInUUIDBytes REFIID;",
            "",
            unknown.group(0),
            "",
        ]
    )


def api_header(declarations: str, modes: str) -> str:
    macros = _macro_bodies(declarations)
    lines = [
        "#pragma once",
        "",
        "// A stand-in for the vendor's DeckLinkAPI.h, made from vidlane's own SDK",
        "// declarations by tests/support/stand_in_sdk.py.",
        "",
        "#include <stdint.h>",
        "",
        "#include <cstdint>",
        "",
        f'#include "{COM_HEADER}"',
        "",
        "// Interface and class IDs",
    ]
    for name, fields in _entries(macros["VL_SDK_INTERFACES"]):
        if name != "IUnknown":
            lines.append(_iid_constant(f"IID_{name}", fields))
    clsid = re.search(r"CLSID_CDeckLinkIterator =\s*make_iid\(([^)]*)\)", declarations)
    assert clsid
    lines += [_iid_constant("CLSID_CDeckLinkIterator", clsid.group(1)), "", "// Value types"]
    types = {}
    for width, name in re.findall(r"^typedef std::(\w+) (BMD\w+);$", declarations, re.M):
        types[name] = width
        lines.append(f"typedef {width} {name};")

    # The constants, by type: the display modes, then each group of ours.
    constants: dict[str, list[tuple[str, str]]] = {"BMDDisplayMode": []}
    for member, code in re.findall(r'^VL_DISPLAY_MODE\((\w+), "(.{4})"', modes, re.M):
        constants["BMDDisplayMode"].append((f"bmdMode{member}", _fourcc(code)))
    unknown_mode = re.search(r'bmdModeUnknown = bmd_fourcc\("(.{4})"\)', declarations)
    assert unknown_mode
    constants["BMDDisplayMode"].append(("bmdModeUnknown", _fourcc(unknown_mode.group(1))))
    for block in re.finditer(
        r"^#define VL_X\(name, value\) constexpr (\w+) name = value;\n(.*?)^#undef VL_X", declarations, re.M | re.S
    ):
        for group in re.findall(r"(VL_SDK_\w+)\(VL_X\)", block.group(2)):
            constants.setdefault(block.group(1), []).extend(
                (name, _value(value)) for name, value in _entries(macros[group])
            )
    for type_name, entries in constants.items():
        assert type_name in types, type_name
        body = "\n".join(f"    {name} = {value}," for name, value in entries)
        lines += ["", f"enum _{type_name} : {type_name} {{\n{body}\n}};"]

    interfaces = declarations.index("// Interfaces.")
    lines += ["", "// " + "-" * 75, declarations[interfaces:].rstrip(), ""]
    return "\n".join(lines)


def dispatch_source(driver_library: pathlib.Path) -> str:
    entry = re.search(r"#define VL_DRIVER_ENTRY_SYMBOL (\w+)", DRIVER_ABI.read_text())
    assert entry
    return f"""// The stand-in SDK's dispatch code: the entry point loads the driver's
// library at run time, once, and asks it for a device iterator. Its driver is
// the virtual card's library, named when the folder was made.

#include <dlfcn.h>

#include <mutex>

#include "DeckLinkAPI.h"

namespace {{

const char kDriverLibrary[] = "{driver_library}";
const char kDriverEntry[] = "{entry.group(1)}";

typedef IDeckLinkIterator *(*CreateIterator)(void);

CreateIterator gCreateIterator = nullptr;
std::once_flag gLoaded;

void LoadDriver() {{
    void *library = dlopen(kDriverLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) gCreateIterator = reinterpret_cast<CreateIterator>(dlsym(library, kDriverEntry));
}}

}}  // namespace

extern "C" IDeckLinkIterator *CreateDeckLinkIteratorInstance(void) {{
    std::call_once(gLoaded, LoadDriver);
    return gCreateIterator != nullptr ? gCreateIterator() : nullptr;
}}
"""


def make_stand_in_sdk(folder: pathlib.Path, driver_library: pathlib.Path) -> pathlib.Path:
    """Writes the stand-in SDK folder (made if missing); its dispatch code loads
    `driver_library`, by its absolute path. Returns the folder."""
    declarations = DECLARATIONS.read_text()
    files = {
        COM_HEADER: com_header(declarations),
        "DeckLinkAPI.h": api_header(declarations, MODES.read_text()),
        "DeckLinkAPIDispatch.cpp": dispatch_source(driver_library.resolve()),
    }
    for name, text in files.items():
        found = [word for word in OURS_ONLY if word in text]
        assert not found, f"{name} holds {found}, which the vendor's SDK is not taken to have"
    folder.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (folder / name).write_text(text)
    return folder


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("driver_library", type=pathlib.Path, help="the virtual card's libvidlane_virtual_card.so")
    arguments = parser.parse_args()
    print(make_stand_in_sdk(arguments.folder, arguments.driver_library))
