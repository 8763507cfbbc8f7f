#!/usr/bin/env bash
# Sets everything up, then runs the demo: an HDR test pattern played out of
# device 0 and captured back (on the virtual card, through its loopback).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/env.sh
exec "$venv/bin/python" examples/demo.py "$@"
