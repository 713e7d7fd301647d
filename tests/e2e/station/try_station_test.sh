#!/bin/bash
# scripts/try-station as the README gives it, without a terminal: as root
# (a mount namespace) or as an unprivileged user (a user namespace too).
# Checks that it ended as planned: five devices done, the faulty one failed,
# the station's totals and its record.
#
#   try_station_test.sh root|user BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
try=$here/../../../scripts/try-station
mode=$1
build=$(cd "$2" && pwd)

as_user=()
if [[ $mode == user ]]; then
  if [[ $(id -u) != 0 ]]; then
    echo "skipped: switching to another user needs root"
    exit 77
  fi
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  if ! "${as_user[@]}" test -x "$build/velk-station" -a -r "$try"; then
    echo "skipped: user nobody cannot reach $build or the scripts"
    exit 77
  fi
elif [[ $(id -u) != 0 ]]; then
  echo "skipped: not root"
  exit 77
fi

out=$(mktemp /tmp/try-station-test.XXXXXX)
trap 'rm -f "$out"' EXIT
status=0
(cd /tmp && "${as_user[@]}" "$try" "$build") </dev/null >"$out" 2>&1 || status=$?
cat "$out"
if [[ $status == 77 ]]; then
  echo "skipped: $(head -n 1 "$out")"
  exit 77
fi
fail() {
  echo "FAIL: $*"
  exit 1
}
[[ $status == 0 ]] || fail "exit status $status"
grep -q 'Z totals 5 done, 1 failed, 0 interrupted, 0 skipped, 0 not started$' "$out" || fail "no totals line"
(($(grep -c ' done /dev/ttyACM[1-6] slot 1-[12].[1-3] serial SN000[124-6] in ' "$out") == 5)) || fail "5 done events"
grep -q ' failed /dev/ttyACM3 slot 1-1.3 serial SN0003 after .*BadFlashPointer' "$out" || fail "no failed event"
grep -q ' unplugged /dev/ttyACM1 slot 1-1.1 serial SN0001$' "$out" || fail "no unplugged event"
grep -q '^time,port,serial,firmware,size,sha256,outcome,error,seconds,slot$' "$out" || fail "no record"
(($(grep -c '^[^,]*,/dev/ttyACM[1-6],SN000[1-6],.*,8192,[0-9a-f]\{64\},done,,' "$out") == 5)) ||
  fail "5 done lines in the record"
echo PASS
