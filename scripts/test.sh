#!/usr/bin/env bash
# Sets everything up, then runs all tests:
#   1. the C++ unit tests (GoogleTest, through ctest), built plainly, then with
#      AddressSanitizer and UndefinedBehaviorSanitizer (with float-cast-overflow,
#      which GCC's undefined set leaves out), then with ThreadSanitizer;
#   2. a short run of each converter fuzz target (scripts/fuzz.sh: clang with
#      libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer);
#   3. the Python tests (pytest) against the installed package.
# Arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

venv=${VIDLANE_VENV:-.venv}

cpp_tests() {  # <build dir> <runner prefix...> -- [cmake options...]
  local build=$1; shift
  local run=()
  while [[ $1 != -- ]]; do run+=("$1"); shift; done
  shift
  "$venv/bin/cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVIDLANE_BUILD_TESTS=ON -DVIDLANE_BUILD_MODULE=OFF "$@" >/dev/null
  "$venv/bin/cmake" --build "$build"
  "${run[@]}" "$venv/bin/ctest" --test-dir "$build" --output-on-failure -j2
}

# Newer kernels randomise more address bits than ThreadSanitizer's memory map
# allows; run its tests with address randomisation off.
no_aslr=()
if command -v setarch >/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi

echo "== C++ tests"
cpp_tests build/cpp --
echo "== C++ tests with address and undefined-behaviour sanitizers"
cpp_tests build/cpp-asan -- -DVIDLANE_SANITIZE=address,undefined
echo "== C++ tests with the thread sanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  cpp_tests build/cpp-tsan "${no_aslr[@]}" -- -DVIDLANE_SANITIZE=thread

echo "== Converter fuzzing, a short run of each target"
scripts/fuzz.sh --scratch "${VIDLANE_FUZZ_SECONDS:-45}"

echo "== Python tests"
scripts/build-test-hooks.sh
"$venv/bin/python" -m pytest -q tests/python "$@"
