#!/usr/bin/env bash
# The everyday test command (`make test`): sets everything up, then runs
#   1. the C++ unit tests (GoogleTest, through ctest), built plainly;
#   2. the Python tests (pytest) against the installed package, the tests of
#      the wheel, the type stubs and every example among them;
#   3. a second build of the module, against a stand-in of the vendor's SDK
#      (VIDLANE_DECKLINK_SDK), and the device tests on it
#      (tests/python/test_vendor_build.py).
# `make check` (scripts/check.sh) runs this and everything else. Each phase
# is timed; the times are listed at the end.
# Arguments go to the pytest run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test-lib.sh

setup_phase
everyday_tests "$@"
