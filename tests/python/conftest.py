"""Fixtures shared by the Python tests: the virtual card behind vidlane."""

import gc
import importlib.machinery
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig
import types

import entry_points
import numpy as np
import pytest
import vidlane_virtual_card as virtual_card

# vidlane_testing, the tests' hooks into the core, is built for the tests only
# (scripts/build-test-hooks.sh); it is looked for after everything else, so a
# build tree on PYTHONPATH brings its own.
sys.path.append(str(pathlib.Path(__file__).resolve().parents[2] / "build" / "hooks" / "python"))

# --- native entry points and the sanitized runs (entry_points.py) ---------------

_called_by_workers: set[str] = set()


def pytest_configure(config):
    if entry_points.WHOLE_RUN:
        entry_points.record_the_whole_run()


@pytest.fixture(autouse=True)
def _plain_only_calls_no_native_code(request, default_card):
    """A test left out of the sanitized runs calls no native entry point here
    (the card's reset around every test, default_card, aside)."""
    hooks = entry_points.recorder()
    if request.node.get_closest_marker("plain_only") is None or hooks is None:
        yield
        return
    before = entry_points.called_names(hooks)
    hooks.record_calls()
    yield
    if not entry_points.WHOLE_RUN:
        hooks.stop_recording()
    called = sorted(entry_points.called_names(hooks) - before)
    assert not called, f"a plain_only test calls native entry points, which the sanitized runs would miss: {called}"


@pytest.hookimpl(optionalhook=True)
def pytest_testnodedown(node, error):
    """A pytest-xdist process ended: what it called."""
    _called_by_workers.update(getattr(node, "workeroutput", {}).get("vidlane_entry_points", ()))


def pytest_sessionfinish(session, exitstatus):
    if not entry_points.WHOLE_RUN:
        return
    called = entry_points.called_names(entry_points.recorder())
    if hasattr(session.config, "workeroutput"):  # a pytest-xdist process: its controller checks
        session.config.workeroutput["vidlane_entry_points"] = sorted(called)
        return
    missing = sorted(set(entry_points.native_entry_points()) - _called_by_workers - called)
    if missing:
        print(
            f"\nnative entry points that no test of this run called ({len(missing)}):\n  " + "\n  ".join(missing),
            file=sys.stderr,
        )
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


@pytest.fixture(autouse=True)
def default_card():
    """Every test starts from the virtual card's default set-up and leaves it so.

    A release too many of a card object fails the test that made it.
    """
    virtual_card.reset()
    yield virtual_card
    reports = virtual_card.over_release_reports()
    virtual_card.reset()
    assert not reports, reports


@pytest.fixture
def card(default_card):
    """The virtual card, for tests that also check that every card object was released."""
    yield default_card
    gc.collect()
    assert virtual_card.live_objects() == 0, {
        kind: count for kind, count in virtual_card.accounting().items() if count.live
    }


def load_module(name: str, path: pathlib.Path) -> types.ModuleType:
    """A Python file that is not on the import path (an example, a script),
    imported as module `name` and registered under it (dataclasses look
    their module up there)."""
    module = types.ModuleType(name)
    module.__file__ = str(path)
    sys.modules[name] = module
    importlib.machinery.SourceFileLoader(name, str(path)).exec_module(module)
    return module


def make_device(**fields) -> virtual_card.DeviceConfig:
    """A default device with the given fields changed."""
    config = virtual_card.DeviceConfig()
    for name, value in fields.items():
        setattr(config, name, value)
    return config


def stamp_of(data) -> int:
    """The card's delivery number in the bytes of a frame of a stamped signal
    (Signal.generated(..., stamp_sequence=True)), checked to be one frame's."""
    raw = np.frombuffer(data, dtype=np.uint8)
    words = raw[: raw.size // 8 * 8].view("<u8")
    assert words.size > 0
    stamp = int(words[0])
    assert (words == stamp).all(), "bytes of more than one frame"
    tail = raw[words.size * 8 :]
    assert bytes(tail) == stamp.to_bytes(8, "little")[: tail.size], "a torn last word"
    return stamp


def tool_environment() -> dict:
    """The environment for a program that is not an interpreter of these tests
    (a compiler, nm): without what the sanitized runs preload into the
    interpreter, which would check, and report, the program itself."""
    return {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}


def interpreter_environment(preload: str = "", **variables) -> dict:
    """The environment for a child interpreter: the sanitized runs' preload
    kept first (a sanitizer's runtime must come first), `preload` after it."""
    env = dict(os.environ, **variables)
    env["LD_PRELOAD"] = " ".join(part for part in (os.environ.get("LD_PRELOAD", ""), preload) if part)
    return env


def interposing_library(folder: pathlib.Path, source: str, function: str) -> pathlib.Path:
    """A shared library, built in `folder` from the C `source`, that replaces
    the interpreter's `function` in a child interpreter it is preloaded into
    (interpreter_environment). Skips the test where that cannot work: without
    a C compiler, or where libpython is linked statically."""
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip(f"no C compiler to build a replacement of {function}")
    if not sysconfig.get_config_var("Py_ENABLE_SHARED"):
        pytest.skip(f"the interpreter links libpython statically; {function} cannot be interposed")
    (folder / "library.c").write_text(source)
    library = folder / f"lib{function}.so"
    compile_ = [cc, "-shared", "-fPIC", "-o", str(library), str(folder / "library.c"), "-ldl"]
    subprocess.run(compile_, check=True, env=tool_environment())
    return library
