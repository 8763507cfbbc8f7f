#!/usr/bin/env bash
# Sets everything up, then runs all tests:
#   1. the C++ unit tests (GoogleTest, through ctest), built plainly and again
#      with AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. the Python tests (pytest) against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

venv=${VIDLANE_VENV:-.venv}

cpp_tests() {  # <build dir> [cmake options...]
  local build=$1; shift
  "$venv/bin/cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVIDLANE_BUILD_TESTS=ON -DVIDLANE_BUILD_MODULE=OFF "$@" >/dev/null
  "$venv/bin/cmake" --build "$build"
  "$venv/bin/ctest" --test-dir "$build" --output-on-failure -j2
}

echo "== C++ tests"
cpp_tests build/cpp
echo "== C++ tests with address and undefined-behaviour sanitizers"
cpp_tests build/cpp-asan -DVIDLANE_SANITIZE=address,undefined

echo "== Python tests"
"$venv/bin/python" -m pytest -q tests/python "$@"
