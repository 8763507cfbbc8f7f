# Shared by scripts/test.sh and scripts/check.sh (sourced, not run): the
# timed phases and the test runs both commands are made of.

source scripts/env.sh

# --- phases: each run is timed, and the times are listed when the script ends,
# whether it passed or not, so every run shows where its time went.
phase_names=()
phase_seconds=()
phase_started=$SECONDS

phase() {  # <name> <command...>
  echo "== $1"
  local start=$SECONDS
  "${@:2}"
  phase_names+=("$1")
  phase_seconds+=($((SECONDS - start)))
}

# The set-up, after which the compiler cache it may have installed is used.
setup_phase() {
  phase "set-up" scripts/setup.sh
  source scripts/env.sh
}

phase_times() {
  local status=$?
  ((${#phase_names[@]})) || return $status
  echo "== Time by phase"
  local i
  for i in "${!phase_names[@]}"; do
    printf '  %-58s %s\n' "${phase_names[$i]}" "$(minutes "${phase_seconds[$i]}")"
  done
  printf '  %-58s %s\n' "total$( ((status)) && echo ", failed")" "$(minutes $((SECONDS - phase_started)))"
  return $status
}
trap phase_times EXIT

minutes() {  # seconds -> m:ss
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}

# --- the C++ unit tests of one build tree

cpp_configure() {  # <build dir> [cmake options...]
  "$venv/bin/cmake" -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDLANE_BUILD_TESTS=ON "${@:2}" >/dev/null
}

cpp_build() {  # <build dir>
  "$venv/bin/cmake" --build "$1"
}

cpp_run() {  # <build dir> [runner prefix...]
  "${@:2}" "$venv/bin/ctest" --test-dir "$1" --output-on-failure -j2
}

cpp_tests() {  # <what> <build dir> <runner prefix...> -- [cmake options...]
  local what=$1 build=$2
  shift 2
  local run=()
  while [[ $1 != -- ]]; do run+=("$1"); shift; done
  shift
  cpp_configure "$build" "$@"
  phase "$what: build" cpp_build "$build"
  phase "$what: C++ tests" cpp_run "$build" "${run[@]}"
}

# --- the everyday tests (make test)

everyday_tests() {  # [pytest arguments...]
  cpp_tests "plain tree" build/cpp -- -DVIDLANE_BUILD_MODULE=OFF
  phase "test hooks: build" scripts/build-test-hooks.sh
  # In as many processes as the machine has cores (pytest-xdist), each with a
  # virtual card of its own, the tests dealt out one by one as the processes
  # ask for them; tests of one xdist_group (the wheel's, built once) stay in
  # one process. VIDLANE_TEST_PROCESSES sets how many (0: all in this process).
  phase "Python tests" "$venv/bin/python" -m pytest -q -n "${VIDLANE_TEST_PROCESSES:-auto}" --dist loadgroup \
    -m "not vendor_build" tests/python "$@"
  # A second build of the module, against a stand-in of the vendor's SDK, and
  # the device tests on it: a phase of its own, so that its time shows (about
  # 15 seconds with the compiler cache warm, a minute without).
  phase "stand-in SDK build: device tests" \
    "$venv/bin/python" -m pytest -q -m vendor_build tests/python/test_vendor_build.py
}
