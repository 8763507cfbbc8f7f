#!/usr/bin/env bash
# Sets everything up, then runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec "${VIDLANE_VENV:-.venv}/bin/python" examples/demo.py "$@"
