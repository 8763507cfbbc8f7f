"""The native entry points of the extension modules, and a record of those
that Python code calls.

The sanitized runs of scripts/check.sh leave out the tests marked
``plain_only``: they build and inspect the installed package (the wheel, the
stubs) in processes of their own. So that leaving them out can never leave an
entry point unsanitized, every plain run checks that such a test calls no
native entry point in the process of the run (the autouse fixture in
conftest.py): what the sanitized runs keep then calls every entry point that
the whole suite calls.

With VIDLANE_CHECK_ENTRY_POINTS=1 a run records every call on its main thread
and on each thread started after it, and fails when a function or method of
the modules was never called: the way to see that the suite calls every
entry point. It is a diagnostic, not a part of make check: while Python code
is profiled, the interpreter runs it several times slower. Properties and
special methods (``__init__``, ``__eq__``) are called from inside the
interpreter, where no record sees them.
"""

from __future__ import annotations

import importlib
import os
import threading
import types
from typing import Any

# The modules whose functions are ours, in C++.
MODULES = ("vidlane", "vidlane_virtual_card._control", "vidlane_tools._measure")

WHOLE_RUN = os.environ.get("VIDLANE_CHECK_ENTRY_POINTS") == "1"


def _class_functions(cls: type, prefix: str, seen: set[int]) -> dict[str, Any]:
    points: dict[str, Any] = {}
    if id(cls) in seen:
        return points
    seen.add(id(cls))
    for name, value in vars(cls).items():
        if name.startswith("__") or name == "_pybind11_conduit_v1_":  # pybind11's own, between modules
            continue
        if isinstance(value, type):
            points.update(_class_functions(value, f"{prefix}.{name}", seen))
        elif type(value).__name__ == "instancemethod":  # pybind11's methods
            points[f"{prefix}.{name}"] = value.__func__
        elif isinstance(value, staticmethod):
            points[f"{prefix}.{name}"] = value.__func__
        elif isinstance(value, types.BuiltinFunctionType):
            points[f"{prefix}.{name}"] = value
    return points


def native_entry_points() -> dict[str, Any]:
    """Every function and method of the modules by its qualified name."""
    points: dict[str, Any] = {}
    seen: set[int] = set()
    for module_name in MODULES:
        module = importlib.import_module(module_name)
        for name, value in vars(module).items():
            if name.startswith("__"):
                continue
            if isinstance(value, types.BuiltinFunctionType):
                points[f"{module_name}.{name}"] = value
            elif isinstance(value, type) and value.__module__ == module.__name__:
                points.update(_class_functions(value, f"{module_name}.{name}", seen))
    return points


def recorder() -> types.ModuleType | None:
    """vidlane_testing, which records calls, where it is built."""
    try:
        return importlib.import_module("vidlane_testing")
    except ImportError:
        return None


def record_the_whole_run() -> None:
    hooks = recorder()
    if hooks is None:
        raise RuntimeError("VIDLANE_CHECK_ENTRY_POINTS=1 needs vidlane_testing: run scripts/build-test-hooks.sh")

    def record_on_this_thread(*_: object) -> None:
        hooks.record_calls()  # replaces this Python profile function

    hooks.record_calls()
    threading.setprofile(record_on_this_thread)


def called_names(hooks: types.ModuleType) -> set[str]:
    """The names of the entry points recorded as called in this process."""
    called = {id(function) for function in hooks.recorded_calls()}
    return {name for name, function in native_entry_points().items() if id(function) in called}
