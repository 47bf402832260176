#!/usr/bin/env bash
# The start-up of a scripted run (a scenario that quits at once): the
# shared libraries loaded and the median wall time of 40 runs, with no
# record, into SQLite, and for k9xx-sim. The goal: the PostgreSQL client
# library (libpq and what it brings) is not loaded for SQLite or --no-results.
# usage: bench/startup.sh BUILD_DIR
set -uo pipefail
build=${1:-build/release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo 'press 5' >"$dir/quit.scn"
failed=0
measure() {
  local what=$1; shift
  local loaded libpq median
  loaded=$(LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -c 'calling init:')
  libpq=$(LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -c 'file=libpq.so')
  median=$(/usr/bin/python3 - "$@" <<'PY'
import statistics, subprocess, sys, time
times = []
for _ in range(40):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - start)
print("%.2f" % (statistics.median(times) * 1e3))
PY
)
  printf '   %-32s %5s ms, %2d libraries initialised, libpq loaded: %s\n' "$what" "$median" "$loaded" \
    "$([ "$libpq" -gt 0 ] && echo yes || echo no)"
  [ "$libpq" -eq 0 ] || failed=1
}
measure "scripted run, --no-results" "$build/k9xx-checkout" --script "$dir/quit.scn" --no-results
measure "scripted run, SQLite" "$build/k9xx-checkout" --script "$dir/quit.scn" --results "$dir/results.db"
measure "k9xx-sim --help" "$build/k9xx-sim" --help
echo "   libpq loaded only for a postgresql:// store (goal): $([ $failed -eq 0 ] && echo met || echo MISSED)"
[ $failed -eq 0 ]
