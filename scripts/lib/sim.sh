# shellcheck shell=bash
# Shared by the stage scripts: the simulated device as a background process.
#
# start_sim <velk-sim> <output file> <velk-sim options...>: starts it with its
# output in the file and waits for the port it announces; sets sim_pid and
# port. Fails when no port is announced within 5 s.
start_sim() {
  local program=$1 out=$2
  shift 2
  "$program" "$@" >"$out" 2>&1 &
  sim_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(head -n 1 "$out" 2>/dev/null)
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  return 1
}

# stop_sim: ends it (it writes its region and logs on the way out); harmless
# when none runs.
stop_sim() {
  [ -n "${sim_pid:-}" ] || return 0
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}
