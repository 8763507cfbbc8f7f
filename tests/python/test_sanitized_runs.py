"""The sanitized runs of these tests (scripts/test-python-sanitized.sh) hide
only the interpreter's and numpy's leaks: a leak in our own code is still
reported. Runs only under AddressSanitizer with leak detection."""

import ctypes
import os
import subprocess
import sys

import pytest

from conftest import interpreter_environment

vidlane_testing = pytest.importorskip("vidlane_testing")


def address_sanitizer_loaded():
    return hasattr(ctypes.CDLL(None), "__asan_init") and "detect_leaks=1" in os.environ.get("ASAN_OPTIONS", "")


pytestmark = pytest.mark.skipif(not address_sanitizer_loaded(),
                                reason="only in the run under AddressSanitizer with leak detection")


def run_child(code, reports):
    """A child interpreter with this run's sanitizer set-up, its reports in `reports`."""
    options = [o for o in os.environ["ASAN_OPTIONS"].split(":") if not o.startswith("log_path=")]
    env = interpreter_environment(ASAN_OPTIONS=":".join([*options, f"log_path={reports}/asan"]),
                                  PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=300)


def test_a_leak_in_our_code_is_reported(tmp_path):
    child = run_child("import numpy, vidlane, vidlane_testing; vidlane_testing.leak(12345)", tmp_path)
    assert child.returncode != 0
    (report,) = [path.read_text() for path in tmp_path.iterdir()]
    assert "Direct leak of 24 byte(s) in 1 object(s)" in report  # the vector
    assert "Indirect leak of 12345 byte(s) in 1 object(s)" in report  # its bytes
    assert "vidlane_testing" in report


def test_the_interpreter_and_numpy_alone_leave_no_report(tmp_path):
    child = run_child("import numpy, vidlane, vidlane_testing; numpy.ones((64, 64)).sum()", tmp_path)
    assert child.returncode == 0, child.stderr
    assert list(tmp_path.iterdir()) == []
