#!/usr/bin/env bash
# Query round trips per second over VXI-11 on loopback against k9xx-sim:
# our client, Debian's pyvisa-py against the same server, and a plain TCP
# round trip as the floor. Targets: at least 10 times pyvisa-py's rate and
# within 3 times the floor.
# usage: bench/vxi11_rate.sh BUILD_DIR
set -euo pipefail
build=${1:-build/release}
out=$(mktemp -d)
trap 'kill "${sim_pid:-}" 2>/dev/null || true; rm -rf "$out"' EXIT

"$build/bench_vxi11_roundtrip" --benchmark_format=json >"$out/bench.json" 2>/dev/null
rate() { /usr/bin/python3 -c "import json,sys; b=[x for x in json.load(open('$out/bench.json'))['benchmarks'] if x['name'].startswith('$1')][0]; print(int(b['$2']))"; }
ours=$(rate Vxi11Query 'queries/s')
floor=$(rate TcpRoundTrip 'round trips/s')

pyvisa=""
if /usr/bin/python3 -c 'import pyvisa_py' 2>/dev/null; then
  "$build/k9xx-sim" >"$out/sim.out" &
  sim_pid=$!
  for _ in $(seq 50); do [ -s "$out/sim.out" ] && break; sleep 0.1; done
  if grep -q 'no portmapper' "$out/sim.out"; then
    echo "pyvisa-py: skipped (port 111 can be neither served nor registered with)"
  else
    pyvisa=$(/usr/bin/python3 - <<'PY'
import time, pyvisa
rm = pyvisa.ResourceManager("@py")
s = rm.open_resource("TCPIP::127.0.0.1::gpib0,1::INSTR")
s.read_termination = "\n"; s.write_termination = ""
n, start = 0, time.perf_counter()
while time.perf_counter() - start < 3:
    s.query("ID?"); n += 1
print(int(n / (time.perf_counter() - start)))
PY
)
  fi
else
  echo "pyvisa-py: skipped (python3-pyvisa-py is not installed)"
fi

ratio() { /usr/bin/python3 -c "print('%.2f' % ($1 / $2))"; }
printf 'VXI-11 queries/s, ours:      %8d\n' "$ours"
printf 'TCP round trips/s (floor):   %8d   floor/ours %s (target <= 3)\n' "$floor" "$(ratio "$floor" "$ours")"
if [ -n "$pyvisa" ]; then
  printf 'VXI-11 queries/s, pyvisa-py: %8d   ours/pyvisa %s (target >= 10)\n' "$pyvisa" "$(ratio "$ours" "$pyvisa")"
fi
