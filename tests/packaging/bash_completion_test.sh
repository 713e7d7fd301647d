#!/usr/bin/env bash
# What the bash completion of velk-update and velk-ports offers, word by word,
# with the port names taken from a directory laid out like /dev.
#
# Usage: bash_completion_test.sh <packaging/completion directory>
# Exits 77 (skipped) when bash-completion is not installed; the plain
# completion without it is checked first all the same.
set -u
completion_dir=$(cd "$1" && pwd) || exit 1
framework=/usr/share/bash-completion/bash_completion

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dev=$work/dev
mkdir -p "$dev/serial/by-id" "$dev/pts" "$work/cwd/images"
touch "$dev/velk-0" "$dev/serial/by-id/usb-Velk_Velk_Device_0042-if00" "$dev/ttyACM0" \
  "$dev/ttyUSB1" "$dev/ttyS0" "$dev/tty1" "$dev/pts/3" \
  "$work/cwd/fw.bin" "$work/cwd/-dash.bin" "$work/cwd/images/old.bin"
cd "$work/cwd" || exit 1

# Sourced into a bash without bash-completion: a plain completion, and not a
# word on standard error.
# shellcheck disable=SC2016 # expanded by the inner bash
plain=$(bash --norc --noprofile -c '
  source "$1/velk-update"; source "$1/velk-ports"; source "$1/velk-station"; _velk_update_dev=$2
  for line in "velk-update f" "velk-update $2/velk" "velk-update $2/velk-0 fw.bin " "velk-ports --j" \
    "velk-station -r f" "velk-station --r"; do
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    complete_function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    "$complete_function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    echo "$line: ${COMPREPLY[*]}"
  done' plain "$completion_dir" "$dev" 2>"$work/plain-stderr")
expected_plain="velk-update f: fw.bin
velk-update $dev/velk: $dev/velk-0
velk-update $dev/velk-0 fw.bin : 
velk-ports --j: --json
velk-station -r f: fw.bin
velk-station --r: --record"
if [ "$plain" != "$expected_plain" ] || [ -s "$work/plain-stderr" ]; then
  echo "FAIL: without bash-completion"
  diff <(echo "$expected_plain") <(echo "$plain") | sed 's/^/  /'
  sed 's/^/  stderr: /' "$work/plain-stderr"
  exit 1
fi
echo "ok: without bash-completion"

if [ ! -r "$framework" ]; then
  echo "bash-completion is not installed"
  exit 77
fi

# shellcheck disable=SC1090 # bash-completion's own framework, from the system
source "$framework"
# shellcheck source=/dev/null # the completions under test, from the directory given
source "$completion_dir/velk-update"
# shellcheck source=/dev/null # likewise
source "$completion_dir/velk-ports"
# shellcheck source=/dev/null # likewise
source "$completion_dir/velk-station"
for command in velk-update velk-ports velk-station; do
  complete -p "$command" >/dev/null || exit 1
done
_velk_update_dev=$dev

# offers <command line, completed at its end>: what is offered, one per line,
# sorted.
offers() {
  local line=$1
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" \
    2>>"$work/stderr"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

failures=0
# check <command line> <expected offers, one per line>
check() {
  local got
  got=$(offers "$1")
  if [ "$got" != "$(printf '%s' "$2" | sort)" ]; then
    echo "FAIL: '$1'"
    diff <(printf '%s\n' "$2" | sed '/^$/d' | sort) <(echo "$got") | sed 's/^/  /'
    failures=$((failures + 1))
  else
    echo "ok: '$1'"
  fi
}

ports="$dev/velk-0
$dev/serial/by-id/usb-Velk_Velk_Device_0042-if00
$dev/ttyACM0
$dev/ttyUSB1"
files="fw.bin
-dash.bin
images"

# The first word: the ports a Velk device goes by, whole, and files (the word
# may be the firmware file) shown as typed, directories with their slash;
# never other terminals.
check "velk-update " "$ports
fw.bin
-dash.bin
images/"
check "velk-update $dev/tty" "$dev/ttyACM0
$dev/ttyUSB1"
check "velk-update $dev/serial/by-id/" "$dev/serial/by-id/usb-Velk_Velk_Device_0042-if00"
check "velk-update f" "fw.bin"
# A name under the port directory that no port matches (velk-sim's pty) is a
# file.
check "velk-update $dev/pts/" "$dev/pts/3"
# The second word is the firmware file, and nothing comes after it.
check "velk-update $dev/velk-0 " "$files"
check "velk-update $dev/velk-0 images/" "images/old.bin"
check "velk-update $dev/velk-0 fw.bin " ""
# Options, and after "--" a word with a dash is a file.
check "velk-update -" "-h
--help
-V
--version"
check "velk-update --v" "--version"
check "velk-update -- -" "-dash.bin"
check "velk-update -- $dev/velk-0 " "$files"
# In the port directory itself a port's own name completes as a file.
cd "$dev" || exit 1
check "velk-update v" "velk-0"
cd "$work/cwd" || exit 1
# velk-ports takes options only, and a serial number after --serial.
check "velk-ports " "--json
--all
--serial
-h
--help
-V
--version"
check "velk-ports --h" "--help"
check "velk-ports --serial " ""
check "velk-ports f" ""
# velk-station: options, a number after -j (nothing offered), files after -r
# and for the firmware.
check "velk-station --j" "--jobs
--json"
check "velk-station -j " ""
check "velk-station -r " "$files"
check "velk-station -j 2 " "$files"
check "velk-station -- -" "-dash.bin"

# Completion must never print into the user's command line.
if [ -s "$work/stderr" ]; then
  echo "FAIL: the completion wrote to standard error:"
  sed 's/^/  /' "$work/stderr"
  failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
