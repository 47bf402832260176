#!/usr/bin/env bash
# Scenario files at their limits, and endless input, read under a limit of
# 400 MiB of address space: each must end with a usage error (2) or at the end
# of its scenario (3), never run out of memory (an abort, 134) or hang.
# usage: bench/scenario_memory.sh BUILD_DIR
set -uo pipefail
build=${1:-build/release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
limit=$((400 << 20))
/usr/bin/python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
with open(d + '/typed.scn', 'w') as f:        # 1,980,000 keys: near the limit of entries
    f.write(('type ' + 'a' * 60000 + '\n') * 33)
with open(d + '/replies.scn', 'w') as f:      # 64 MiB of the shortest replies: past the limit of entries
    f.write('reply A? x\n' * (64 * 1024 * 1024 // 11))
with open(d + '/long_replies.scn', 'w') as f:  # 64 MiB of replies at the line limit
    f.write(('reply A? ' + 'y' * 65000 + '\n') * (64 * 1024 * 1024 // 65010))
with open(d + '/bench.scn', 'w') as f:        # 2,000,000 changes at the bench: past their limit
    f.write('disconnect EXT1\n' * 2000000)
with open(d + '/mixed.scn', 'w') as f:        # changes at the bench at their limit, then keys to the limit of entries
    f.write('disconnect EXT1\n' * 200000 + ('type ' + 'a' * 60000 + '\n') * 30)
with open(d + '/million.scn', 'w') as f:      # a million presses
    f.write(''.join('press %d after 0.5\n' % (i % 5 + 1) for i in range(1000000)) + 'bogus\n')
PY
failed=0
run() {
  local what=$1; shift
  local start end status
  start=$EPOCHREALTIME
  timeout 60 prlimit --as=$limit "$@" >/dev/null 2>"$dir/err"
  status=$?
  end=$EPOCHREALTIME
  printf '%-40s status %3d  %5.2f s  %s\n' "$what" "$status" "$(awk "BEGIN { print $end - $start }")" "$(head -c 90 "$dir/err" | tr '\n' ' ')"
  if [ "$status" -ne 2 ] && [ "$status" -ne 3 ]; then failed=$((failed + 1)); fi
}
for f in typed replies long_replies bench mixed million; do
  run "$f.scn ($(du -h "$dir/$f.scn" | cut -f1))" "$build/k9xx-checkout" --script "$dir/$f.scn"
done
run "/dev/zero" "$build/k9xx-checkout" --script /dev/zero
run "endless zeros through a pipe" sh -c "cat /dev/zero | '$build/k9xx-checkout' --script /dev/stdin"
run "endless presses through a pipe" sh -c "yes 'press 1' | '$build/k9xx-checkout' --script /dev/stdin"
run "k9xx-sim, endless zeros" sh -c "cat /dev/zero | '$build/k9xx-sim' --script /dev/stdin"
[ "$failed" -eq 0 ] && echo "scenario_memory: passed" || echo "scenario_memory: FAILED ($failed)"
[ "$failed" -eq 0 ]
