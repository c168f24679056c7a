#!/usr/bin/env bash
# Runs every Google Benchmark program of a build folder and keeps each program's results as JSON
# in <build>/bench-results/ (scripts/bench-table.sh turns them into docs/performance.md).
#
# The memory benchmark that cycles a hundred connections takes minutes; it runs only with
# KESTOVA_BENCH_SLOW=1. Extra arguments go to every program (e.g. --benchmark_filter=Map).
set -euo pipefail
build_dir=${1:-build}
shift || true
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
results="$build_dir/bench-results"
mkdir -p "$results"

filter=()
if [ "${KESTOVA_BENCH_SLOW:-0}" != 1 ]; then filter=(--benchmark_filter=-ConnectDisconnectMemory); fi

status=0
for b in "$build_dir"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue  # (bench/ also holds the build's autogen folders)
  name=$(basename "$b")
  # The link benchmarks take microseconds to milliseconds: repeat them for a median.
  repeat=()
  if [ "$name" = bench_links ]; then repeat=(--benchmark_repetitions=5); fi
  echo "== $name"
  "$b" --benchmark_min_time=0.2 "${filter[@]}" "${repeat[@]}" \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@" || status=1
done
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg); results in $results"
exit $status
