#!/usr/bin/env bash
# The gateway's portmapper as independent clients see it, in a network and
# mount namespace of its own (run under unshare -nm): port 111 and rpcbind's
# socket belong to this test alone.
# usage: portmapper_test.sh K9XX_SIM TIRPC_CLIENT
set -uo pipefail
sim=$1 client=$2
core=395183
work=$(mktemp -d)
failures=0
check() {  # check WHAT COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then echo "ok: $what"; else echo "FAILED: $what"; sed 's/^/    /' "$work/out"; failures=$((failures + 1)); fi
}
start() {  # start NAME: k9xx-sim in the background, its line in $work/NAME
  "$sim" >"$work/$1" 2>&1 &
  pid=$!
  for _ in $(seq 100); do [ -s "$work/$1" ] && break; sleep 0.05; done
  port=$(sed -n 's/.* on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/$1")
}
ip link set lo up
mount -t tmpfs tmpfs /run && mkdir -p /run/rpcbind

# Its own portmapper: rpcbind's versions 2 to 4 over TCP and UDP.
start own
check "serves its own portmapper" grep -q "its own portmapper on port 111" "$work/own"
check "rpcinfo -p lists the core channel" sh -c "rpcinfo -p 127.0.0.1 | grep -Eq '^ +$core +1 +tcp +$port\$'"
check "rpcinfo -t finds and calls it" sh -c "rpcinfo -t 127.0.0.1 $core 1 | grep -q 'ready and waiting'"
check "rpcinfo -t without a version finds any version" sh -c "rpcinfo -t 127.0.0.1 $core | grep -q 'version 1 ready and waiting'"
check "rpcinfo -u calls the portmapper over UDP" sh -c "rpcinfo -u 127.0.0.1 100000 2 | grep -q 'ready and waiting'"
check "rpcinfo -u finds versions 2 to 4 of the portmapper" sh -c "rpcinfo -u 127.0.0.1 100000 | grep -c 'ready and waiting' | grep -qx 3"
check "rpcinfo -l gives the core channel's address (GETADDRLIST)" \
  sh -c "rpcinfo -l 127.0.0.1 $core 1 | grep -Eq '^ +$core +1 +inet/tcp/cots_ord +127\.0\.0\.1\.$((port / 256))\.$((port % 256)) '"
check "rpcinfo lists the programs by rpcbind's DUMP" sh -c "rpcinfo 127.0.0.1 | grep -Eq '^ +$core +1 +tcp +127\.0\.0\.1\.$((port / 256))\.$((port % 256)) '"
check "rpcinfo -m shows the calls counted" sh -c "rpcinfo -m 127.0.0.1 | grep -q 'RPCBIND (version 4) statistics'"
check "a libtirpc client finds it over UDP and queries" sh -c "ASAN_OPTIONS=detect_leaks=0 '$client' | grep -qx 'DSO/K935B,CF:91.1CT,FV:v2.1'"
kill -TERM $pid
wait $pid
check "SIGTERM ends it with status 0" test $? -eq 0

# With rpcbind: a killed gateway's entry is replaced, SIGHUP unregisters.
rpcbind -f &
rpcbind_pid=$!
for _ in $(seq 100); do rpcinfo -p 127.0.0.1 >/dev/null 2>&1 && break; sleep 0.05; done
start first
check "registers with rpcbind" grep -q "registered with the portmapper" "$work/first"
first_port=$port
kill -KILL $pid
wait $pid 2>/dev/null
check "a killed gateway leaves its entry" sh -c "rpcinfo -p 127.0.0.1 | grep -Eq '^ +$core +1 +tcp +$first_port\$'"
start second
second_pid=$pid
check "the next gateway replaces the dead one's entry" grep -q "replacing a dead gateway's entry for port $first_port" "$work/second"
check "rpcinfo -t reaches the new one" sh -c "rpcinfo -t 127.0.0.1 $core 1 | grep -q 'ready and waiting'"
check "a libtirpc client finds the new one" sh -c "ASAN_OPTIONS=detect_leaks=0 '$client' | grep -qx 'DSO/K935B,CF:91.1CT,FV:v2.1'"
start third
check "a live gateway's entry is left alone, and clients are told how to reach the other" \
  grep -q "another gateway, at port .*clients must give the port: vxi11://127.0.0.1:$port/gpib0" "$work/third"
kill -TERM $pid
wait $pid
kill -HUP "$second_pid"
wait "$second_pid"
check "SIGHUP ends it with status 129" test $? -eq 129
check "and unregisters it" sh -c "! rpcinfo -p 127.0.0.1 | grep -Eq '^ +$core '"
kill "$rpcbind_pid"
wait "$rpcbind_pid" 2>/dev/null
rm -rf "$work"
[ "$failures" -eq 0 ]
