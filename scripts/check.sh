#!/usr/bin/env bash
# Everything (`make check`, run by CI): the formatting and lint checks, then
# what `make test` runs (scripts/test.sh), then
#   1. the C++ unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
#      (with float-cast-overflow, which GCC's undefined set leaves out), then
#      with ThreadSanitizer;
#   2. a short run of each converter fuzz target (scripts/fuzz.sh: clang with
#      libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer);
#   3. the Python tests against the extension modules of the sanitizer trees
#      of step 1 (scripts/test-python-sanitized.sh): all of them with address
#      and undefined-behaviour sanitizers, those of capture, playback, the
#      card and the edges of a process (exit, fork) with the thread sanitizer.
# Arguments go to the pytest run of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/test-lib.sh

echo "== Formatting and lint"
scripts/lint.sh

scripts/test.sh "$@"

# Newer kernels randomise more address bits than ThreadSanitizer's memory map
# allows; run its tests with address randomisation off.
no_aslr=()
if command -v setarch >/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi

# The sanitizer trees build the extension modules too, for step 3.
with_module=(-DVIDLANE_BUILD_MODULE=ON -DPython_EXECUTABLE="$(cd "$venv" && pwd)/bin/python"
  -Dpybind11_DIR="$("$venv/bin/python" -m pybind11 --cmakedir)")

echo "== C++ tests with address and undefined-behaviour sanitizers"
cpp_tests build/cpp-asan -- "${with_module[@]}" -DVIDLANE_SANITIZE=address,undefined
echo "== C++ tests with the thread sanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  cpp_tests build/cpp-tsan "${no_aslr[@]}" -- "${with_module[@]}" -DVIDLANE_SANITIZE=thread

echo "== Converter fuzzing, a short run of each target"
scripts/fuzz.sh --scratch "${VIDLANE_FUZZ_SECONDS:-45}"

echo "== Python tests against the module with address and undefined-behaviour sanitizers"
scripts/test-python-sanitized.sh address build/cpp-asan tests/python
echo "== Capture, playback, card and process tests against the module with the thread sanitizer"
scripts/test-python-sanitized.sh thread build/cpp-tsan tests/python/test_input.py tests/python/test_output.py \
  tests/python/test_virtual_card.py tests/python/test_card_failures.py tests/python/test_capture_stress.py \
  tests/python/test_frame_accounting.py tests/python/test_reliability.py \
  tests/python/test_demo.py tests/python/test_sanitized_runs.py
