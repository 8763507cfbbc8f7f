#!/usr/bin/env bash
# Everything (`make check`, run by CI): the formatting and lint checks, then
# what `make test` runs (scripts/test.sh: the plain C++ tests, the Python
# tests, and the build against a stand-in of the vendor's SDK with its device
# tests), then
#   1. the C++ unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
#      (with float-cast-overflow, which GCC's undefined set leaves out), then
#      with ThreadSanitizer those of the units whose code meets other threads
#      (the card's callbacks, the driver's threads, fork: tests/cpp device,
#      input, output and platform; the others run on one thread, where it has
#      nothing to find);
#   2. a short run of each converter fuzz target (scripts/fuzz.sh: clang with
#      libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer);
#   3. the Python tests against the extension modules of the sanitizer trees
#      of step 1 (scripts/test-python-sanitized.sh): with address and
#      undefined-behaviour sanitizers all but those marked plain_only (they
#      build and inspect the installed package, the wheel and the stubs, in
#      processes of their own); with the thread sanitizer, those of capture,
#      playback, the card and the edges of a process (exit, fork). The build
#      against the stand-in SDK is plain_only: it would take the sanitized
#      card library for its driver.
#      Every native entry point the suite calls is still called under the
#      sanitizers: the plain run fails a plain_only test that calls one in the
#      run's process (tests/python/entry_points.py, which also says how to see
#      that the suite calls every entry point).
# Each phase is timed; the times are listed at the end. Arguments go to the
# pytest run of the everyday tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test-lib.sh

setup_phase
phase "lint" scripts/lint.sh
everyday_tests "$@"

# Newer kernels randomise more address bits than ThreadSanitizer's memory map
# allows; run its tests with address randomisation off.
no_aslr=()
if command -v setarch >/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi

# The sanitizer trees build the extension modules too, for step 3.
with_module=(-DVIDLANE_BUILD_MODULE=ON -DPython_EXECUTABLE="$(cd "$venv" && pwd)/bin/python"
  -Dpybind11_DIR="$("$venv/bin/python" -m pybind11 --cmakedir)")

cpp_tests "address+undefined tree" build/cpp-asan -- "${with_module[@]}" -DVIDLANE_SANITIZE=address,undefined
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  cpp_tests "thread tree" build/cpp-tsan "${no_aslr[@]}" -- "${with_module[@]}" -DVIDLANE_SANITIZE=thread \
  -DVIDLANE_TEST_UNITS="device;input;output;platform"

phase "converter fuzzing: build and a short run of each target" \
  scripts/fuzz.sh --scratch "${VIDLANE_FUZZ_SECONDS:-45}"

python_sanitized=(-n "${VIDLANE_TEST_PROCESSES:-auto}" --dist loadgroup -m "not plain_only")
phase "Python tests, address+undefined module" \
  scripts/test-python-sanitized.sh address build/cpp-asan "${python_sanitized[@]}" tests/python
phase "Python tests, thread module" \
  scripts/test-python-sanitized.sh thread build/cpp-tsan "${python_sanitized[@]}" \
  tests/python/test_input.py tests/python/test_output.py \
  tests/python/test_virtual_card.py tests/python/test_card_failures.py tests/python/test_capture_stress.py \
  tests/python/test_frame_accounting.py tests/python/test_reliability.py \
  tests/python/test_demo.py tests/python/test_sanitized_runs.py
