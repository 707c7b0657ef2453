#!/usr/bin/env bash
# Runs the libFuzzer targets of a clang sanitizer build, all at once, each
# for the given time from its seed corpus:
#   tools/fuzz.sh [build folder] [seconds] [target..]
# Inputs that reach new paths collect in <build>/fuzz-corpus/<target>. A
# finding (crash, sanitizer report, leak, timeout, memory blow-up) is saved
# in <build>/fuzz-findings/<target>/ and makes the run fail; replay it with
# fuzz_<target>_replay, or copy it into tests/fuzz/regressions/<target>/ once
# the fault is mended so that ctest keeps replaying it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    [ -x "$build/tests/fuzz/fuzz_$name" ] && targets+=("$name")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets in $build" >&2; exit 1; }

pids=()
for name in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$name"
  findings="$build/fuzz-findings/$name"
  mkdir -p "$corpus" "$findings"
  seeds=("tests/fuzz/corpus/$name")
  [ -d "tests/fuzz/regressions/$name" ] && seeds+=("tests/fuzz/regressions/$name")
  "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" \
    >"$build/fuzz-$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$name.log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $name: ${runs:-?} runs, no finding"
  else
    failed=1
    echo "fuzz $name: FINDING after ${runs:-?} runs (exit $status); see $build/fuzz-$name.log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$build/fuzz-$name.log" | head -5 >&2 || true
  fi
done
exit $failed
