#!/usr/bin/env bash
# Sets everything up, then times the conversion functions against a plain
# copy and the numpy model (bench/bench_convert.py; options pass through).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec "${VIDLANE_VENV:-.venv}/bin/python" bench/bench_convert.py "$@"
