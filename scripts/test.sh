#!/usr/bin/env bash
# Sets everything up, then runs all tests: the C++ unit tests (GoogleTest,
# through ctest) and the Python tests (pytest) against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

venv=${VIDLANE_VENV:-.venv}
build=build/cpp
"$venv/bin/cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVIDLANE_BUILD_TESTS=ON -DVIDLANE_BUILD_MODULE=OFF >/dev/null
"$venv/bin/cmake" --build "$build"
"$venv/bin/ctest" --test-dir "$build" --output-on-failure -j2

# Run from tests/ so that the installed package is imported, not the sources.
"$venv/bin/python" -m pytest -q tests/python "$@"
