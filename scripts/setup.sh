#!/usr/bin/env bash
# Sets up everything the project needs, idempotently:
#   - the Debian packages of scripts/debian-packages.txt (installed when root,
#     otherwise the one apt-get line needed is printed and the script stops);
#   - the virtual environment .venv (CPython 3.11) with the build tools, the
#     package and its test requirements, installed with pip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/debian-packages.sh scripts/debian-packages.txt
# after the packages: the compiler cache is one of them
source scripts/env.sh

if [[ ! -x "$venv/bin/python" ]]; then
  py=""
  for cand in python3.11 python3; do
    if command -v "$cand" >/dev/null && "$cand" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 11))'; then
      py=$cand; break
    fi
  done
  if [[ -z "$py" ]]; then
    echo "setup: CPython 3.11 not found" >&2
    exit 1
  fi
  echo "setup: creating $venv with $py"
  "$py" -m venv "$venv"
fi

pip=("$venv/bin/python" -m pip --disable-pip-version-check -q)
# Build tools first (the build requirements of pyproject.toml plus CMake and
# Ninja), so that the package builds without isolation into a reused build tree.
mapfile -t build_requires < <("$venv/bin/python" - <<'PY'
import tomllib
with open("pyproject.toml", "rb") as f:
    print("\n".join(tomllib.load(f)["build-system"]["requires"]))
PY
)
"${pip[@]}" install "${build_requires[@]}" "cmake>=3.20" ninja
"${pip[@]}" install --no-build-isolation ".[test,examples,lint]"
