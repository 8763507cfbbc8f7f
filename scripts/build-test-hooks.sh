#!/usr/bin/env bash
# Builds vidlane_testing, the tests' hooks into the core, into
# build/hooks/python (never into the installed package). The Python tests'
# conftest.py puts that folder on the import path after everything else.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
"$venv/bin/cmake" -S . -B build/hooks -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPython_EXECUTABLE="$venv/bin/python" \
  -Dpybind11_DIR="$("$venv/bin/python" -m pybind11 --cmakedir)" >/dev/null
"$venv/bin/cmake" --build build/hooks --target vidlane_testing
