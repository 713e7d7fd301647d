#!/bin/bash
# velk-station with many devices plugged at one moment, beside figure 5 (which
# runs one velk-update process per device): velk-sim devices at the speed of
# their line (--wire-speed --no-spin, under SCHED_FIFO 20 where permitted, as
# figure 5 runs them), a 64 KiB image, attached to a fake sysfs in a private
# mount namespace (root only). Each update's duration comes from the station's
# record; prints the single device's time, the slowest of COUNT and their
# ratio, ROUNDS times.
#
#   bench/station_many_devices.sh BUILD_DIR [COUNT] [ROUNDS]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/station/fake_usb.sh
. "$here/../tests/e2e/station/fake_usb.sh"
fake_usb_enter "$0" "$@"

build=$(cd "$1" && pwd)
count=${2:-32}
rounds=${3:-1}
work=$(mktemp -d /tmp/velk-station-many.XXXXXX)
station_pid=
cleanup() {
  [[ -n $station_pid ]] && kill -9 "$station_pid" 2>/dev/null
  fake_usb_unplug_all
  rm -rf "$work"
}
trap cleanup EXIT
fake_usb_setup "$work"
export VELK_SIM=$build/velk-sim
if chrt -f 20 true 2>/dev/null; then
  printf '#!/bin/sh\nexec chrt -f 20 %q "$@"\n' "$build/velk-sim" >"$work/sim"
  chmod +x "$work/sim"
  VELK_SIM=$work/sim
fi

head -c 65536 /dev/urandom >"$work/fw.bin"
"$build/velk-station" --record "$work/record.csv" "$work/fw.bin" >"$work/events" 2>&1 &
station_pid=$!

# Plugs devices FIRST..LAST at one moment, waits for their updates, unplugs
# them, and prints the slowest duration in seconds.
round() {
  local first=$1 last=$2 n lines
  for ((n = first; n <= last; n++)); do fake_usb_start_sim "$n" --wire-speed --no-spin; done
  lines=$(wc -l <"$work/record.csv")
  for ((n = first; n <= last; n++)); do fake_usb_attach "$n" "SN$n"; done
  for _ in $(seq 1200); do
    (($(wc -l <"$work/record.csv") - lines >= last - first + 1)) && break
    sleep 0.1
  done
  for ((n = first; n <= last; n++)); do
    cmp -s "$work/fw.bin" "$work/region$n" || echo "device $n: other bytes" >&2
    fake_usb_unplug "$n"
  done
  tail -n $((last - first + 1)) "$work/record.csv" |
    awk -F, '$7 != "done" { bad++ } { if ($NF > max) max = $NF } END { if (bad) print "failed: " bad > "/dev/stderr"; print max }'
  sleep 0.5
}

for ((r = 1; r <= rounds; r++)); do
  single=$(round 1 1)
  many=$(round 1 "$count")
  echo "round $r: 1 device $single s, slowest of $count $many s, ratio $(awk -v a="$many" -v b="$single" 'BEGIN { printf "%.3f", a / b }')"
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
