#!/usr/bin/env bash
# The example host against kzm-sim on a pseudo-terminal that drops and
# delays replies; afterwards the simulator's saved memory holds the write.
# Usage: example_host_test.sh KZM_SIM MINIMAL_HOST DRIVER_LIBRARY
set -euo pipefail
sim=$1 host=$2 driver=$3
dir=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

"$sim" --link "$dir/plc" --save "$dir/memory.txt" --pacing --drop 0.3 --delay 0.4 --delay-ms 80 --seed 2 \
  --log "$dir/sim.log" >"$dir/sim.out" &
pid=$!
for _ in $(seq 100); do
  [ -L "$dir/plc" ] && break
  sleep 0.1
done

"$host" "$driver" "$dir/plc"
kill -TERM "$pid"
# Stopped by SIGTERM: 143, as every tool ends after it.
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 143 ]
grep -c 'fault' "$dir/sim.log" | sed 's/^/faults played: /'
grep -qx 'D200=4660' "$dir/memory.txt"
