#!/usr/bin/env bash
# Runs Python tests against the extension modules of a build tree made with
# sanitizers (VIDLANE_SANITIZE), in the project's uninstrumented interpreter:
#
#   scripts/test-python-sanitized.sh address BUILD [pytest arguments]   # address,undefined tree
#   scripts/test-python-sanitized.sh thread BUILD [pytest arguments]    # thread tree
#
# The interpreter loads the sanitizer's runtime first (LD_PRELOAD), with
# libstdc++: without it AddressSanitizer's __cxa_throw interceptor finds no
# real function and the first C++ exception aborts. pytest captures the
# standard streams at the descriptor level, so every report goes to a file in
# BUILD/sanitizer-reports; the run fails when one was written (and a finding
# halts the process).
#
# Leak detection is on, with tests/sanitizers/lsan.supp for the leaks of the
# interpreter and numpy only. For that:
#   - Python objects are malloc'd (PYTHONMALLOC=malloc): LeakSanitizer scans
#     malloc'd memory but not the interpreter's own arenas, so what only
#     Python objects refer to (pybind11's function records, our buffers held
#     by arrays) would otherwise look leaked; AddressSanitizer then also
#     checks every access to Python objects' memory;
#   - allocation stacks are the allocating function and its caller
#     (malloc_context_size=2), so that a suppression can only match the
#     function that allocated; for the full stack of an allocation while
#     looking into a finding, run again with a larger malloc_context_size;
#   - dynamic thread-local storage is not tracked (intercept_tls_get_addr=0):
#     LeakSanitizer's scan at exit crashes on that of a daemon thread the
#     interpreter is ending at the same moment.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=$1 build=$2
shift 2
source scripts/env.sh

case $kind in
  address) runtime=libasan.so ;;
  thread) runtime=libtsan.so ;;
  *) echo "usage: $0 address|thread BUILD [pytest arguments]" >&2; exit 2 ;;
esac
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
preload="$("$cxx" -print-file-name=$runtime) $("$cxx" -print-file-name=libstdc++.so)"

reports=$PWD/$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"

run=(env LD_PRELOAD="$preload" PYTHONPATH="$PWD/$build/python" PYTHONMALLOC=malloc
  ASAN_OPTIONS="detect_leaks=1:malloc_context_size=2:intercept_tls_get_addr=0:halt_on_error=1:log_path=$reports/asan"
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan")
# Newer kernels randomise more address bits than ThreadSanitizer's memory
# map allows: run it with address randomisation off.
if [[ $kind == thread ]] && command -v setarch >/dev/null; then run=(setarch "$(uname -m)" -R "${run[@]}"); fi

fail_on_reports() {
  if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports ($kind):"
    cat "$reports"/*
    exit 1
  fi
}

# The modules under test must be the tree's, not the installed ones.
status=0
"${run[@]}" "$venv/bin/python" - "$PWD/$build/python" <<'PY' || status=$?
import sys, vidlane, vidlane_virtual_card, vidlane_testing
for module in (vidlane, vidlane_virtual_card, vidlane_testing):
    if not module.__file__.startswith(sys.argv[1]):
        sys.exit(f"{module.__name__} comes from {module.__file__}, not from {sys.argv[1]}")
PY
fail_on_reports
((status == 0)) || exit $status

"${run[@]}" "$venv/bin/python" -m pytest -q -p no:cacheprovider "$@" || status=$?
fail_on_reports
exit $status
