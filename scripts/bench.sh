#!/usr/bin/env bash
# Sets everything up, then times the conversion functions against a plain
# copy, FFmpeg, OpenCV and the numpy model (bench/bench_convert.py; options
# pass through); with a leading `measure` the light-level measurement
# against a copy (bench/bench_measure.py), with a leading `scopes` the
# drawing of check's scopes (bench/bench_scopes.py), with a leading `capture`
# capture on the virtual card (bench/bench_capture.py; the options after the
# word pass through). Builds the module and the benchmark's extension modules in a
# tree of its own (build/bench) and runs against that build, not against the
# installed package. FFmpeg's development packages
# (scripts/bench-debian-packages.txt) and the benchmark's Python extras
# (pyproject.toml, [project.optional-dependencies] bench) are installed here,
# for the benchmark only, and are optional: without them it says so.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/debian-packages.sh --optional scripts/bench-debian-packages.txt

source scripts/env.sh
mapfile -t extras < <("$venv/bin/python" - <<'PY'
import tomllib
with open("pyproject.toml", "rb") as f:
    print("\n".join(tomllib.load(f)["project"]["optional-dependencies"]["bench"]))
PY
)
"$venv/bin/python" -m pip --disable-pip-version-check -q install "${extras[@]}" ||
  echo "bench: going on without the benchmark's Python extras (${extras[*]})"

# A leading suite word picks another benchmark script and what it needs.
script=bench/bench_convert.py
targets=(vidlane vidlane_bench)
case "${1:-}" in
  measure) script=bench/bench_measure.py; targets+=(vidlane_tools_measure); shift ;;
  scopes) script=bench/bench_scopes.py; targets+=(vidlane_tools_measure); shift ;;
  capture) script=bench/bench_capture.py; targets+=(vidlane_virtual_card vidlane_virtual_card_control); shift ;;
esac

build=build/bench
"$venv/bin/cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDLANE_BUILD_BENCH=ON \
  -DPython_EXECUTABLE="$venv/bin/python" -Dpybind11_DIR="$("$venv/bin/python" -m pybind11 --cmakedir)" >/dev/null
"$venv/bin/cmake" --build "$build" -j2 --target "${targets[@]}"
PYTHONPATH="$build/python" exec "$venv/bin/python" "$script" "$@"
