#!/usr/bin/env bash
# The line benchmark: kzm-host watching a fixed variable set on kzm-sim, which
# paces every request and reply byte as if it crossed a wire at the baud rate.
# For each baud it prints one row:
#
#   baud scans frames bytes bound_s measured_s utilisation
#
# bound_s is the wire time of every byte sent and received (10 bits a
# character: start, 8 data, stop) and measured_s the host's own time for the
# same scans, from the first request out to the last reply in; utilisation
# is bound / measured, the share of the time the line was busy.
#
# usage: bench/line_bench.sh BUILD_DIR [BAUD:SCANS...]   (default 9600:20 115200:200)
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD_DIR [BAUD:SCANS...]" >&2
  exit 2
fi
build_dir=$1
shift
runs=("$@")
[[ ${#runs[@]} -gt 0 ]] || runs=(9600:20 115200:200)

sim=$build_dir/tools/sim/kzm-sim
host=$build_dir/tools/host/kzm-host
for tool in "$sim" "$host"; do
  [[ -x $tool ]] || { echo "line_bench: $tool is not built" >&2; exit 1; }
done

# Every register kind's request shape: words, bits, the offset-numbered
# registers and 32-bit values, at the host's default frame limit.
variables=(D0:10 D100:4 M0:32 Y0:16 SD8000:4 32CV200:2 TV0:8)
bits_per_character=10

sim_pid=
sim_out=$(mktemp)
stop_sim() {
  if [[ -n $sim_pid ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap 'stop_sim; rm -f "$sim_out"' EXIT

# Starts the simulator (not in a subshell, so that stop_sim knows its pid)
# and sets `port` to the pseudo-terminal it serves.
start_sim() {
  "$sim" --pacing --baud "$1" >"$sim_out" 2>/dev/null &
  sim_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/^kzm-sim: serving on //p' "$sim_out")
    [[ -n $port ]] && return
    sleep 0.05
  done
  echo "line_bench: kzm-sim did not start" >&2
  exit 1
}

# The value of `key=` in a summary line.
field() {
  sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"
}

printf '%-7s %6s %7s %7s %9s %11s %12s\n' baud scans frames bytes bound_s measured_s utilisation
for run in "${runs[@]}"; do
  baud=${run%%:*}
  scans=${run##*:}
  start_sim "$baud"
  summary=$("$host" watch "${variables[@]}" --port "$port" --baud "$baud" --scans "$scans" --summary \
    | grep '^summary ')
  stop_sim
  if [[ $(field retries "$summary") != 0 ]]; then
    echo "line_bench: retries at $baud baud: $summary" >&2
    exit 1
  fi
  bytes=$(($(field sent_bytes "$summary") + $(field received_bytes "$summary")))
  awk -v baud="$baud" -v scans="$(field scans "$summary")" -v frames="$(field frames "$summary")" \
    -v bytes="$bytes" -v bits="$bits_per_character" -v measured="$(field seconds "$summary")" 'BEGIN {
    bound = bytes * bits / baud
    printf "%-7d %6d %7d %7d %9.4f %11.4f %12.4f\n", baud, scans, frames, bytes, bound, measured, bound / measured
  }'
done
