"""The sanitized runs of these tests (scripts/test-python-sanitized.sh) see
findings in our own code: under AddressSanitizer a leak is reported although
the interpreter's and numpy's leaks are suppressed, under ThreadSanitizer a
data race is reported. Each test runs only in its sanitizer's run."""

import ctypes
import os
import subprocess
import sys

import pytest
from conftest import interpreter_environment

vidlane_testing = pytest.importorskip("vidlane_testing")


def loaded(symbol):
    return hasattr(ctypes.CDLL(None), symbol)


address_sanitizer = pytest.mark.skipif(
    not (loaded("__asan_init") and "detect_leaks=1" in os.environ.get("ASAN_OPTIONS", "")),
    reason="only in the run under AddressSanitizer with leak detection",
)
thread_sanitizer = pytest.mark.skipif(not loaded("__tsan_init"), reason="only in the run under ThreadSanitizer")


def run_child(code, options, reports):
    """A child interpreter with this run's sanitizer set-up, its reports in `reports`."""
    kept = [o for o in os.environ[options].split(":") if o and not o.startswith("log_path=")]
    env = interpreter_environment(
        **{options: ":".join([*kept, f"log_path={reports}/report"])}, PYTHONPATH=os.pathsep.join(sys.path)
    )
    child = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=300)
    return child, [path.read_text() for path in reports.iterdir()]


@address_sanitizer
def test_a_leak_in_our_code_is_reported(tmp_path):
    child, reports = run_child(
        "import numpy, vidlane, vidlane_testing; vidlane_testing.leak(12345)", "ASAN_OPTIONS", tmp_path
    )
    assert child.returncode != 0
    (report,) = reports
    assert "Direct leak of 24 byte(s) in 1 object(s)" in report  # the vector
    assert "Indirect leak of 12345 byte(s) in 1 object(s)" in report  # its bytes
    assert "vidlane_testing" in report


@address_sanitizer
def test_the_interpreter_and_numpy_alone_leave_no_report(tmp_path):
    child, reports = run_child(
        "import numpy, vidlane, vidlane_testing; numpy.ones((64, 64)).sum()", "ASAN_OPTIONS", tmp_path
    )
    assert (child.returncode, reports) == (0, []), child.stderr


@thread_sanitizer
def test_a_data_race_in_our_code_is_reported(tmp_path):
    child, reports = run_child("import vidlane_testing; vidlane_testing.race()", "TSAN_OPTIONS", tmp_path)
    assert child.returncode != 0
    (report,) = reports
    assert "WARNING: ThreadSanitizer: data race" in report
    assert "vidlane_testing" in report
