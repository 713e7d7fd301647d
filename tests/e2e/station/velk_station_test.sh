#!/bin/bash
# velk-station end to end on Linux: velk-sim devices plugged into a fake sysfs
# and /dev over time, in a private mount namespace. Checks that each device is
# updated byte-exact once, that a device unplugged mid-update is reported
# failed, that one plugged again is updated again, that a port held by another
# program waits for it, the record file, and the totals and status after
# Ctrl-C.
#
#   velk_station_test.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/station/fake_usb.sh
. "$here/fake_usb.sh"
fake_usb_enter "$0" "$@"

build=$(cd "$1" && pwd)
export VELK_SIM=$build/velk-sim
station=$build/velk-station

work=$(mktemp -d /tmp/velk-station-e2e.XXXXXX)
station_pid=
holder_pid=
cleanup() {
  [[ -n $station_pid ]] && kill -9 "$station_pid" 2>/dev/null
  [[ -n $holder_pid ]] && kill "$holder_pid" 2>/dev/null
  fake_usb_unplug_all
  # The mounts go with the namespace; the work folder holds none of them.
  rm -rf "$work"
}
trap cleanup EXIT
fake_usb_setup "$work"

fail() {
  echo "FAIL: $*"
  echo "--- events"
  cat "$work/events" || true
  echo "--- record"
  cat "$work/record.csv" || true
  exit 1
}

# Waits up to 30 s for a line of the events matching the pattern, N times.
wait_for() {
  local pattern=$1 count=${2:-1}
  for _ in $(seq 300); do
    if (($(grep -c -E -- "$pattern" "$work/events" || true) >= count)); then return 0; fi
    sleep 0.1
  done
  fail "no event '$pattern' (x$count)"
}

head -c 3000 /dev/urandom >"$work/fw.bin"
sha=$(sha256sum "$work/fw.bin" | cut -d' ' -f1)

"$station" --record "$work/record.csv" "$work/fw.bin" >"$work/events" 2>"$work/errors" &
station_pid=$!

echo "== two devices at once"
# Two at once.
fake_usb_plug 1 SN0001
fake_usb_plug 2 SN0002
wait_for ' done /dev/ttyACM1 slot 1-1 serial SN0001 in '
wait_for ' done /dev/ttyACM2 slot 1-2 serial SN0002 in '
cmp "$work/fw.bin" "$work/region1" || fail "device 1 holds other bytes"
cmp "$work/fw.bin" "$work/region2" || fail "device 2 holds other bytes"

echo "== unplugged mid-update"
# Unplugged mid-update: a device that answers slowly is pulled out.
fake_usb_plug 3 SN0003 --delay-at 20:5000
wait_for ' started /dev/ttyACM3 '
sleep 0.3
fake_usb_unplug 3
wait_for ' failed /dev/ttyACM3 slot 1-3 serial SN0003 after '
wait_for ' unplugged /dev/ttyACM3 '

echo "== plugged again"
# Unplugged after its update and plugged again: updated again.
fake_usb_unplug 1
wait_for ' unplugged /dev/ttyACM1 '
fake_usb_plug 1 SN0001
wait_for ' done /dev/ttyACM1 slot 1-1 serial SN0001 in ' 2

echo "== held by another program"
# Held by another program through its lock file: shown, then updated once free.
# The lock is written before the device appears, so the station never sees it
# free before its holder lets go.
sleep 1000 &
holder_pid=$!
fake_usb_start_sim 4
pts=$(head -n 1 "$work/sim4.out")
pts=${pts#/dev/}
printf '%10d\n' "$holder_pid" >"/run/lock/LCK..${pts//\//_}"
fake_usb_attach 4 SN0004
wait_for " held /dev/ttyACM4 slot 1-4 serial SN0004 by process $holder_pid"
sleep 1.5
grep -q ' started /dev/ttyACM4 ' "$work/events" && fail "updated behind its holder's back"
kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=
wait_for ' done /dev/ttyACM4 slot 1-4 serial SN0004 in '
cmp "$work/fw.bin" "$work/region4" || fail "device 4 holds other bytes"

echo "== stopping"
# Stopping: totals, and status 1 for the failed update.
# (A background job of a script ignores SIGINT, so SIGTERM stands in for it.)
kill -TERM "$station_pid"
status=0
wait "$station_pid" || status=$?
station_pid=
[[ $status == 1 ]] || fail "status $status after a failed update, not 1"
[[ $(tail -n 1 "$work/events") == 20*Z" totals 4 done, 1 failed, 0 interrupted, 0 skipped, 0 not started" ]] ||
  fail "totals: $(tail -n 1 "$work/events")"

echo "== the record"
# The record: the header and one line per finished update.
[[ $(head -n 1 "$work/events") == 20*Z" start $work/fw.bin 3000 bytes sha256 $sha velk-station "*" --record $work/record.csv" ]] ||
  fail "start line: $(head -n 1 "$work/events")"
[[ $(head -n 1 "$work/record.csv") == "time,port,serial,firmware,size,sha256,outcome,error,seconds,slot" ]] ||
  fail "record header"
(($(grep -c ",3000,$sha,done,," "$work/record.csv") == 4)) || fail "record: 4 done lines"
(($(grep -c "^[^,]*,/dev/ttyACM3,SN0003,$work/fw.bin,3000,$sha,failed,\"TransportError(.*,1-3\$" \
  "$work/record.csv") == 1)) || fail "record: the failed line"
(($(wc -l <"$work/record.csv") == 6)) || fail "record: 6 lines"
cp "$work/record.csv" "$work/record-first.csv"
[[ ! -s $work/errors ]] || fail "standard error: $(cat "$work/errors")"

echo "== stopping twice"
# A second station, a device that answers slowly: the second stop interrupts
# its update, which gives the port back (lock file, exclusive flag) at once.
fake_usb_unplug_all
: >"$work/events"
"$station" --json --record "$work/record.csv" "$work/fw.bin" >"$work/events" 2>"$work/errors" &
station_pid=$!
fake_usb_plug 5 SN0005 --delay-at 20:20000
wait_for '"event":"started","port":"/dev/ttyACM5"'
kill -TERM "$station_pid"
sleep 0.3
kill -TERM "$station_pid"
status=0
wait "$station_pid" || status=$?
station_pid=
[[ $status == 1 ]] || fail "status $status after an interrupted update, not 1"
grep -q '"event":"interrupted","port":"/dev/ttyACM5","serial":"SN0005",.*"slot":"1-5","location":"1-5"}' "$work/events" ||
  fail "no interrupted event"
[[ $(tail -n 1 "$work/events") == *'"event":"totals","done":0,"failed":1,"interrupted":1,"skipped":0,"not_started":0}' ]] ||
  fail "totals: $(tail -n 1 "$work/events")"
grep -q ',/dev/ttyACM5,SN0005,.*,interrupted,,' "$work/record.csv" || fail "no interrupted line"
pts=$(readlink /dev/ttyACM5)
pts=${pts#/dev/}
[[ ! -e /run/lock/LCK..${pts//\//_} ]] || fail "the lock file stayed"
[[ $("$build/port-holder" probe /dev/ttyACM5) == "exclusive 0" ]] || fail "the exclusive flag stayed"

echo "== a record of the earlier form, a malformed slot file"
printf 'time,port,serial,firmware,size,sha256,outcome,error,seconds\n' >"$work/old.csv"
status=0
"$station" --record "$work/old.csv" "$work/fw.bin" >"$work/events" 2>"$work/errors" || status=$?
[[ $status == 1 ]] || fail "status $status for a record of the earlier form"
grep -q "before records had a slot column" "$work/errors" || fail "refusal: $(cat "$work/errors")"
printf '1-2.1 A1\n1-2.2\n' >"$work/bad-slots.txt"
status=0
"$station" --slots "$work/bad-slots.txt" "$work/fw.bin" >"$work/events" 2>"$work/errors" || status=$?
[[ $status == 1 ]] || fail "status $status for a malformed slot file"
grep -q "bad-slots.txt, line 2: " "$work/errors" || fail "slot file refusal: $(cat "$work/errors")"

echo "== a batch of 5 on two hubs"
# Sockets named on one hub, not on the other; a board moved to another socket
# after its update is skipped; a board without a serial number is updated;
# the station ends by itself after the fifth.
fake_usb_unplug_all
printf '# left hub\n1-2.1 A1\n1-2.2 A2\n\n1-3.1 B1\n' >"$work/slots.txt"
"$station" --count 5 --json --skip-flashed --record "$work/batch.csv" --slots "$work/slots.txt" \
  "$work/fw.bin" >"$work/events" 2>"$work/errors" &
station_pid=$!
fake_usb_plug_at 6 SNA 1-2.1
fake_usb_plug_at 7 SNB 1-2.2
fake_usb_plug_at 8 - 1-3.1
wait_for '"event":"done","port":"/dev/ttyACM6","serial":"SNA",.*"slot":"A1","location":"1-2.1"}'
fake_usb_unplug 6
fake_usb_plug_at 9 SNA 1-3.2
wait_for '"event":"skipped","port":"/dev/ttyACM9","serial":"SNA","flashed_at":"20[^"]*","slot":"1-3.2","location":"1-3.2"}'
wait_for '"event":"done","port":"/dev/ttyACM8","serial":null,.*"slot":"B1","location":"1-3.1"}'
fake_usb_plug_at 10 SNC 1-2.10
fake_usb_plug_at 11 SND 1-2.9
status=0
for _ in $(seq 300); do
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$station_pid" || status=$?
station_pid=
[[ $status == 0 ]] || fail "status $status after a batch, not 0"
grep -q '"event":"start","schema":1,"version":"[^"]*","firmware":{"name":"'"$work/fw.bin"'","size":3000,"sha256":"'"$sha"'"},"options":{"jobs":null,"count":5,"skip_flashed":true,"record":"'"$work/batch.csv"'","slots":"'"$work/slots.txt"'"}}' \
  "$work/events" || fail "start event"
[[ $(tail -n 1 "$work/events") == *'"event":"totals","done":5,"failed":0,"interrupted":0,"skipped":1,"not_started":0}' ]] ||
  fail "totals: $(tail -n 1 "$work/events")"
for slot in A1 A2 B1 1-2.9 1-2.10; do
  grep -q ",$sha,done,,[0-9.]*,$slot\$" "$work/batch.csv" || fail "record: no done line at $slot"
done
(($(wc -l <"$work/batch.csv") == 6)) || fail "record: 6 lines"
cp "$work/events" "$work/batch-events"

echo "== boards of an earlier session"
# Read from the record at start: SNB is skipped, SNE updated, and the station
# ends after that one; a foreign line is ignored with a warning.
fake_usb_unplug_all
echo "not a line of the record" >>"$work/batch.csv"
"$station" --count 1 --skip-flashed --record "$work/batch.csv" "$work/fw.bin" \
  >"$work/events" 2>"$work/errors" &
station_pid=$!
fake_usb_plug_at 12 SNB 1-2.4
wait_for ' skipped /dev/ttyACM12 slot 1-2.4 serial SNB already holds this image'
fake_usb_plug_at 13 SNE 1-2.5
status=0
wait "$station_pid" || status=$?
station_pid=
[[ $status == 0 ]] || fail "status $status after a batch of one, not 0"
grep -q ' done /dev/ttyACM13 slot 1-2.5 serial SNE ' "$work/events" || fail "SNE not updated"
[[ $(cat "$work/errors") == "velk-station: 1 line of the record $work/batch.csv ignored: "* ]] ||
  fail "warning: $(cat "$work/errors")"

echo "--- events"
cat "$work/batch-events"
echo "--- record"
head -n 6 "$work/batch.csv"
echo PASS
