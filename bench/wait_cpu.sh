#!/bin/sh
# Runs every benchmark program of a build (BUILD_DIR/bench_*) and reports;
# fails when any of them fails.
set -u
dir=${1:?usage: bench/wait_cpu.sh BUILD_DIR}
failed=0
found=0
for program in "$dir"/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  # These run as steps of their own (bench/run-all): the gateway's load and
  # soak from bench/vxi11_rate.sh, the generator with its arguments from
  # bench/results_scale.sh, the record's costs beside them.
  case "$(basename "$program")" in
    bench_gateway_load | bench_results_generate | bench_recording_cost | bench_results_server) continue ;;
  esac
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
