# shellcheck shell=bash
# What the station's tests in a real terminal (tmux) share; sourced after
# fake_usb.sh.
#
#   station_tmux_enter SCRIPT ARGS...  skips the test (77) where tmux is
#       missing, then enters the fake USB namespace as fake_usb_enter does
#   station_tmux_setup NAME  a fresh $work (/tmp/velk-station-NAME.XXXXXX)
#       with the fake USB in it and the test's own tmux server, run as
#       "${tmux[@]}"; at exit a station the test started itself
#       ($station_pid) is killed, the server ended, the devices unplugged
#       and $work removed
#   fail MESSAGE  says so with the screen and ends the test; a test may
#       define its own after the setup
#   screen_shows PATTERN  waits up to 30 s for the screen to show it

station_tmux_enter() {
  if ! command -v tmux >/dev/null; then
    echo "skipped: no tmux"
    exit 77
  fi
  fake_usb_enter "$@"
}

station_tmux_setup() {
  work=$(mktemp -d "/tmp/velk-station-$1.XXXXXX")
  tmux=(tmux -S "$work/tmux.socket")
  station_pid=
  trap station_tmux_cleanup EXIT
  fake_usb_setup "$work"
}

station_tmux_cleanup() {
  [[ -n $station_pid ]] && kill -9 "$station_pid" 2>/dev/null
  "${tmux[@]}" kill-server 2>/dev/null || true
  fake_usb_unplug_all
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*"
  "${tmux[@]}" capture-pane -p -t station 2>/dev/null || true
  exit 1
}

screen_shows() {
  for _ in $(seq 300); do
    if "${tmux[@]}" capture-pane -p -t station | grep -q -E -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "the screen never showed '$1'"
}
