#!/usr/bin/env bash
# The processor time of k9xx-checkout --sim while the attenuator check waits
# for the operator's adjustment (the checkout reads the oscilloscope once a
# second), on a 200x60 terminal (tmux) with the simulated front panel: the
# program is taken there by F1 twice at the panel, then left alone for
# SECONDS (default 20). Goal: under 0.1 % of one core.
# usage: bench/attenuator_idle.sh BUILD_DIR [SECONDS]
set -uo pipefail
build=${1:-build/release}
seconds=${2:-20}
socket=k9bench-$$
tmux -L "$socket" -f /dev/null new-session -d -x 200 -y 60 "$build/k9xx-checkout --sim --no-results" || exit 1
trap 'tmux -L "$socket" kill-server 2>/dev/null' EXIT
pid=$(tmux -L "$socket" display-message -p '#{pane_pid}')
screen() { tmux -L "$socket" capture-pane -p; }
# Until the text is on the screen, for at most 60 s.
await() {
  for _ in $(seq 600); do
    screen | grep -q "$1" && return 0
    sleep 0.1
  done
  echo "attenuator_idle: \"$1\" never came on the screen" >&2
  screen >&2
  exit 1
}
await 'ATTEN'
tmux -L "$socket" send-keys F1
await 'ADJUST AMPLITUDE'
tmux -L "$socket" send-keys F1
sleep 3
# Nanoseconds on a processor (finer than /proc/PID/stat's clock ticks), and
# the times the program was woken.
cpu() { cut -d' ' -f1 "/proc/$pid/schedstat"; }
wakes() { awk '/ctxt_switches/ { s += $2 } END { print s }' "/proc/$pid/status"; }
cpu0=$(cpu) wakes0=$(wakes) start=$EPOCHREALTIME
sleep "$seconds"
cpu1=$(cpu) wakes1=$(wakes) end=$EPOCHREALTIME
awk -v c="$((cpu1 - cpu0))" -v w="$((wakes1 - wakes0))" -v s="$start" -v e="$end" 'BEGIN {
  share = c / 1e9 / (e - s) * 100
  printf "   attenuator adjustment wait (--sim, front panel): %.3f %% of a core over %.0f s, %.1f wake-ups a second (goal < 0.1 %%) %s\n", share, e - s, w / (e - s), share < 0.1 ? "met" : "MISSED"
  exit share < 0.1 ? 0 : 1
}'
