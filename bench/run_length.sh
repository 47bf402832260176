#!/usr/bin/env bash
# A run of any length records in constant time and memory a checkout: the
# whole checkout of bench/full_checkout.scn repeated 1, 10, 100 and 1000
# times in one scenario, recorded into a new SQLite file, and the same run
# with --no-results. Prints the wall time a checkout and the peak memory at
# each length; the record's memory is the difference, since the simulated
# bench holds the scenario itself (90 presses a checkout). Goals: the time
# a checkout at 1000 within 1.5 times that at 10, and the record's memory
# under 0.01 MB more a checkout from 10 to 1000. What stays in memory is a
# row for each check of the run (twelve a checkout, about 0.006 MB), for the
# table at the end of the run and the record pane; the measurements of ended
# checks are set aside in a file while the store holds them.
# usage: bench/run_length.sh BUILD_DIR
set -uo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# One checkout: the presses from the first procedure to the return to page 1.
sed -n '/^press/p' "$here/full_checkout.scn" | sed '$d' >"$dir/one"
declare -A ms rss bare
for n in 1 10 100 1000; do
  { for ((i = 0; i < n; ++i)); do cat "$dir/one"; done; echo 'press 5'; } >"$dir/run.scn"
  rm -f "$dir/results.db"*
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$dir/rss" "$build/k9xx-checkout" --script "$dir/run.scn" --results "$dir/results.db" \
    >/dev/null 2>"$dir/err"
  status=$?
  end=$EPOCHREALTIME
  if [ "$status" -ne 0 ]; then
    echo "run_length: $n checkouts ended with status $status: $(head -c 200 "$dir/err")"
    exit 1
  fi
  ms[$n]=$(awk "BEGIN { printf \"%.2f\", ($end - $start) * 1000 / $n }")
  rss[$n]=$(tail -1 "$dir/rss")
  /usr/bin/time -f '%M' -o "$dir/rss" "$build/k9xx-checkout" --script "$dir/run.scn" --no-results >/dev/null 2>&1
  bare[$n]=$(tail -1 "$dir/rss")
  printf '   %4d checkouts in one run: %7s ms a checkout, peak memory %6.1f MB (%6.1f MB with --no-results)\n' \
    "$n" "${ms[$n]}" "$(awk "BEGIN { print ${rss[$n]} / 1024 }")" "$(awk "BEGIN { print ${bare[$n]} / 1024 }")"
done
growth=$(awk "BEGIN { printf \"%.4f\", ((${rss[1000]} - ${bare[1000]}) - (${rss[10]} - ${bare[10]})) / 1024 / 990 }")
ratio=$(awk "BEGIN { printf \"%.2f\", ${ms[1000]} / ${ms[10]} }")
time_ok=$(awk "BEGIN { print ($ratio < 1.5) ? 1 : 0 }")
memory_ok=$(awk "BEGIN { print ($growth < 0.01) ? 1 : 0 }")
echo "   time a checkout at 1000 against 10: ${ratio}x (goal < 1.5x) $([ "$time_ok" = 1 ] && echo met || echo MISSED)"
echo "   the record's memory: $growth MB more a checkout (goal < 0.01 MB: a row for each check)" \
  "$([ "$memory_ok" = 1 ] && echo met || echo MISSED)"
[ "$time_ok" = 1 ] && [ "$memory_ok" = 1 ]
