#!/bin/bash
# velk-station's screen in a real terminal (tmux): four velk-sim devices
# plugged into a fake sysfs (a private mount namespace, root only), one line
# each within the window's width and a line of totals, redrawn in place, and
# within the window's height when it is too low for them all; then Ctrl-C
# typed into the terminal ends the station with its totals.
#
#   velk_station_screen_test.sh BUILD_DIR [CAPTURE_FILE [RECORD_FILE]]
#
# CAPTURE_FILE keeps the screen with the four devices done, RECORD_FILE the
# session's record file.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/station/fake_usb.sh
. "$here/fake_usb.sh"
# shellcheck source=tests/e2e/station/station_tmux.sh
. "$here/station_tmux.sh"
station_tmux_enter "$0" "$@"

build=$(cd "$1" && pwd)
capture_file=${2:-}
record_file=${3:-}
export VELK_SIM=$build/velk-sim
station_tmux_setup screen

head -c 20000 /dev/urandom >"$work/fw.bin"
"${tmux[@]}" new-session -d -s station -x 64 -y 16 \
  "$build/velk-station --record $work/record.csv $work/fw.bin; echo \"status \$?\"; sleep 60"

screen_shows '0 done, 0 failed, 0 present since '
for n in 1 2 3 4; do fake_usb_plug "$n" "SN000$n" --wire-speed --no-spin; done
screen_shows 'writing [0-9]+ %'
screen_shows '^4 done, 0 failed, 4 present since '
screen=$("${tmux[@]}" capture-pane -p -t station)
echo "$screen"
[[ -n $capture_file ]] && echo "$screen" >"$capture_file"
for n in 1 2 3 4; do
  grep -q -E "^1-$n  /dev/ttyACM$n  SN000$n  done in [0-9]+\.[0-9] s$" <<<"$screen" ||
    fail "no done line for device $n"
  cmp -s "$work/fw.bin" "$work/region$n" || fail "device $n holds other bytes"
done
# Redrawn in place: the six lines once each (the firmware's first), nothing
# else on the screen.
grep -q -E "^$work/fw.bin  sha256 [0-9a-f]{12}$" <<<"$screen" || fail "no firmware line"
(($(grep -c . <<<"$screen") == 6)) || fail "the screen holds other lines"
awk 'length($0) > 63 { exit 1 }' <<<"$screen" || fail "a line is wider than the window"

# A narrower window: the screen is drawn afresh within it, no stale rows.
"${tmux[@]}" resize-window -t station -x 30
screen_shows '^4 done, 0 failed, 4 present s$'
screen=$("${tmux[@]}" capture-pane -p -t station)
(($(grep -c . <<<"$screen") == 6)) || fail "stale rows after the resize"
awk 'length($0) > 29 { exit 1 }' <<<"$screen" || fail "a line is wider than the narrower window"

# A lower window than four devices need: the lines that fit above the
# cursor's row, the rest counted by state (as much as the width takes),
# none pushed out of reach; then as before.
"${tmux[@]}" resize-window -t station -y 4
screen_shows '^\.\.\. and 4 more: 4 done$'
screen=$("${tmux[@]}" capture-pane -p -t station)
(($(grep -c . <<<"$screen") == 3)) || fail "more lines than the lower window holds"
"${tmux[@]}" resize-window -t station -y 16
for _ in $(seq 100); do
  screen=$("${tmux[@]}" capture-pane -p -t station)
  (($(grep -c . <<<"$screen") == 6)) && ! grep -q '^\.\.\. and' <<<"$screen" && break
  sleep 0.1
done
(($(grep -c . <<<"$screen") == 6)) || fail "not every device shown again in the taller window"

"${tmux[@]}" send-keys -t station C-c
screen_shows '^status 0$'
# Joined where the narrow window wrapped it; the terminal echoed ^C before it.
screen=$("${tmux[@]}" capture-pane -p -J -t station)
grep -q -E 'Z totals 4 done, 0 failed, 0 interrupted, 0 skipped, 0 not started$' <<<"$screen" ||
  fail "no totals line"
(($(wc -l <"$work/record.csv") == 5)) || fail "the record has not 4 lines and its header"
[[ -z $record_file ]] || cp "$work/record.csv" "$record_file"
echo PASS
