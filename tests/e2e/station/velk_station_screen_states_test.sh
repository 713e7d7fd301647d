#!/bin/bash
# velk-station's screen in a real terminal (tmux), for the states that want a
# hand: a failed device in red and in words, one pulled out mid-update kept
# as failed and unplugged, a done one in green; at 120x5, more devices than
# rows, the failed ones kept in sight and the rest counted by state; the first
# Ctrl-C shows how to interrupt and which devices will not start, within 80
# columns; and with NO_COLOR set, no colour at all.
#
#   velk_station_screen_states_test.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/station/fake_usb.sh
. "$here/fake_usb.sh"
# shellcheck source=tests/e2e/station/station_tmux.sh
. "$here/station_tmux.sh"
station_tmux_enter "$0" "$@"

build=$(cd "$1" && pwd)
export VELK_SIM=$build/velk-sim
station_tmux_setup states

# No line wider than the window less one column.
fits() {
  awk -v most="$1" 'length($0) > most { print; exit 1 }' <<<"$2" || fail "a line is wider than $1"
}

head -c 20000 /dev/urandom >"$work/fw.bin"
# The station sees the terminal tmux gives it, as a person's would be.
"${tmux[@]}" new-session -d -s station -x 80 -y 24 \
  "env TERM=xterm-256color $build/velk-station -j 2 $work/fw.bin; echo \"status \$?\"; sleep 60"
screen_shows '^0 done, 0 failed, 0 present since '

# A device that refuses every write with a CRC error (status 229, the
# low-power controller's 27).
fake_usb_plug 1 SN0001 --fail-command write:229
screen_shows '^1-1  /dev/ttyACM1  SN0001  FAILED: the device reported a CRC error$'
# One pulled out while it waits to answer.
fake_usb_plug 2 SN0002 --delay-at 20:5000
screen_shows '^1-2  /dev/ttyACM2  SN0002  writing [0-9]+ %$'
fake_usb_unplug 2
screen_shows '^1-2  /dev/ttyACM2  SN0002  FAILED \(unplugged\): the port went away$'
fake_usb_plug 3 SN0003
screen_shows '^1-3  /dev/ttyACM3  SN0003  done in [0-9]+\.[0-9] s$'
screen_shows '^1 done, 2 failed, 2 present since '
# tmux gives each attribute its own sequence, and puts the attributes back at
# the start of the next line, so the lines are matched without their starts.
coloured=$("${tmux[@]}" capture-pane -p -e -t station)
grep -q $'/dev/ttyACM1  SN0001  \e\\[1m\e\\[31mFAILED: the device' <<<"$coloured" ||
  fail "no red FAILED"
grep -q $'/dev/ttyACM2  SN0002  \e\\[1m\e\\[31mFAILED (unplugged): ' <<<"$coloured" ||
  fail "no red FAILED (unplugged)"
grep -q $'/dev/ttyACM3  SN0003  \e\\[32mdone in ' <<<"$coloured" || fail "no green done"
grep -q $'1 done, 2 failed, 2 present since [^\e]*$' <<<"$coloured" || fail "coloured totals"

# Two running that fall silent (an answer 6 s late, past the 5 s an answer
# is waited for) and a third waiting for them (-j 2); then a window lower
# than the devices: the failed ones first, the rest by state.
fake_usb_plug 4 SN0004 --delay-at 20:6000
fake_usb_plug 5 SN0005 --delay-at 20:6000
screen_shows '^1-5  /dev/ttyACM5  SN0005  (erasing|writing)'
fake_usb_plug 6 SN0006
screen_shows '^1-6  /dev/ttyACM6  SN0006  waiting$'
"${tmux[@]}" resize-window -t station -x 120 -y 6
screen_shows '^\.\.\. and 4 more: 1 done, 2 (erasing|writing), 1 waiting$'
screen=$("${tmux[@]}" capture-pane -p -t station)
echo "$screen"
(($(grep -c . <<<"$screen") == 5)) || fail "not five lines in six rows (the firmware's first)"
grep -q '^1-1  /dev/ttyACM1  SN0001  FAILED: ' <<<"$screen" || fail "device 1's failure out of sight"
grep -q '^1-2  /dev/ttyACM2  SN0002  FAILED (unplugged): ' <<<"$screen" ||
  fail "device 2's failure out of sight"
fits 119 "$screen"

# The first Ctrl-C: nothing more starts, and the screen says so.
"${tmux[@]}" send-keys -t station C-c
screen_shows '^stopping: Ctrl-C again to interrupt$'
screen_shows '^\.\.\. and 5 more: .*1 will not start$'
"${tmux[@]}" resize-window -t station -x 80 -y 24
screen_shows '^1-6  /dev/ttyACM6  SN0006  will not start: stopping$'
screen=$("${tmux[@]}" capture-pane -p -t station)
echo "$screen"
grep -q '^stopping: Ctrl-C again to interrupt$' <<<"$screen" || fail "no stop line at 80x24"
fits 79 "$screen"
screen_shows '^status 1$'
screen=$("${tmux[@]}" capture-pane -p -J -t station)
grep -q '^1-5  /dev/ttyACM5  SN0005  FAILED: no answer from the device$' <<<"$screen" ||
  fail "no time-out in words"
grep -q 'Z totals 1 done, 4 failed, 0 interrupted, 0 skipped, 1 not started$' <<<"$screen" || fail "no totals line"
grep -q '^1-6  /dev/ttyACM6  SN0006  will not start: stopping$' <<<"$screen" ||
  fail "device 6 started after the stop"
"${tmux[@]}" kill-session -t station
fake_usb_unplug_all

# NO_COLOR: the same states, plain.
"${tmux[@]}" new-session -d -s station -x 80 -y 24 \
  "env TERM=xterm-256color NO_COLOR=1 $build/velk-station $work/fw.bin; sleep 60"
fake_usb_plug 1 SN0001 --fail-command write:229
fake_usb_plug 3 SN0003
screen_shows '^1-3  /dev/ttyACM3  SN0003  done in '
screen_shows '^1-1  /dev/ttyACM1  SN0001  FAILED: the device reported a CRC error$'
plain=$("${tmux[@]}" capture-pane -p -e -t station)
grep -q $'\e' <<<"$plain" && fail "colour with NO_COLOR set"
echo PASS
