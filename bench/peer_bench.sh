#!/usr/bin/env bash
# kzm-host's unpaced exchange rate against libmodbus's on the same layout:
# a server on the master side of one pseudo-terminal, a client on its slave
# side, each client reading 10 registers per exchange as fast as the replies
# come. kzm-host watches D0:10 on kzm-sim (no pacing); bench_modbus_peer's
# client reads 10 holding registers from its server. The two alternate,
# round after round, so that the machine's load falls on both alike. Prints
# one row per round and then the median ratio with its spread:
#
#   round kzm_per_s modbus_per_s ratio
#   ...
#   ratio median MEDIAN min MIN max MAX
#
# usage: bench/peer_bench.sh BUILD_DIR [ROUNDS] [SECONDS]   (default 7 rounds of 2 s)
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD_DIR [ROUNDS] [SECONDS]" >&2
  exit 2
fi
build_dir=$1
rounds=${2:-7}
seconds=${3:-2}

sim=$build_dir/tools/sim/kzm-sim
host=$build_dir/tools/host/kzm-host
peer=$build_dir/bench/bench_modbus_peer
for tool in "$sim" "$host" "$peer"; do
  [[ -x $tool ]] || { echo "peer_bench: $tool is not built" >&2; exit 1; }
done

server_pid=
server_out=$(mktemp)
stop_server() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_server; rm -f "$server_out"' EXIT

# Starts a server (not in a subshell, so that stop_server knows its pid) and
# sets `port` to the pseudo-terminal it serves, from its line PREFIX PATH.
start_server() {
  local prefix=$1
  shift
  "$@" >"$server_out" 2>/dev/null &
  server_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n "s|^$prefix||p" "$server_out")
    [[ -n $port ]] && return
    sleep 0.05
  done
  echo "peer_bench: $1 did not start" >&2
  exit 1
}

field() {
  sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"
}

kzm_rate() {
  start_server 'kzm-sim: serving on ' "$sim"
  local summary
  summary=$("$host" watch D0:10 --port "$port" --seconds "$seconds" --summary | grep '^summary ')
  stop_server
  awk -v frames="$(field frames "$summary")" -v s="$(field seconds "$summary")" 'BEGIN { printf "%.0f", frames / s }'
}

modbus_rate() {
  start_server 'serving on ' "$peer" server
  local result
  result=$("$peer" client "$port" "$seconds" 10)
  stop_server
  awk -v n="$(field exchanges "$result")" -v s="$(field seconds "$result")" 'BEGIN { printf "%.0f", n / s }'
}

printf '%-5s %9s %12s %6s\n' round kzm_per_s modbus_per_s ratio
ratios=()
for round in $(seq "$rounds"); do
  # Who goes first alternates too.
  if ((round % 2)); then
    kzm=$(kzm_rate)
    modbus=$(modbus_rate)
  else
    modbus=$(modbus_rate)
    kzm=$(kzm_rate)
  fi
  ratio=$(awk -v a="$kzm" -v b="$modbus" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$ratio")
  printf '%-5d %9d %12d %6s\n' "$round" "$kzm" "$modbus" "$ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
  printf "ratio median %.3f min %.3f max %.3f\n", r[int((NR + 1) / 2)], r[1], r[NR]
}'
