"""Nothing lost at the edges of the machine: memory running out, signals, frames
the card cannot give, a full disk and long names. Each case checks the counts
against the files (whole, none left over) and the exit status.

The command runs in a child interpreter where a limit or a signal must not
reach the test's own process: the child sets its memory limit itself
(resource.setrlimit, after its imports, as a headroom over what it uses) and
sends itself the signals at chosen moments of the capture (DRIVER). The
address-space and data limits cannot be set under a sanitizer, which
reserves terabytes of address space: those cases are skipped there, and
tests/cpp/input/test_intake_memory.cpp refuses intake's memory under the
sanitizers instead.
"""

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest
import vidlane as vl
import vidlane_virtual_card as vc
from conftest import interpreter_environment, make_device, tool_environment
from vidlane_tools import images, memory
from vidlane_tools.cli.main import main
from vidlane_tools.commands import grab

under_sanitizer = pytest.mark.skipif(
    any(hasattr(ctypes.CDLL(None), symbol) for symbol in ("__asan_init", "__tsan_init")),
    reason="a sanitizer's address space is beyond any address-space or data limit",
)

# The command in a child interpreter, after set-up from the JSON in its first argument:
#   rate:      frames a second from the card's input
#   feed:      [mode, pixel format]: a plain generated signal of that format, fed directly
#   fault:     [operation, after, times]: calls of the card that fail
#   headroom:  bytes the address space may still grow by once everything is imported
#   signals:   [[signal, moment, n]]: the child sends itself the signal when the n-th
#              frame has been taken ("taken"), as the n-th file begins ("writing"),
#              or halfway through the n-th image's hidden file ("inside")
DRIVER = r"""
import json, os, resource, signal, sys
signal.signal(signal.SIGINT, signal.default_int_handler)  # as at a terminal
spec = json.loads(sys.argv.pop(1))
import vidlane as vl, vidlane_virtual_card as vc
from vidlane_tools import devices, memory
from vidlane_tools.commands import grab
from vidlane_tools.__main__ import run

if "rate" in spec:
    config = vc.DeviceConfig()
    config.input_frame_rate = spec["rate"]
    vc.configure([config])
if "feed" in spec:
    mode, fmt = vl.DisplayMode.__members__[spec["feed"][0]], vl.PixelFormat.__members__[spec["feed"][1]]
    vc.set_signal(0, vc.Signal.generated(int(mode), flags=vc.detected_flags_for(int(fmt)), pattern=b"\x40\x02\x10\x08"))
if "fault" in spec:
    operation, after, times = spec["fault"]
    vc.fail(operation, times=times, after=after)

moments = {}
for name, moment, n in spec.get("signals", []):
    moments.setdefault(moment, []).append([n, getattr(signal, name)])

def at(moment):
    calls = [0]
    def reached():
        calls[0] += 1
        for n, signum in moments.get(moment, []):
            if n == calls[0]:
                os.kill(os.getpid(), signum)
    return reached

taken, writing, inside = at("taken"), at("writing"), at("inside")
next_frame, write_frame, write_image = devices.Capture.next, grab._write_frame, grab.write_image

def counted_next(self, *args, **kwargs):
    frame = next_frame(self, *args, **kwargs)
    taken()
    return frame

def counted_write_frame(*args, **kwargs):
    writing()
    return write_frame(*args, **kwargs)

def halfway_write_image(path, *args, **kwargs):
    path.write_bytes(b"half a picture")
    inside()
    return write_image(path, *args, **kwargs)

devices.Capture.next, grab._write_frame, grab.write_image = counted_next, counted_write_frame, halfway_write_image

if "headroom" in spec:
    used = memory._in_use()["VmSize"]
    resource.setrlimit(resource.RLIMIT_AS, (used + spec["headroom"], resource.RLIM_INFINITY))
sys.argv = ["vidlane", *sys.argv[1:]]
sys.exit(run())
"""


def command(folder, spec, *argv, prefix=(), preexec_fn=None):
    """The command run by DRIVER in `folder`."""
    return subprocess.run(
        [*prefix, sys.executable, "-c", DRIVER, json.dumps(spec), *argv],
        capture_output=True,
        text=True,
        cwd=folder,
        env=interpreter_environment(),
        preexec_fn=preexec_fn,
        timeout=600,
    )


def counts(out):
    found = re.search(r"frames: arrived (\d+), written (\d+), lost (\d+)", out)
    assert found, out
    arrived, written, lost = map(int, found.groups())
    assert arrived == written + lost
    return arrived, written, lost


def one_line(err):
    """The command's one line on standard error, without a traceback."""
    lines = err.strip().splitlines()
    assert len(lines) == 1 and "Traceback" not in err, err
    return lines[0]


def whole_files(folder, kind, written, size=None):
    """The frames' files in `folder`: `written` of them, each whole, and nothing
    else, no hidden file in particular."""
    suffix = grab.KINDS[kind]
    frames = sorted(folder.glob(f"f_*{suffix}"))
    assert len(frames) == written, sorted(p.name for p in folder.iterdir())
    expected = {p.name for p in frames} | ({p.with_suffix(".json").name for p in frames} if kind == "raw" else set())
    assert {p.name for p in folder.iterdir() if p.name.startswith(("f_", "."))} == expected
    for path in frames:
        if kind == "raw":
            sidecar = json.loads(path.with_suffix(".json").read_text())
            assert path.stat().st_size == sidecar["row_bytes"] * sidecar["height"]
        else:
            assert images.read_image(path).shape == (size or (486, 720)) + (3,)


# --- signals ---------------------------------------------------------------------

SIGNAL_CASES = {
    # the first Ctrl-C or SIGTERM stops capturing, writes what is held and says so
    "Ctrl-C while capturing": ([["SIGINT", "taken", 30]], 130, "interrupted: stopped capturing and wrote the"),
    "SIGTERM while capturing": ([["SIGTERM", "taken", 30]], 143, "terminated: stopped capturing and wrote the"),
    "SIGTERM while writing": ([["SIGTERM", "writing", 3]], 143, "terminated: stopped capturing and wrote the"),
    # a second one stops at once, in the middle of a file, which is not left behind
    "a second Ctrl-C while writing": (
        [["SIGINT", "taken", 10], ["SIGINT", "inside", 3]],
        130,
        "interrupted again: stopped at once",
    ),
}


@pytest.mark.parametrize("case", SIGNAL_CASES)
def test_a_signal_stops_capturing_and_the_frames_held_are_written(tmp_path, case):
    signals, status, said = SIGNAL_CASES[case]
    argv = ["grab", "--count", "200", "--mode", "NTSC", "--out", "f_{n:03}.png", "--virtual-card-signal", "bars"]
    if case == "SIGTERM while writing":
        argv[2] = "20"
    child = command(tmp_path, {"rate": 200, "signals": signals}, *argv)
    assert child.returncode == status, child.stderr
    assert said in one_line(child.stderr)
    arrived, written, lost = counts(child.stdout)
    whole_files(tmp_path, "png", written)
    if "second" in case:
        assert written == 2 and lost > 0  # the third file was under way
    else:
        assert written >= (3 if "writing" in case else 30) and lost == 0


class Stop(Exception):
    pass


def raise_stop(signum, frame):
    raise Stop


# (call, the handler, raised, how long the call lasts at most): next_frame runs
# a handler within 50 ms of a wait; capture_frame keeps the lock throughout,
# and the handler runs once it returns.
WAIT_CASES = {
    "next_frame raises what the handler raises": ("next_frame", raise_stop, True, 0.3 + 0.25),
    "next_frame goes on when the handler raises nothing": ("next_frame", lambda *_: None, False, 1.0 + 0.25),
    "capture_frame raises after its timeout": ("capture_frame", raise_stop, True, 1.0 + 0.5),
}


@pytest.mark.parametrize("case", WAIT_CASES)
def test_next_frame_wakes_for_signals_while_it_waits(card, capfd, case):
    method, handler, raised, at_most = WAIT_CASES[case]
    dev = vl.DeckLinkInput()
    assert dev.initialize(0) and dev.start_capture()  # no signal at the input: never a frame
    frame = vl.CapturedFrame()
    previous = signal.signal(signal.SIGALRM, handler)
    start = time.monotonic()
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    try:
        if raised:
            with pytest.raises(Stop):
                getattr(dev, method)(frame, 1000)
        else:
            assert not getattr(dev, method)(frame, 1000)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        dev.cleanup()
    took = time.monotonic() - start
    assert (took >= 1.0) == (method == "capture_frame" or not raised)
    assert took < at_most and frame.sequence == 0
    capfd.readouterr()


# --- frames the card cannot give ----------------------------------------------------


def run(capsys, *argv):
    status = main(list(argv))
    out, err = capsys.readouterr()
    return status, out, err


@pytest.mark.parametrize("command_name", ["grab", "check"])
def test_an_unreadable_frame_is_counted_lost_and_the_rest_kept(capsys, tmp_path, command_name):
    # the card fails one frame's bytes after 10 frames
    vc.configure([make_device(input_frame_rate=200)])
    vc.fail("IDeckLinkVideoInputFrame::GetBytes", after=10)
    common = ["--mode", "NTSC", "--virtual-card-signal", "bars"]
    if command_name == "grab":
        status, out, err = run(capsys, "grab", "--count", "20", "--out", str(tmp_path / "f_{n:02}.raw"), *common)
        assert counts(out) == (21, 20, 1)
        whole_files(tmp_path, "raw", 20)
    else:
        status, out, err = run(capsys, "check", "--frames", "20", "--json", *common)
        report = json.loads(out)
        assert report["frames"] == {"arrived": 21, "lost": 1, "captured": 20}
        assert any("1 frame arrived unreadable" in failure for failure in report["failures"])
    assert status == 1 and "unreadable" in one_line(err)


def test_frames_that_never_become_readable_end_the_grab_with_what_was_written(capsys, tmp_path):
    vc.configure([make_device(input_frame_rate=200)])
    vc.fail("IDeckLinkVideoInputFrame::GetBytes", after=5, times=vc.ALWAYS)
    status, out, err = run(
        capsys,
        "grab",
        "--count",
        "20",
        "--out",
        str(tmp_path / "f_{n:02}.raw"),
        "--mode",
        "NTSC",
        "--virtual-card-signal",
        "bars",
    )
    arrived, written, lost = counts(out)
    assert status == 1 and written == 5 and lost > 0
    assert "no readable frame at the input of device 0" in one_line(err)
    whole_files(tmp_path, "raw", 5)


# --- memory ----------------------------------------------------------------------


@under_sanitizer
def test_every_frame_is_counted_when_memory_runs_out_at_intake(tmp_path):
    # a queue of 32 and a consumer that keeps every frame, under an address-space limit
    program = r"""
import json, resource, vidlane as vl, vidlane_virtual_card as vc
from vidlane_tools import memory
config = vc.DeviceConfig()
config.input_frame_rate = 300
vc.configure([config])
vc.set_signal(0, vc.Signal.generated(int(vl.DisplayMode.HD1080p50), stamp_sequence=True))
dev = vl.DeckLinkInput()
dev.initialize(0)
dev.set_queue_depth(32)
resource.setrlimit(resource.RLIMIT_AS, (memory._in_use()["VmSize"] + (400 << 20), resource.RLIM_INFINITY))
dev.start_capture()
frames, kept, unreadable = [], [], 0
# every frame kept until ten found no memory; then they are let go, and frames come whole again
held = 0
while unreadable < 10 or len(kept) < held + 20:
    frame = vl.CapturedFrame()
    if dev.next_frame(frame, 2000):
        kept.append(frame.sequence)
        if unreadable < 10:
            frames.append(frame)
    else:
        unreadable += 1
        if unreadable == 10:
            frames.clear()
            held = len(kept)
dev.stop_capture()
stats = dev.get_capture_stats()
print(json.dumps({"kept": kept, "unreadable": unreadable, "delivered": vc.status(0).frames_delivered,
                  **{name: getattr(stats, name) for name in ("frames_arrived", "frames_returned", "frames_dropped",
                                                          "invalid_frames", "no_signal_frames")}}))
"""
    child = subprocess.run(
        [sys.executable, "-c", program], capture_output=True, text=True, env=interpreter_environment(), timeout=300
    )
    assert child.returncode == 0, child.stderr
    found = json.loads(child.stdout)
    kept = found["kept"]
    assert found["unreadable"] > 0 and found["invalid_frames"] >= found["unreadable"]
    assert found["frames_arrived"] + found["no_signal_frames"] == found["delivered"], found
    assert found["frames_arrived"] == found["frames_returned"] + found["frames_dropped"]
    gaps = sum(b - a - 1 for a, b in zip(kept, kept[1:]))
    assert gaps == found["unreadable"], "each frame without memory is a gap in the numbers"


@under_sanitizer
@pytest.mark.parametrize(
    "limit, field", [(memory.resource.RLIMIT_AS, "VmSize"), (memory.resource.RLIMIT_DATA, "VmData")], ids=["AS", "DATA"]
)
def test_the_memory_at_hand_is_within_the_limits_in_force(limit, field):
    program = f"""
import resource
from vidlane_tools import memory
resource.setrlimit({limit}, (memory._in_use()["{field}"] + (300 << 20), resource.RLIM_INFINITY))
print(memory.memory_at_hand())
"""
    child = subprocess.run(
        [sys.executable, "-c", program], capture_output=True, text=True, env=interpreter_environment(), timeout=120
    )
    assert child.returncode == 0, child.stderr
    assert 250 << 20 < int(child.stdout) <= 300 << 20


@under_sanitizer
def test_grab_under_a_memory_limit_writes_within_it(tmp_path):
    # about 280 MB of frames under 150 MB of headroom: held in batches within it
    child = command(
        tmp_path,
        {"rate": 200, "headroom": 150 << 20},
        "grab",
        "--count",
        "300",
        "--mode",
        "NTSC",
        "--out",
        "f_{n:03}.raw",
        "--virtual-card-signal",
        "bars",
    )
    assert child.returncode in (0, 1) and "Traceback" not in child.stderr, child.stderr
    arrived, written, lost = counts(child.stdout)
    assert written == 300
    assert bool(lost) == (child.returncode == 1)
    if lost:
        assert "frames lost" in one_line(child.stderr)
    whole_files(tmp_path, "raw", written)


@under_sanitizer
def test_a_frame_too_large_to_convert_in_the_memory_at_hand_is_one_line_with_status_2(tmp_path):
    # an 8K R12L frame (149 MB) under a limit that holds it and the card's own copy, not its conversion to floats
    child = command(
        tmp_path,
        {"feed": ["Mode8K4320p25", "RGB12"], "headroom": 420 << 20},
        "grab",
        "--mode",
        "Mode8K4320p25",
        "--format",
        "R12L",
        "--out",
        "f_{n}.tiff",
    )
    assert child.returncode == 2, child.stderr
    assert one_line(child.stderr).startswith("vidlane grab: not enough memory to write frame 0 as tiff")
    assert counts(child.stdout) == (1, 0, 1)
    whole_files(tmp_path, "tiff", 0)


def test_memory_running_out_anywhere_is_one_line_with_status_2(capsys, monkeypatch):
    from vidlane_tools.cli import options

    def exhausted(*args, **kwargs):
        raise MemoryError("Unable to allocate 1.52 GiB for an array with shape (4320, 7680, 3)")

    monkeypatch.setattr(options, "build_signal", exhausted)
    status, _, err = run(capsys, "check", "--virtual-card-signal", "bars")
    assert status == 2
    assert one_line(err).startswith("vidlane check: not enough memory (Unable to allocate 1.52 GiB")


def test_memory_running_short_while_writing_stops_capturing_and_writes_what_is_held(capsys, tmp_path, monkeypatch):
    # the third frame's conversion finds no memory once; with capture stopped it
    # does. Frames come at a rate that writing 16-bit PNG two at a time keeps up
    # with, so that the input's queue loses none while they are written.
    vc.configure([make_device(input_frame_rate=30)])
    decode, calls = grab.decode_captured, []

    def short_once(frame):
        calls.append(frame.sequence)
        if len(calls) == 3:
            raise MemoryError
        return decode(frame)

    monkeypatch.setattr(grab, "decode_captured", short_once)
    monkeypatch.setattr(grab.Capture, "take", batches_of(2))
    status, out, err = run(
        capsys,
        "grab",
        "--count",
        "50",
        "--out",
        str(tmp_path / "f_{n:02}.png"),
        "--mode",
        "NTSC",
        "--virtual-card-signal",
        "bars",
    )
    assert status == 1 and "memory ran short: stopped capturing after" in one_line(err)
    arrived, written, lost = counts(out)
    assert 3 <= written < 50 and lost == 0
    whole_files(tmp_path, "png", written)


def batches_of(size):
    """Capture.take holding `size` frames at most."""
    take = grab.Capture.take

    def limited(self, count, memory=None, on_frame=None):
        return take(self, min(count, self.taken + size), memory, on_frame)

    return limited


# (layout, the process's groups, expected headroom): control groups of either version, with limits above
CGROUP_CASES = {
    "v2 with a limit": ({"a/b/memory.max": "1000", "a/b/memory.current": "400"}, "0::/a/b\n", [600]),
    "v2 without one": ({"a/memory.max": "max", "a/memory.current": "400"}, "0::/a\n", []),
    "v2 with a tighter group above": (
        {"a/b/memory.max": "1000", "a/b/memory.current": "400", "a/memory.max": "700", "a/memory.current": "500"},
        "0::/a/b\n",
        [600, 200],
    ),
    "v1": (
        {"memory/x/memory.limit_in_bytes": "5000", "memory/x/memory.usage_in_bytes": "1000"},
        "4:memory:/x\n3:cpu:/x\n",
        [4000],
    ),
    "v1 without one": (
        {"memory/x/memory.limit_in_bytes": "9223372036854771712", "memory/x/memory.usage_in_bytes": "1"},
        "4:cpuacct,memory:/x\n",
        [],
    ),
    "v1 in a namespace, its group shown as the root": (
        {"memory/memory.limit_in_bytes": "3000", "memory/memory.usage_in_bytes": "1000"},
        "4:memory:/elsewhere/y\n",
        [2000],
    ),
}


@pytest.mark.parametrize("case", CGROUP_CASES)
def test_the_memory_limits_of_control_groups_are_taken(tmp_path, case):
    files, membership, expected = CGROUP_CASES[case]
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text + "\n")
    (tmp_path / "cgroup").write_text(membership)
    assert memory.cgroup_headroom(tmp_path, tmp_path / "cgroup") == expected


# --- a full disk -------------------------------------------------------------------

# (kind, tmpfs size): room for some frames of NTSC bars, not for ten
FULL_DISK_CASES = {"raw": "3m", "png": "60k", "tiff": "90k", "exr": "150k"}


def on_small_disk(folder, size, *argv):
    """Runs `argv` with a tmpfs of `size` mounted on `folder`, in a user and
    mount namespace of its own (skips the test where that is not allowed).
    The programs on the way there run without what the sanitized runs
    preload; the command gets it back."""
    unshare = shutil.which("unshare")
    mount = f'mount -t tmpfs -o size={size} tmpfs "{folder}" && LD_PRELOAD="$COMMAND_PRELOAD" exec "$@"'
    prefix = [unshare, "--user", "--map-root-user", "--mount", "sh", "-c", mount, "-"]
    if unshare is None or subprocess.run([*prefix, "true"], capture_output=True, env=tool_environment()).returncode:
        pytest.skip("no user namespaces here to mount a small file system in")
    env = dict(tool_environment(), COMMAND_PRELOAD=interpreter_environment()["LD_PRELOAD"])
    return subprocess.run([*prefix, *argv], capture_output=True, text=True, env=env, timeout=600)


# What a full disk's namespace leaves seen from within it: the files, each whole or not.
LISTING = r"""
import json, pathlib, sys
from vidlane_tools import images
from vidlane_tools.__main__ import run
sys.argv = ["vidlane", *sys.argv[1:]]
status = run()
disk = pathlib.Path(sys.argv[-1]).parent
def whole(path):
    if path.suffix == ".json":
        return True
    if path.suffix == ".raw":
        sidecar = json.loads(path.with_suffix(".json").read_text())
        return path.stat().st_size == sidecar["row_bytes"] * sidecar["height"]
    return images.read_image(path).shape == (486, 720, 3)
print("files:", json.dumps({path.name: whole(path) for path in disk.iterdir()}))
sys.exit(status)
"""


@pytest.mark.parametrize("kind", FULL_DISK_CASES)
def test_a_full_disk_ends_in_one_line_with_the_counts_and_whole_files(tmp_path, kind):
    disk = tmp_path / "disk"
    disk.mkdir()
    suffix = grab.KINDS[kind]
    out = f"{disk}/f_{{n}}{suffix}"
    argv = ["grab", "--count", "10", "--mode", "NTSC", "--virtual-card-signal", "bars", "--out", out]
    child = on_small_disk(disk, FULL_DISK_CASES[kind], sys.executable, "-c", LISTING, *argv)
    assert child.returncode == 1, child.stderr
    line = one_line(child.stderr)
    assert re.match(rf"vidlane grab: cannot write {disk}/f_\d+{suffix}: No space left on device;", line), line
    arrived, written, lost = counts(child.stdout)
    assert written < 10 and lost == 10 - written
    files = json.loads(re.search(r"files: (.*)", child.stdout).group(1))
    expected = {f"f_{n}{suffix}" for n in range(written)} | (
        {f"f_{n}.json" for n in range(written)} if kind == "raw" else set()
    )
    assert set(files) == expected, "no hidden file left"
    assert all(files.values()), "every file whole"


def test_a_file_too_large_for_the_limit_ends_in_one_line_with_the_counts(tmp_path):
    import resource

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100_000, 100_000))

    child = command(
        tmp_path,
        {},
        "grab",
        "--count",
        "3",
        "--mode",
        "NTSC",
        "--out",
        "f_{n}.raw",
        "--virtual-card-signal",
        "bars",
        preexec_fn=limited,
    )
    assert child.returncode == 1, child.stderr
    assert re.match("vidlane grab: cannot write f_0.raw: File too large;", one_line(child.stderr))
    assert counts(child.stdout) == (3, 0, 3)
    whole_files(tmp_path, "raw", 0)


# --- long names --------------------------------------------------------------------


def test_a_long_name_the_file_system_takes_is_written_and_a_longer_one_refused_before_capturing(capsys, card, tmp_path):
    name_max = os.pathconf(tmp_path, "PC_NAME_MAX")
    fits = "f" * (name_max - len("_1.png")) + "_{n}.png"  # the hidden name would be 14 bytes longer
    status, out, err = run(
        capsys, "grab", "--count", "2", "--out", str(tmp_path / fits), "--mode", "NTSC", "--virtual-card-signal", "bars"
    )
    assert status == 0, err
    assert sorted(len(p.name) for p in tmp_path.iterdir()) == [name_max, name_max]
    for pattern in ("g" * (name_max - len("_1.png")) + "_{n:02}.png", "g" * (name_max - 14) + "_{sequence}.raw"):
        vc.clear_journal()
        status, _, err = run(capsys, "grab", "--count", "2", "--out", str(tmp_path / pattern), "--mode", "NTSC")
        assert status == 2 and "makes file names of up to" in one_line(err)
        assert "IDeckLinkInput::StartStreams" not in vc.operations_called(), "refused before capturing"
    assert len(list(tmp_path.iterdir())) == 2


@pytest.mark.parametrize("length", [5, 200, 240, 255])
def test_hidden_names_fit_wherever_the_final_name_fits(tmp_path, length):
    path = tmp_path / ("x" * (length - 4) + ".png")
    part = grab._part_path(path)
    assert part.parent == path.parent and part.name.startswith(".") and part.suffix == ".png"
    assert len(part.name) <= os.pathconf(tmp_path, "PC_NAME_MAX")
    assert grab._part_path(tmp_path / ("y" * (length - 4) + ".png")) != part, "each name its own"
