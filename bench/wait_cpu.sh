#!/bin/sh
# Runs every benchmark program of a build (BUILD_DIR/bench_*) and reports;
# fails when any of them fails.
set -u
dir=${1:?usage: bench/wait_cpu.sh BUILD_DIR}
failed=0
found=0
for program in "$dir"/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  # The gateway's load and soak run from bench/vxi11_rate.sh, with its own goals.
  [ "$(basename "$program")" = bench_gateway_load ] && continue
  found=$((found + 1))
  echo "== $(basename "$program")"
  if "$program" </dev/null; then
    echo "   passed"
  else
    echo "   FAILED (status $?)"
    failed=$((failed + 1))
  fi
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark programs (bench_*) in $dir" >&2
  exit 2
fi
echo "$found benchmark(s), $failed failed"
[ "$failed" -eq 0 ]
