#!/usr/bin/env bash
# Query round trips over VXI-11 on loopback against k9xx-sim, pinned to two
# CPUs: our client beside a plain TCP round trip of the same size. A query is
# two remote calls (device_write, device_read), so its floor is two round
# trips: goal, a query within 1.1 times that. The client's system calls a
# query (strace): goal 4, one send and one receive a call. pyvisa-py's rate
# against the same server is shown beside ours (it makes the same two calls).
# Then the gateway under load and abuse (bench_gateway_load, each line with
# its own goal).
# usage: bench/vxi11_rate.sh BUILD_DIR [SOAK_SECONDS]
set -uo pipefail
build=${1:-build/release}
soak=${2:-60}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
missed=0

goal() {  # goal WHAT VALUE OP TARGET: prints the line, counts a miss
  local what=$1 value=$2 op=$3 target=$4 verdict
  if /usr/bin/python3 -c "import sys; sys.exit(0 if $value $op $target else 1)"; then verdict=met; else verdict=MISSED; missed=$((missed + 1)); fi
  printf '%-58s %10s   (goal %s %s) %s\n' "$what" "$value" "$op" "$target" "$verdict"
}
skipped() { printf '%-58s skipped: %s\n' "$1" "$2"; }

# Two CPUs of the machine, so that the client, the server and the echo wake
# one another as on a small computer, not across an idle package.
pin=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | head -1 | cut -d- -f1)
  pin=(taskset -c "$cpus,$((cpus + 1))")
fi
"${pin[@]}" "$build/bench_vxi11_roundtrip" --benchmark_format=json >"$out/bench.json" 2>/dev/null
rate() { /usr/bin/python3 -c "import json; b=[x for x in json.load(open('$out/bench.json'))['benchmarks'] if x['name'].startswith('$1')][0]; print(int(b['$2']))"; }
ours=$(rate Vxi11Query 'queries/s')
floor=$(rate TcpRoundTrip 'round trips/s')
printf 'VXI-11 queries/s, ours: %d; TCP round trips/s: %d (%s)\n' "$ours" "$floor" "${pin[*]:-not pinned}"
goal "a query against two TCP round trips (the floor ratio)" "$(/usr/bin/python3 -c "print('%.2f' % ($floor / (2.0 * $ours)))")" "<=" 1.1
if command -v strace >/dev/null; then
  if strace -o "$out/calls.trace" "$build/bench_vxi11_roundtrip" --count 1000 2>/dev/null; then
    calls=$(awk '/getppid/ { marks++; next } marks == 1 { n++ } END { printf "%.2f", n / 1000 }' "$out/calls.trace")
    goal "the client's system calls a query" "$calls" "<=" 4
  else
    skipped "the client's system calls a query" "strace could not trace the benchmark"
  fi
else
  skipped "the client's system calls a query" "strace is not installed"
fi

# pyvisa-py finds the gateway through the portmapper: in a network namespace
# of its own port 111 is free for k9xx-sim whatever else runs here.
pyvisa_rate() {
  "$build/k9xx-sim" >"$out/sim.out" &
  local sim=$!
  for _ in $(seq 50); do [ -s "$out/sim.out" ] && break; sleep 0.1; done
  if grep -q 'no portmapper' "$out/sim.out"; then
    echo "no-portmapper"
  else
    /usr/bin/python3 - <<'PY'
import time, pyvisa
rm = pyvisa.ResourceManager("@py")
s = rm.open_resource("TCPIP::127.0.0.1::gpib0,1::INSTR")
s.read_termination = "\n"; s.write_termination = ""
n, start = 0, time.perf_counter()
while time.perf_counter() - start < 3:
    s.query("ID?"); n += 1
print(int(n / (time.perf_counter() - start)))
PY
  fi
  kill "$sim"
  wait "$sim" 2>/dev/null
}
if ! /usr/bin/python3 -c 'import pyvisa_py' 2>/dev/null; then
  skipped "pyvisa-py's rate" "python3-pyvisa-py is not installed"
else
  if unshare --net true 2>/dev/null; then
    export build out
    export -f pyvisa_rate
    pyvisa=$(unshare --net bash -c 'ip link set lo up && pyvisa_rate' 2>"$out/pyvisa.err")
  else
    pyvisa=$(pyvisa_rate 2>"$out/pyvisa.err")
  fi
  if [ "$pyvisa" = "no-portmapper" ]; then
    skipped "pyvisa-py's rate" "port 111 can be neither served nor registered with (not root, and no rpcbind)"
  elif ! [[ "$pyvisa" =~ ^[0-9]+$ ]] || [ "$pyvisa" -eq 0 ]; then
    skipped "pyvisa-py's rate" "pyvisa-py did not run: $(tail -1 "$out/pyvisa.err")"
  else
    printf 'VXI-11 queries/s, pyvisa-py: %d (ours %.1f times that; the same two calls a query)\n' "$pyvisa" \
      "$(/usr/bin/python3 -c "print($ours / $pyvisa)")"
  fi
fi

"$build/bench_gateway_load" --soak "$soak" || missed=$((missed + 1))
[ "$missed" -eq 0 ]
