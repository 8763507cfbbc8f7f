"""The module at the edges of a process: it never lets go of the interpreter
lock, so daemon threads may be inside any call while the interpreter exits;
a child made by fork() during a capture leaves the parent's devices alone and
opens its own; an import in a subinterpreter is refused; an object made
without __init__ is refused by every method and property.

What these tests look for would crash or hang the test run itself, so each
runs in child interpreters. A fault that depends on timing is looked for RUNS
times over: one that shows in a third of the runs is missed once in more than
a hundred test runs."""

import json
import os
import subprocess
import sys
import textwrap

import pytest
from conftest import interposing_library, interpreter_environment

pytest.importorskip("vidlane_testing")

RUNS = 12


def run_program(program, timeout=120, **variables):
    """A child interpreter running `program`, with this run's import path and
    sanitizer set-up; what it leaves behind at exit is deliberate, so the leak
    check is off for it."""
    env = interpreter_environment(variables.pop("preload", ""), PYTHONPATH=os.pathsep.join(sys.path), **variables)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    if "TSAN_OPTIONS" in env:  # a forked child starts the card's threads of its own
        env["TSAN_OPTIONS"] += ":die_after_fork=0"
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(program)], capture_output=True, text=True, timeout=timeout, env=env
    )


# --- the interpreter lock ----------------------------------------------------------
#
# A preloaded library counts the calls of PyEval_SaveThread, by which numpy
# (and any extension module) lets go of the lock, made from outside the
# interpreter's own library. It works where the interpreter's library is
# shared; numpy's own copy of a strided view shows that it counts.

LOCK_COUNTER = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
long vidlane_lock_releases = 0;
void *PyEval_SaveThread(void) {
    static void *(*real)(void);
    if (!real) real = (void *(*)(void))dlsym(RTLD_NEXT, "PyEval_SaveThread");
    ++vidlane_lock_releases;
    return real();
}
"""


@pytest.fixture(scope="module")
def lock_counter(tmp_path_factory):
    return interposing_library(tmp_path_factory.mktemp("lock_counter"), LOCK_COUNTER, "PyEval_SaveThread")


# Every converter with every kind of input that is copied or cast, the
# output's frames of each kind, and every method of both device classes.
LOCK_PROGRAM = """
    import array, ctypes, json
    import numpy as np
    import vidlane, vidlane_testing
    import vidlane_virtual_card as vc
    from method_calls import arguments, instance_members

    releases = ctypes.c_long.in_dll(ctypes.CDLL(None), "vidlane_lock_releases")
    counts = {}

    def count(what, function, *args):
        before = releases.value
        function(*args)
        counts[what] = releases.value - before

    W, H = 96, 32  # whole v210 blocks; every input above numpy's threshold of 500 elements
    rng = np.random.default_rng(1)
    count("numpy's copy of a strided view", np.ascontiguousarray, rng.random((H, W, 3))[..., ::-1])

    rows = vidlane_testing.converters()
    packed = {}
    for row in rows:
        if row["direction"] != "packer":
            continue
        dtype = np.dtype(row["sample"])
        top = np.iinfo(dtype).max if dtype.kind == "u" else 1.0
        rgb = (rng.random((H, W, 3)) * top).astype(dtype)
        function = getattr(vidlane, row["name"])
        packed.setdefault(row["format"], function(rgb, W, H))
        wide = rgb.astype(np.float64)
        for kind, given in {
            "strided": rgb[..., ::-1],
            "cast": wide,
            "cast and strided": wide[::-1],
            "a list": rgb.tolist(),
        }.items():
            count(f"{row['name']}, {kind}", function, given, W, H)
    for row in rows:
        if row["direction"] == "packer":
            continue
        bytes_ = packed[row["format"]]
        words = bytes_.astype(np.uint16)
        function = getattr(vidlane, row["name"])
        for kind, given in {
            "strided": np.repeat(bytes_, 2)[::2],
            "cast": words,
            "cast and strided": np.repeat(words, 2)[::2],
            "strided raw bytes": memoryview(np.repeat(bytes_, 2).tobytes())[::2],
            "an array.array of words": array.array("H", words.tobytes()),
        }.items():
            count(f"{row['name']}, {kind}", function, given, W, H)

    vc.set_signal(0, vc.Signal.generated(vidlane.DisplayMode.NTSC))
    for cls in (vidlane.DeckLinkOutput, vidlane.DeckLinkInput):
        device = cls()
        device.initialize(0)
        for name, method in instance_members(cls).items():
            args = (1,) if name == "set_queue_depth" else arguments(method, vidlane, cls)  # 0 is refused
            count(f"{cls.__name__}.{name}", method, device, *args)
    output = vidlane.DeckLinkOutput()
    output.initialize(0)
    output.setup_output(output.get_video_settings(vidlane.DisplayMode.NTSC))
    frame = np.arange(4000, dtype=np.uint8)
    for kind, given in {
        "strided": np.repeat(frame, 2)[::2],
        "cast": frame.astype(np.uint16),
        "strided raw bytes": memoryview(np.repeat(frame, 2).tobytes())[::2],
    }.items():
        count(f"set_frame_data, {kind}", output.set_frame_data, given)
    capture = vidlane.DeckLinkInput()
    capture.initialize(0)
    capture.start_capture()
    captured = vidlane.CapturedFrame()
    count("capture_frame", capture.capture_frame, captured)
    count("CapturedFrame.data", lambda: captured.data)
    print(json.dumps(counts))
"""


def test_no_call_lets_go_of_the_interpreter_lock(lock_counter):
    run = run_program(LOCK_PROGRAM, preload=str(lock_counter))
    assert run.returncode == 0, run.stderr
    counts = json.loads(run.stdout)
    assert counts.pop("numpy's copy of a strided view") > 0, "the counter counts nothing"
    assert {what: n for what, n in counts.items() if n} == {}


# --- exit with daemon threads --------------------------------------------------------

# Daemon threads inside calls that copy or cast their input, for every kind of
# copy and cast, as the interpreter exits.
EXIT_PROGRAM = """
    import threading, time
    import numpy as np
    import vidlane

    W, H = 384, 216  # whole v210 blocks
    rgb = np.random.default_rng(1).random((H, W, 3), dtype=np.float32)
    packed = vidlane.rgb_float_to_yuv10(rgb, W, H)
    output = vidlane.DeckLinkOutput()
    output.initialize(0)
    output.setup_output(output.get_video_settings(vidlane.DisplayMode.HD1080p25))

    def loop(function, *args):
        while True:
            function(*args)

    for function, *args in [
        (vidlane.rgb_float_to_yuv10, rgb[..., ::-1], W, H),
        (vidlane.rgb_float_to_yuv10, rgb.astype(np.float64), W, H),
        (vidlane.unpack_v210, np.repeat(packed, 2)[::2], W, H),
        (vidlane.yuv10_to_rgb_float, packed.astype(np.uint16), W, H),
        (vidlane.unpack_v210, memoryview(np.repeat(packed, 2).tobytes())[::2], W, H),
        (output.set_frame_data, np.repeat(packed, 2)[::2]),
        (output.set_frame_data, packed.astype(np.uint16)),
    ]:
        threading.Thread(target=loop, args=(function, *args), daemon=True).start()
    time.sleep(0.1)
"""


def test_the_interpreter_exits_cleanly_with_daemon_threads_inside_calls():
    for _ in range(RUNS):
        run = run_program(EXIT_PROGRAM)
        assert (run.returncode, run.stderr) == (0, "")


# --- fork ------------------------------------------------------------------------------

# A child forked while the parent captures at a high rate (so that the fork
# lands among the driver's callbacks) calls every method of the parent's
# objects, lets one go with cleanup() and the other at exit, and captures on
# a device of its own; the parent then goes on capturing.
FORK_PROGRAM = """
    import json, os, sys, time
    import vidlane
    import vidlane_virtual_card as vc
    from method_calls import arguments, instance_members

    config = vc.DeviceConfig()
    config.input_frame_rate = 2000.0
    vc.configure([config])
    vc.set_signal(0, vc.Signal.generated(vidlane.DisplayMode.HD1080p50))
    capture = vidlane.DeckLinkInput()
    playback = vidlane.DeckLinkOutput()
    assert capture.initialize(0) and capture.start_capture()
    assert playback.initialize(0) and playback.setup_output(playback.get_video_settings(vidlane.DisplayMode.NTSC))
    frame = vidlane.CapturedFrame()
    assert capture.capture_frame(frame, 5000)

    child = os.fork()
    if child == 0:
        # records with their defaults
        defaults = (vidlane.VideoSettings, vidlane.OutputInfo, vidlane.PixelFormat, vidlane.CaptureStats)
        calls = []
        for device in (capture, playback):
            cls = type(device)
            for name, method in instance_members(cls).items():
                if name != "cleanup":
                    result = method(device, *arguments(method, vidlane, cls))
                    failed = result in (False, None, []) or isinstance(result, defaults)
                    calls.append([cls.__name__, name, failed or repr(result)])
        capture.cleanup()
        own = vidlane.DeckLinkInput()
        captured = own.initialize(0) and own.start_capture() and own.capture_frame(vidlane.CapturedFrame(), 5000)
        print(json.dumps({"calls": calls, "own capture": captured}), flush=True)
        sys.exit(0)  # `playback` and `own` go at exit

    deadline = time.monotonic() + 60
    while not (ended := os.waitpid(child, os.WNOHANG))[0] and time.monotonic() < deadline:
        time.sleep(0.01)
    if not ended[0]:
        os.kill(child, 9)
        os.waitpid(child, 0)
    exit_code = os.waitstatus_to_exitcode(ended[1]) if ended[0] else "never exited"
    print(json.dumps({"child": exit_code, "parent captures": capture.capture_frame(frame, 5000)}))
"""

PARENTS = {
    "DeckLinkInput": "DeckLink input belongs to the parent process",
    "DeckLinkOutput": "DeckLink output belongs to the parent process",
}


def test_a_child_forked_during_capture_leaves_the_parents_devices_alone():
    for _ in range(RUNS):
        run = run_program(FORK_PROGRAM)
        assert run.returncode == 0, run.stderr
        child, parent = (json.loads(line) for line in run.stdout.splitlines())
        assert parent == {"child": 0, "parent captures": True}
        # Every method of the parent's objects failed, each with its line.
        assert [call for call in child["calls"] if call[2] is not True] == []
        assert run.stderr.splitlines() == [PARENTS[cls] for cls, _, _ in child["calls"]]
        assert {cls for cls, _, _ in child["calls"]} == set(PARENTS)
        assert child["own capture"] is True


# --- subinterpreters ----------------------------------------------------------------------

SUBINTERPRETER_PROGRAM = """
    import _xxsubinterpreters as interpreters

    def import_in_subinterpreter(module):
        interpreter = interpreters.create()
        try:
            interpreters.run_string(interpreter, f"import {module}")
            return "imported"
        except interpreters.RunFailedError as error:
            return str(error)
        finally:
            interpreters.destroy(interpreter)

    # Before and after the main interpreter imported them.
    for _ in range(2):
        for module in ("vidlane", "vidlane_virtual_card"):
            print(import_in_subinterpreter(module))
        import vidlane, vidlane_virtual_card
    print(vidlane.DeckLinkOutput().get_device_list())
"""


def test_an_import_in_a_subinterpreter_is_refused():
    run = run_program(SUBINTERPRETER_PROGRAM, timeout=60)
    assert run.returncode == 0, run.stderr
    why = (
        "can only be imported in the main interpreter, not in a subinterpreter: "
        "its state exists once in the process, in the main interpreter"
    )
    assert run.stdout.splitlines() == [
        f"<class 'ImportError'>: vidlane {why}",
        f"<class 'ImportError'>: vidlane_virtual_card._control {why}",
    ] * 2 + ["['Virtual DeckLink']"]


# --- objects made without __init__ --------------------------------------------------------

HALF_MADE_PROGRAM = """
    import json
    import vidlane
    import vidlane_virtual_card._control as control
    from vidlane_tools import _measure
    from method_calls import arguments, classes, instance_members

    outcomes = {}
    for module in (vidlane, control, _measure):
        for cls in classes(module):
            made = None
            try:
                made = cls()
            except TypeError:  # a class Python cannot make; its objects come from the module
                pass
            unmade = cls.__new__(cls)
            for name, member in instance_members(cls).items():
                attempts = {}
                if isinstance(member, property):
                    attempts["get"] = lambda: getattr(unmade, name)
                    if member.fset is not None and made is not None:
                        attempts["set"] = lambda: setattr(unmade, name, getattr(made, name))
                else:
                    attempts["call"] = lambda: member(unmade, *arguments(member, module, cls))
                for how, attempt in attempts.items():
                    try:
                        outcome = f"returned {attempt()!r}"
                    except Exception as error:
                        outcome = f"{type(error).__name__}: {error}"
                    outcomes[f"{module.__name__}.{cls.__name__}.{name} ({how})"] = outcome
    print(json.dumps(outcomes))
"""


def test_every_method_and_property_refuses_an_object_made_without_init():
    run = run_program(HALF_MADE_PROGRAM, timeout=60)
    assert run.returncode == 0, run.stderr
    outcomes = json.loads(run.stdout)
    refused = "TypeError: the object was created without __init__(): create it by calling its class"
    assert {what: outcome for what, outcome in outcomes.items() if outcome != refused} == {}
    assert "vidlane.CapturedFrame.data (get)" in outcomes
    assert "vidlane.DeckLinkOutput.initialize (call)" in outcomes
    assert "vidlane.VideoSettings.width (set)" in outcomes
    assert "vidlane.PixelFormat.__int__ (call)" in outcomes
    assert "vidlane_tools._measure.LightModel.measure (call)" in outcomes
