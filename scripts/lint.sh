#!/usr/bin/env bash
# Checks the formatting and lint of every tracked source file: clang-format
# (.clang-format) for C++, ruff (pyproject.toml) for Python. `--fix` rewrites
# the files instead of failing on them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

mapfile -t cpp < <(git ls-files '*.cpp' '*.h' '*.inc')
if [[ ${1:-} == --fix ]]; then
  "$venv/bin/clang-format" -i "${cpp[@]}"
  "$venv/bin/ruff" format .
  "$venv/bin/ruff" check --fix .
  exit 0
fi
echo "== clang-format"
"$venv/bin/clang-format" --dry-run -Werror "${cpp[@]}"
echo "== ruff"
"$venv/bin/ruff" format --check .
"$venv/bin/ruff" check .
