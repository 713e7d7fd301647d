#!/bin/bash
# velk-station with a standard output that takes nothing: a full pipe nobody
# reads, then a terminal (tmux) stopped with Ctrl-S. Meanwhile devices are
# still updated and recorded, one plugged later is found, and two Ctrl-C
# (SIGINT) end the station within a few seconds with the update under way
# recorded as interrupted and its port given back, also when it is only
# waiting to write its totals. Ctrl-\ (SIGQUIT) mid-update does the same and
# ends the station by SIGQUIT. Velk-sim devices in a fake sysfs, in a private
# mount namespace (root only).
#
#   velk_station_stalled_test.sh BUILD_DIR [STATION]
#
# STATION: the velk-station to try, the one in BUILD_DIR if not given.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/station/fake_usb.sh
. "$here/fake_usb.sh"
# shellcheck source=tests/e2e/station/station_tmux.sh
. "$here/station_tmux.sh"
station_tmux_enter "$0" "$@"

build=$(cd "$1" && pwd)
station=${2:-$build/velk-station}
export VELK_SIM=$build/velk-sim
station_tmux_setup stalled
# SIGQUIT would leave a core behind.
ulimit -c 0

fail() {
  echo "FAIL: $*"
  echo "--- record"
  cat "$work/record.csv" || true
  echo "--- screen"
  "${tmux[@]}" capture-pane -p -t station 2>/dev/null || true
  exit 1
}

# Waits up to 30 s for a line of the record matching the pattern.
wait_record() {
  for _ in $(seq 300); do
    grep -q -E -- "$1" "$work/record.csv" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no record line '$1'"
}

lock_file() {
  local pts
  pts=$(readlink "/dev/ttyACM$1")
  pts=${pts#/dev/}
  echo "/run/lock/LCK..${pts//\//_}"
}

# Plugs a device that answers slowly and waits for its update to claim it.
plug_slow_and_wait() {
  fake_usb_plug "$1" "SN000$1" --delay-at 20:20000
  for _ in $(seq 300); do
    [[ -e $(lock_file "$1") ]] && return 0
    sleep 0.1
  done
  fail "device $1 never claimed"
}

# Sends the signal twice to the process and waits for it to end: sets
# `status` and `took` (seconds after the second signal, as text).
stop_twice() {
  local pid=$1 signal=$2 start
  kill "-$signal" "$pid"
  sleep 0.3
  start=$(date +%s%N)
  kill "-$signal" "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  took=$((($(date +%s%N) - start) / 1000000))
  took=$((took / 1000)).$(printf '%03d' $((took % 1000)))
  ! kill -0 "$pid" 2>/dev/null || fail "still running $took s after the second SIG$signal"
}

# The update under way was recorded as interrupted and its port given back.
check_interrupted() {
  local n=$1
  grep -q ",/dev/ttyACM$n,SN000$n,.*,interrupted,," "$work/record.csv" ||
    fail "device $n: no interrupted line"
  [[ ! -e $(lock_file "$n") ]] || fail "device $n: the lock file stayed"
  [[ $("$build/port-holder" probe "/dev/ttyACM$n") == "exclusive 0" ]] ||
    fail "device $n: the exclusive flag stayed"
}

head -c 3000 /dev/urandom >"$work/fw.bin"

echo "== a full pipe nobody reads"
mkfifo "$work/pipe"
# Held open for reading, never read; filled until it takes no more.
exec 3<>"$work/pipe"
dd if=/dev/zero of="$work/pipe" bs=4096 count=10000 oflag=nonblock 2>/dev/null || true
# A background job of a script ignores SIGINT and SIGQUIT: given back here.
env --default-signal=INT,QUIT "$station" --record "$work/record.csv" "$work/fw.bin" \
  >"$work/pipe" 2>"$work/errors" &
station_pid=$!
fake_usb_plug 1 SN0001
wait_record ',/dev/ttyACM1,SN0001,.*,done,,'
# Plugged once the output is stuck for sure: found all the same.
fake_usb_plug 2 SN0002
wait_record ',/dev/ttyACM2,SN0002,.*,done,,'
plug_slow_and_wait 3
stop_twice "$station_pid" INT
status=0
wait "$station_pid" || status=$?
station_pid=
echo "ended $took s after the second SIGINT, status $status"
[[ $status == 1 ]] || fail "status $status after an interrupted update, not 1"
check_interrupted 3
(($(wc -l <"$work/record.csv") == 4)) || fail "the record has not 3 lines and its header"
cmp -s "$work/fw.bin" "$work/region1" || fail "device 1 holds other bytes"
cmp -s "$work/fw.bin" "$work/region2" || fail "device 2 holds other bytes"
awk -v took="$took" 'BEGIN { exit !(took < 3) }' || fail "took $took s to end"

fake_usb_unplug_all

echo "== Ctrl-\\ mid-update"
env --default-signal=INT,QUIT "$station" --record "$work/record.csv" "$work/fw.bin" \
  >"$work/pipe" 2>"$work/errors" &
station_pid=$!
plug_slow_and_wait 4
kill -QUIT "$station_pid"
status=0
wait "$station_pid" || status=$?
station_pid=
[[ $status == $((128 + 3)) ]] || fail "status $status after SIGQUIT, not 131"
check_interrupted 4
fake_usb_unplug_all

echo "== stopped once, its totals not taken"
# Nothing runs: the first SIGINT leaves only the totals to write, and the
# station waits for the pipe to take them (or it would end with 0) until the
# second.
env --default-signal=INT,QUIT "$station" "$work/fw.bin" >"$work/pipe" 2>"$work/errors" &
station_pid=$!
sleep 0.3
stop_twice "$station_pid" INT
status=0
wait "$station_pid" || status=$?
station_pid=
echo "ended $took s after the second SIGINT, status $status"
[[ $status == 1 ]] || fail "status $status, not 1: it did not wait for its output"
awk -v took="$took" 'BEGIN { exit !(took < 3) }' || fail "took $took s to end"
exec 3<&-
fake_usb_unplug_all

echo "== a terminal stopped with Ctrl-S"
"${tmux[@]}" new-session -d -s station -x 64 -y 16 \
  "$station --record $work/record.csv $work/fw.bin; echo \$? >$work/status; sleep 60"
for _ in $(seq 300); do
  "${tmux[@]}" capture-pane -p -t station | grep -q '0 done, 0 failed, 0 present since ' && break
  sleep 0.1
done
pid=$(pgrep -P "$("${tmux[@]}" display -p -t station '#{pane_pid}')" -x velk-station)
# The terminal takes no output from here on (IXON).
"${tmux[@]}" send-keys -t station C-s
fake_usb_plug 5 SN0005
wait_record ',/dev/ttyACM5,SN0005,.*,done,,'
fake_usb_plug 6 SN0006
wait_record ',/dev/ttyACM6,SN0006,.*,done,,'
plug_slow_and_wait 7
"${tmux[@]}" capture-pane -p -t station | grep -q 'SN0005' && fail "the terminal was not stopped"
# Sent as signals: Ctrl-C typed would let the terminal write again.
stop_twice "$pid" INT
echo "ended $took s after the second SIGINT"
for _ in $(seq 50); do
  [[ -s $work/status ]] && break
  sleep 0.1
done
[[ $(cat "$work/status") == 1 ]] || fail "status $(cat "$work/status") after an interrupted update"
check_interrupted 7
awk -v took="$took" 'BEGIN { exit !(took < 3) }' || fail "took $took s to end"
echo "--- record"
cat "$work/record.csv"
echo PASS
