#!/usr/bin/env bash
# The everyday test command (`make test`): sets everything up, then runs
#   1. the C++ unit tests (GoogleTest, through ctest), built plainly;
#   2. the Python tests (pytest) against the installed package, the tests of
#      the wheel, the type stubs and every example among them.
# `make check` (scripts/check.sh) runs this and everything else.
# Arguments go to the pytest run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/test-lib.sh

echo "== C++ tests"
cpp_tests build/cpp -- -DVIDLANE_BUILD_MODULE=OFF

echo "== Python tests"
scripts/build-test-hooks.sh
# In as many processes as the machine has cores (pytest-xdist), each taking
# whole files: a file's module fixtures (the wheel built once, say) then run
# once, and every process has a virtual card of its own.
# VIDLANE_TEST_PROCESSES sets how many (0: all in this process).
"$venv/bin/python" -m pytest -q -n "${VIDLANE_TEST_PROCESSES:-auto}" --dist loadfile tests/python "$@"
