#!/usr/bin/env bash
# k9xx-results on a station's database of 100,000 runs made by the
# generator: `list` must answer in under 100 ms, `export` must keep its
# memory flat (its peak for 100,000 runs within 4 MB of its peak for 10,000),
# and `summary` must write its page in under 2 s and 100 MB.
# usage: bench/results_scale.sh BUILD_DIR
set -euo pipefail
build=${1:-build/release}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/bench_results_generate" "$out/small.db" 10000
"$build/bench_results_generate" "$out/big.db" 100000
results=$build/k9xx-results

# The median of five wall times of `list`, in milliseconds.
times=()
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  "$results" --results "$out/big.db" list >/dev/null
  times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
list_ms=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
filtered_ms=$( { start=$(date +%s%N); "$results" --results "$out/big.db" list --failed --model K962 >/dev/null;
                 echo $(( ($(date +%s%N) - start) / 1000000 )); } )
peak() { /usr/bin/time -f %M "$results" --results "$1" export --format "$2" 2>&1 >/dev/null | tail -1; }
status=0
# "met" or "MISSED" after a figure.
goal() { if "$@"; then echo met; else echo MISSED; fi; }
list_goal=$(goal [ "$list_ms" -lt 100 -a "$filtered_ms" -lt 100 ])
echo "   k9xx-results list, 100,000 runs: ${list_ms} ms (median of 5), with filters ${filtered_ms} ms (target < 100 ms) $list_goal"
[ "$list_goal" = met ] || status=1
for format in csv json; do
  small=$(peak "$out/small.db" $format)
  big=$(peak "$out/big.db" $format)
  flat=$(goal [ $((big - small)) -lt 4096 ])
  echo "   k9xx-results export --format $format: peak ${small} KB for 10,000 runs, ${big} KB for 100,000 (target: within 4096 KB) $flat"
  [ "$flat" = met ] || status=1
done
# summary: the centre's page of 100,000 runs in under 2 s and 100 MB.
summary() { /usr/bin/time -f "%e %M" "$results" --results "$1" summary -o "$out/summary.html" 2>&1 >/dev/null | tail -1; }
read -r small_s small_kb <<<"$(summary "$out/small.db")"
read -r big_s big_kb <<<"$(summary "$out/big.db")"
summary_goal=$(goal awk -v s="$big_s" -v kb="$big_kb" 'BEGIN { exit !(s < 2 && kb < 102400) }')
echo "   k9xx-results summary: 10,000 runs ${small_s} s, ${small_kb} KB; 100,000 runs ${big_s} s, ${big_kb} KB (target < 2 s, < 100 MB) $summary_goal"
[ "$summary_goal" = met ] || status=1
exit $status
