#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build folder for a bounded time each.
#   scripts/fuzz.sh <build folder> [seconds per target]
# Each target starts from its committed seeds (fuzz/corpus/<target>/) and regression inputs
# (fuzz/regressions/<target>/), and grows a working corpus in <build>/fuzz-corpus/<target>/.
# An input that breaks a property or crashes is kept as <build>/fuzz-artifacts/<target>-*;
# the script goes on with the other targets and fails at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:-60}
failed=()
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
for program in "$build"/fuzz/*_fuzzer; do
  [ -x "$program" ] || continue
  name=$(basename "$program" _fuzzer)
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus" "$build/fuzz-artifacts"
  inputs=("$corpus")
  for dir in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
    [ -d "$dir" ] && inputs+=("$dir")
  done
  echo "== $name: ${seconds} s"
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" "${inputs[@]}" \
      > "$build/fuzz-artifacts/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$build/fuzz-artifacts/$name.log"
  else
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$build/fuzz-artifacts/$name.log" | tail -n 2
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $build/fuzz-artifacts/)"
  exit 1
fi
