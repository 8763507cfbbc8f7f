#!/usr/bin/env bash
# Builds the C++ tests of the virtual card and the device core with
# ThreadSanitizer (in build/tsan) and runs them. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=${VIDLANE_VENV:-.venv}
build=build/tsan
"$venv/bin/cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVIDLANE_BUILD_TESTS=ON -DVIDLANE_BUILD_MODULE=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
"$venv/bin/cmake" --build "$build" -j2 --target test_virtual_card test_device test_dispatch_without_driver
# Newer kernels randomise more address bits than ThreadSanitizer's memory map allows.
run=()
if command -v setarch >/dev/null; then run=(setarch "$(uname -m)" -R); fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
for test in platform/test_virtual_card platform/test_dispatch_without_driver device/test_device; do
  "${run[@]}" "$build/tests/cpp/$test" "$@"
done
