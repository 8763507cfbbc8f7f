#!/usr/bin/env bash
# Builds the converter fuzz targets (tests/fuzz) with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer, then runs each, side by side:
#
#   scripts/fuzz.sh [--scratch] SECONDS [libFuzzer flags...]
#
# SECONDS is each target's time. A target starts from its seeds in
# tests/fuzz/corpus/<target> and from what earlier runs found, in
# build/fuzz/corpus/<target>, where it keeps the inputs it finds; with
# --scratch (the short run of scripts/check.sh) it starts from the seeds alone
# and keeps nothing. A failing input goes to build/fuzz/artifacts/,
# the whole output of a target to build/fuzz/<target>.log. The script fails
# when a target finds a fault, or when its inputs did not reach every
# converter and option. Needs the set-up of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/env.sh
build=build/fuzz
scratch=""
if [[ ${1:-} == --scratch ]]; then shift; mkdir -p "$build"; scratch=$(mktemp -d "$build/scratch.XXXXXX"); fi
trap '[[ -n $scratch ]] && rm -rf "$scratch"' EXIT
if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [--scratch] SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
seconds=$1; shift

"$venv/bin/cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVIDLANE_BUILD_MODULE=OFF -DVIDLANE_BUILD_FUZZ=ON -DVIDLANE_SANITIZE=address,undefined >/dev/null
"$venv/bin/cmake" --build "$build" --target fuzz_targets -j2

# The targets run side by side, as many at a time as there are cores (each
# is one process on one core, so each gets its SECONDS of fuzzing as if
# alone); their reports follow in order.
fuzz_target() {  # <target>
  local target=$1
  local found=${scratch:-$build/corpus}/$target
  mkdir -p "$found" "$build/artifacts"
  local flags=(-max_total_time="$seconds" -timeout=30 -max_len=4096 -use_value_profile=1 -print_final_stats=1
               -artifact_prefix="$build/artifacts/$target-")
  [[ -f tests/fuzz/$target.dict ]] && flags+=(-dict="tests/fuzz/$target.dict")
  VIDLANE_FUZZ_EXPECT_EVERY_CONVERTER=1 "$build/tests/fuzz/fuzz_$target" "${flags[@]}" "${extra[@]}" \
    "$found" "tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1
}
extra=("$@")
targets=(packers decoders unpackers)
cores=$(nproc)
declare -A pid
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= cores)); do sleep 1; done
  echo "fuzz_$target: ${seconds}s"
  fuzz_target "$target" &
  pid[$target]=$!
done
failed=0
for target in "${targets[@]}"; do
  log=$build/$target.log
  if ! wait "${pid[$target]}"; then
    tail -n 60 "$log"
    echo "fuzz_$target failed; its output is in $log" >&2
    failed=1
    continue
  fi
  # the target's own report, then libFuzzer's count
  sed -n '/^converter fuzzing of/,$p' "$log"
  grep -E '^stat::number_of_executed_units' "$log" | sed "s/^stat::number_of_executed_units: */  executions: /"
done
exit $failed
