# Shared by scripts/test.sh and scripts/check.sh (sourced, not run).

venv=${VIDLANE_VENV:-.venv}

cpp_tests() {  # <build dir> <runner prefix...> -- [cmake options...]
  local build=$1; shift
  local run=()
  while [[ $1 != -- ]]; do run+=("$1"); shift; done
  shift
  "$venv/bin/cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVIDLANE_BUILD_TESTS=ON "$@" >/dev/null
  "$venv/bin/cmake" --build "$build"
  "${run[@]}" "$venv/bin/ctest" --test-dir "$build" --output-on-failure -j2
}
