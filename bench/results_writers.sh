#!/usr/bin/env bash
# The write rate of one station's SQLite database with 1, 3 and 8 programs
# writing it at once, each running whole scripted checkouts (12 checks, 100
# measurements) one after another; afterwards every run and measurement must
# be there exactly once and the file must pass PRAGMA integrity_check.
# usage: bench/results_writers.sh BUILD_DIR [RUNS_PER_WRITER]
set -euo pipefail
build=${1:-build/release}
runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
checkout=$build/k9xx-checkout
status=0
for writers in 1 3 8; do
  db=$out/w$writers.db
  start=$(date +%s%N)
  for w in $(seq "$writers"); do
    (for r in $(seq "$runs"); do
       "$checkout" --script "$here/full_checkout.scn" --results "$db" --station-name "w$w-$r" >/dev/null 2>>"$out/err" \
         || echo "w$w-$r failed" >>"$out/err"
     done) &
  done
  wait
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  total=$((writers * runs))
  counts=$(sqlite3 "$db" "PRAGMA integrity_check; SELECT count(*) FROM runs WHERE checks = 12 AND ended <> '';
                          SELECT count(*) FROM measurements;" | tr '\n' ' ')
  awk -v w="$writers" -v r="$runs" -v ms="$ms" -v t="$total" -v c="$counts" 'BEGIN {
    printf "   %d writer(s) x %d whole checkouts: %d ms, %.1f runs/s, %.0f measurements/s (integrity, runs, measurements: %s)\n",
           w, r, ms, t * 1000 / ms, t * 100 * 1000 / ms, c }'
  [ "$counts" = "ok $total $((total * 100)) " ] || { echo "   records lost or damaged"; status=1; }
done
if grep -Eq 'could not be written|NOT KEPT|^w[0-9]+-[0-9]+ failed$' "$out/err" 2>/dev/null; then
  echo "   some runs failed:"
  grep -E 'could not be written|NOT KEPT|^w[0-9]+-[0-9]+ failed$' "$out/err" | sort -u | head
  status=1
fi
exit $status
