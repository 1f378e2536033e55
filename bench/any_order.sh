#!/usr/bin/env bash
# Runs each benchmark program given once with its benchmarks in random order, each benchmark twice
# (KS_BENCH_REPETITIONS) with a tiny minimum time (KS_BENCH_MIN_TIME seconds), and fails if any of
# them stops early or reports an error: a benchmark that leans on what another one set up, or that
# works only in its first repetition, shows here. Times are not looked at.
#   bench/any_order.sh <program>...
set -uo pipefail
failed=0
for program in "$@"; do
  name=$(basename "$program")
  out=$("$program" --benchmark_enable_random_interleaving=true --benchmark_repetitions="${KS_BENCH_REPETITIONS:-2}" \
    --benchmark_min_time="${KS_BENCH_MIN_TIME:-0.00001}" --benchmark_format=console 2>&1)
  status=$?
  if [ $status -ne 0 ]; then
    echo "$name: exit status $status"
    echo "$out" | tail -20
    failed=1
  elif grep -q "ERROR OCCURRED" <<<"$out"; then
    echo "$name: a benchmark reported an error"
    grep "ERROR OCCURRED" <<<"$out"
    failed=1
  else
    echo "$name: ran to the end"
  fi
done
exit $failed
