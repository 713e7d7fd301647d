#!/usr/bin/env bash
# The kernel stage: velk-update against the real Linux serial drivers. A guest
# runs Debian's own kernel under QEMU (no KVM needed) with the release
# velk-update, and the simulated device (velk-sim) runs on the host behind
# one of QEMU's serial devices. One guest boot per scenario; the scenario table
# at the end has them all (the real cdc_acm driver with the device's own USB
# id, ftdi_sio, the 8250 UART, an unplug, no device, a port held three ways,
# an interrupted run, and velk-station with four USB gadgets plugged and
# unplugged). Each checks the exit status, the error record, and the
# device's region byte for byte; the FTDI and 8250 runs also check from QEMU's
# trace that DTR and RTS are off before the first byte and stay off, and that
# the line runs at 115200. Uses a build directory (default build-test; made
# and built when missing), and keeps the kernel it fetches there, so a second
# run is quicker.
# The last line of output is the summary.
#
# Usage: scripts/stages/kernel.sh [BUILD_DIR] [SCENARIO...]   (KEEP=1 keeps the work directory)
#
# shellcheck disable=SC2317 # the judges are called by name, cleanup by the trap
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
source scripts/lib/packages.sh
source scripts/lib/stage.sh
source scripts/lib/sim.sh

dir=${1:-build-test}
shift $(($# > 0 ? 1 : 0))
scenarios=("$@")
started=$SECONDS

ensure_packages "${BUILD_PACKAGES[@]}" qemu-system-x86 busybox-static cpio xz-utils zstd python3 ||
  abort "missing packages"

ensure_release_build "$dir" "$dir/configure.log"
cmake --build "$dir" -j "$(nproc)" --target velk-update velk-ports velk-station velk-sim \
  byte-bridge port-holder \
  >"$dir/kernel-build.log" 2>&1 || {
  tail -n 50 "$dir/kernel-build.log"
  abort "build"
}

work=$(mktemp -d /tmp/velk-kernel.XXXXXX)
sim_pid=
cleanup() {
  stop_sim
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# --- the kernel ------------------------------------------------------------------
# Only the kernel and these drivers are taken from Debian's package, in the
# order they load (each after the modules it depends on).
modules=(usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio cdc-acm configfs udc-core
  libcomposite u_serial usb_f_acm dummy_hcd g_serial)
cache="$dir/kernel"

# The kernel is unpacked once: QEMU's emulated CPU takes seconds to unpack a
# compressed kernel at every boot, so the plain vmlinux is kept instead.
fetch_kernel() {
  [ -f "$cache/vmlinux" ] && [ -f "$cache/release" ] && return 0
  rm -rf "$cache"
  mkdir -p "$cache/download" "$cache/modules"
  # The release's own kernel: the one its linux-image-amd64 stands for (the
  # cloud flavour has no USB support; the ABI number moves with updates).
  local name
  name=$(kernel_package)
  if [ -z "$name" ]; then
    apt_update || return 1
    name=$(kernel_package)
  fi
  [ -n "$name" ] || return 1
  (cd "$cache/download" && apt-get download "$name") >"$cache/apt.log" 2>&1 || {
    cat "$cache/apt.log"
    return 1
  }
  local deb patterns=() module
  deb=$(ls "$cache"/download/*.deb)
  # Debian 13 ships its modules xz-compressed; busybox's insmod takes them plain.
  for module in "${modules[@]}"; do patterns+=("*/$module.ko*"); done
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$cache/download" --wildcards './boot/vmlinuz-*' \
    "${patterns[@]}" || return 1
  find "$cache/download" -name '*.ko.xz' -exec xz -d {} + || return 1
  find "$cache/download" -name '*.ko' -exec mv -t "$cache/modules" {} +
  # The compressed kernel inside vmlinuz is where its boot header says
  # (setup sectors at 0x1f1, payload offset and length at 0x248 and 0x24c),
  # followed by 4 bytes of its unpacked size; Debian 12 packs it with xz,
  # Debian 13 with zstd.
  local vmlinuz setup_sects payload_offset payload_length magic
  vmlinuz=$(ls "$cache"/download/boot/vmlinuz-*)
  setup_sects=$(od -An -tu1 -j $((0x1f1)) -N 1 "$vmlinuz")
  payload_offset=$(od -An -tu4 -j $((0x248)) -N 4 "$vmlinuz")
  payload_length=$(od -An -tu4 -j $((0x24c)) -N 4 "$vmlinuz")
  tail -c +$(((setup_sects + 1) * 512 + payload_offset + 1)) "$vmlinuz" |
    head -c $((payload_length - 4)) >"$cache/download/payload"
  magic=$(head -c 4 "$cache/download/payload" | od -An -tx1 | tr -d ' \n')
  case $magic in
    fd377a58) xz -dc --single-stream "$cache/download/payload" >"$cache/vmlinux" || return 1 ;;
    28b52ffd) zstd -qdc "$cache/download/payload" >"$cache/vmlinux" || return 1 ;;
    *)
      echo "vmlinuz: a payload of unknown compression ($magic)"
      return 1
      ;;
  esac
  basename "$deb" >"$cache/release"
  rm -rf "$cache/download"
}

# kernel_package: the versioned kernel package linux-image-amd64 depends on.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[^ ]*-amd64\)$/\1/p' | head -n 1
}

t0=$SECONDS
fetch_kernel || abort "fetching the kernel"
for module in "${modules[@]}"; do
  [ -f "$cache/modules/$module.ko" ] || abort "$module.ko is not in $(cat "$cache/release")"
done
echo "kernel: $(cat "$cache/release") ($((SECONDS - t0)) s)"

# --- the guest's file system -------------------------------------------------------
# 257 whole chunks and a short one of 5 bytes.
image="$work/image.bin"
head -c 8229 /dev/urandom >"$image"
image_size=$(stat -c %s "$image")

root="$work/root"
mkdir -p "$root"/{bin,modules,proc,sys,dev,tmp,run,var}
cp /bin/busybox "$root/bin/"
for applet in $("$root/bin/busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
cp "$cache"/modules/*.ko "$root/modules/"
cp scripts/stages/kernel/init "$root/init"
cp "$image" "$root/image.bin"
for program in velk-update velk-ports velk-station velk-sim byte-bridge port-holder; do
  # The release build as it is, less its debug information.
  strip --strip-debug -o "$root/bin/$program" "$dir/$program"
  for lib in $(ldd "$dir/$program" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
done
(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initrd"
echo "initramfs: $(($(stat -c %s "$work/initrd") / 1024)) KiB"

# --- one scenario --------------------------------------------------------------------
# start_device <name> <velk-sim options...>: the device on the host, keeping
# its region, its requests and every byte it received; sets sim_pid and port.
start_device() {
  local name=$1
  shift
  start_sim "$dir/velk-sim" "$work/$name.sim" --region "$work/$name.region" \
    --log "$work/$name.frames" --received "$work/$name.received" "$@"
}

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# stamp: each console line as it arrives, after the host's clock in ms.
stamp() {
  local line
  while IFS= read -r line; do echo "$(now_ms) ${line%$'\r'}"; done
}

# boot <name> <uart|ftdi|guest> <guest steps>: one guest with the device
# behind its second UART or behind QEMU's FTDI adapter, or with the devices
# inside the guest, taking those steps; the
# console lands in $work/<name>.console, QEMU's trace in $work/<name>.trace.
boot() {
  local name=$1 wiring=$2 steps=$3 device=()
  case $wiring in
    uart) device=(-chardev "serial,id=dev,path=$port" -serial chardev:dev) ;;
    ftdi) device=(-chardev "serial,id=dev,path=$port" -device 'qemu-xhci,id=xhci'
      -device 'usb-serial,bus=xhci.0,chardev=dev') ;;
  esac
  # Without the read-only data check, the mitigations and two of the four
  # UARTs the kernel would probe, a boot takes a second less; nothing of it
  # touches the serial drivers under test. no_timer_check: on a busy host the
  # emulated guest's IO-APIC timer check can miss its ticks and panic the boot.
  local append="console=ttyS0 panic=-1 no_timer_check quiet rodata=off mitigations=off 8250.nr_uarts=2"
  local t0=$SECONDS
  qemu_started=$(now_ms)
  timeout 300 qemu-system-x86_64 -accel tcg -m 256M -nodefaults -nographic -no-reboot \
    -kernel "$cache/vmlinux" -initrd "$work/initrd" -append "$append steps=$steps" \
    -serial mon:stdio "${device[@]}" \
    -msg timestamp=on -D "$work/$name.trace" \
    -trace usb_serial_handle_control -trace usb_serial_set_baud -trace usb_xhci_ep_kick \
    -trace serial_write -trace serial_update_parameters \
    </dev/null 2>"$work/$name.qemu" | stamp >"$work/$name.console"
  local rc=${PIPESTATUS[0]}
  boot_s=$((SECONDS - t0))
  : >>"$work/$name.received"
  sed -n 's/^\([0-9]*\) @@ /\1 /p' "$work/$name.console" >"$work/$name.stamped"
  cut -d' ' -f2- "$work/$name.stamped" >"$work/$name.report"
  [ "$rc" -eq 0 ] || fail "$name" "QEMU ended with status $rc"
  local problem
  while IFS= read -r problem; do
    fail "$name" "guest set-up: $problem"
  done < <(sed -n 's/^problem //p' "$work/$name.report")
  grep -qx 'done' "$work/$name.report" || {
    fail "$name" "the guest did not finish"
    tail -n 20 "$work/$name.console" "$work/$name.qemu"
  }
}

# --- judging ----------------------------------------------------------------------------
# report <name> <key>: the guest's "@@ <key> ..." lines for the run, key removed.
report() { sed -n "s/^$2 //p" "$work/$1.report"; }

# at <name> <line>: when the guest's "@@ <line>" reached the host, in ms
# since QEMU started.
at() {
  local ms
  ms=$(grep -m 1 "^[0-9]* $2\$" "$work/$1.stamped" | cut -d' ' -f1)
  echo $((${ms:-$qemu_started} - qemu_started))
}

# run_ms <name>: how long velk-update ran.
run_ms() { echo $(($(at "$1" "mark end") - $(at "$1" "mark begin"))); }

# expect_run <name> <status> <error form, or "" for a run that succeeds>
expect_run() {
  local name=$1 status=$2 form=$3 got
  got=$(report "$name" status)
  [ "$got" = "$status" ] || fail "$name" "exit status '$got', expected $status"
  if [ -z "$form" ]; then
    [ "$(report "$name" stdout)" = "Update complete, shut down to finalize" ] ||
      fail "$name" "no completion line; standard output: $(report "$name" stdout)"
    ! report "$name" stderr | grep -q ' ERROR ' || fail "$name" "an error record"
  else
    [ -z "$(report "$name" stdout)" ] || fail "$name" "standard output: $(report "$name" stdout)"
    got=$(report "$name" stderr | sed -n '/ ERROR update_tool\] Error during update process:$/{n;p;q}')
    [ "$got" = "    $form" ] || fail "$name" "error record '$got', expected '    $form'"
  fi
  [ "$(report "$name" stderr | grep -c ' ERROR update_tool\] ')" -le 1 ] ||
    fail "$name" "more than one error record"
  if [ ${#problems[@]} -ne "$problems_before" ]; then
    echo "--- guest report"
    cat "$work/$name.report"
  fi
}

# expect_region <name> <bytes the region holds: the image's first ones>
expect_region() {
  local name=$1 size=$2
  cmp -s <(head -c "$size" "$image") "$work/$name.region" ||
    fail "$name" "the device's region is not the image's first $size bytes" \
      "($(stat -c %s "$work/$name.region" 2>/dev/null || echo no) bytes)"
}

# expect_silence <name>: not a byte reached the device.
expect_silence() {
  local name=$1
  [ ! -s "$work/$name.received" ] ||
    fail "$name" "the device received $(stat -c %s "$work/$name.received") bytes"
  expect_region "$name" 0
}

# expect_lines <name> <ftdi|uart>: DTR and RTS off and the speed right from
# the first byte on, from QEMU's trace.
expect_lines() {
  local name=$1 wiring=$2
  awk -v device="$wiring" -f scripts/stages/kernel/modem_lines.awk "$work/$name.trace" \
    >"$work/$name.lines"
  sed '$d; s/^/  trace /' "$work/$name.lines"
  local verdict
  verdict=$(sed -n '$s/^verdict //p' "$work/$name.lines")
  [ "$verdict" = ok ] || fail "$name" "line check: $verdict"
}

# before_command <name>: how many bytes reached the device before the
# program's console command (0x03 "byte_mode" 0x0D).
before_command() {
  local at
  at=$(LC_ALL=C grep -obUaP '\x03byte_mode\x0d' "$work/$1.received" | head -n 1 | cut -d: -f1)
  echo "${at:-$(stat -c %s "$work/$1.received")}"
}

# figures <name> <text>: the scenario's line of figures.
figures() {
  local name=$1
  shift
  local mark=ok received=
  [ ${#problems[@]} -eq "$problems_before" ] || mark="FAILED, expected"
  [ "$wiring" = guest ] || received="; device received $(stat -c %s "$work/$name.received") bytes,\
 $(before_command "$name") before the console command"
  echo "$name: $mark: $*; run $(run_ms "$name") ms (init $(at "$name" init) ms and run" \
    "$(at "$name" "mark begin") ms after QEMU started), QEMU $boot_s s$received"
  summary+=("$name $(run_ms "$name") ms")
}

# expect_ports <name> <status> <line>...: velk-ports in the guest ended with
# <status> and its output holds each line whole (a line may be a pattern
# for grep -x).
expect_ports() {
  local name=$1 status=$2 line
  shift 2
  report "$name" ports | sed 's/^/  velk-ports: /'
  [ "$(report "$name" ports-status)" = "$status" ] ||
    fail "$name" "velk-ports ended with status '$(report "$name" ports-status)', expected $status"
  for line; do
    report "$name" ports | grep -qx -- "$line" || fail "$name" "velk-ports did not say '$line'"
  done
}

# --- the scenarios -------------------------------------------------------------------
# The device hangs up on this request: the erase, then 38 whole chunks.
hangup_at=40
# The interrupted run's request that the device leaves unanswered.
unanswered=30
eio='TransportError(IoError(Os { code: 5, kind: Uncategorized, message: "Input/output error" }))'
eagain='TransportError(SerialPortError(Error { kind: NoDevice, description: "Resource temporarily unavailable" }))'
busy='TransportError(SerialPortError(Error { kind: NoDevice, description: "Device or resource busy" }))'

# One row a scenario:
#   row <name> <wiring> <guest steps> <status> <error form> <region> <figures> [velk-sim option...]
# wiring      where the device sits: behind the guest's second UART (uart),
#             behind QEMU's FTDI adapter (ftdi), or inside the guest (guest:
#             the guest runs its devices itself, and no velk-sim on the host)
# guest steps what the guest does, in order (scripts/stages/kernel/init)
# status, error form
#             how velk-update must end ("" for a run that succeeds; "-"
#             for a guest that runs no velk-update)
# region      what the device's region holds at the end: the image's first N
#             bytes, "silent" for a device that never received a byte, or
#             "-" for the devices inside the guest, which its judge checks
# figures     what the scenario's line of figures says it showed
# What else a scenario checks is in its judge_<name> below.
#
# Behind the cdc_acm gadget the device speaks only when spoken to (--banner
# ''): any program echoes what reaches a port at its first open, before it
# can make the port raw, and the bridge opens the UART first.
scenario_table() {
  # A USB gadget with the device's own USB id on the real cdc_acm driver;
  # velk-update finds the port itself through sysfs.
  row cdc_acm uart gadget,ports,update 0 "" "$image_size" \
    "port found by USB id, $image_size bytes byte-exact" --banner ''
  # The same gadget as a station's script finds it: velk-ports --json lists
  # it, and velk-ports --serial 0001 names the port velk-update is given.
  row cdc_acm_serial uart gadget,ports_json,update_serial:0001 0 "" "$image_size" \
    "velk-ports --json parsed, port found by serial number 0001, $image_size bytes byte-exact" \
    --banner ''
  # QEMU's FTDI adapter on the ftdi_sio driver, port named.
  row ftdi ftdi usb_host,update:/dev/ttyUSB0 0 "" "$image_size" \
    "$image_size bytes byte-exact, DTR/RTS off from the first byte on"
  # The guest's second UART, port named.
  row 8250 uart update:/dev/ttyS1 0 "" "$image_size" \
    "$image_size bytes byte-exact, DTR/RTS off from the first byte on"
  # The device hangs up mid-update and QEMU pulls the adapter out.
  row unplug ftdi usb_host,update:/dev/ttyUSB0,unplugged 1 "$eio" $(((hangup_at - 2) * 32)) \
    "status 1 with EIO, the guest lost /dev/ttyUSB0," --hangup-at "$hangup_at"
  # Only the FTDI adapter (0403:6001) is there.
  row no_device ftdi usb_host,usb_id,ports,update 1 'ApplicationError(NoMicroPresent)' silent \
    "only 0403:6001 present: NoMicroPresent, nothing sent"
  # Another program holds the cdc_acm port: flock, TIOCEXCL, or a UUCP lock
  # file. The refusal of the last names the lock file and the PID in it
  # (HOLDER: the guest's sleep, which velk-ports reports).
  row held_flock uart gadget,hold:flock,ports,update,unhold 1 "$eagain" silent \
    "port held with flock: NoDevice, nothing sent" --banner ''
  row held_excl uart gadget,hold:excl,ports,update,unhold 1 "$busy" silent \
    "port held (excl): NoDevice, nothing sent" --banner ''
  row held_uucp uart gadget,hold:uucp,ports,update,unhold 1 \
    "${busy/busy\"/busy (locked by process HOLDER through /run/lock/LCK..ttyACM0)\"}" silent \
    "port held (uucp): NoDevice, nothing sent" --banner ''
  # An update on the cdc_acm port ended by SIGINT while it waits on a request's
  # answer, then a second run on the same port, which must install the image
  # whole.
  row interrupted uart gadget,interrupt,rerun 0 "" "$image_size" \
    "interrupted by SIGINT at request $unanswered; second run: $image_size bytes byte-exact" \
    --banner '' --silent-at "$unanswered"
  # velk-station on four USB gadgets with the device's USB id (configfs, one
  # controller of the dummy host each, real cdc_acm ports), each with its own
  # velk-sim inside the guest: four plugged at once, one plugged again and
  # then unplugged mid-update, then plugged a third time.
  row station guest gadgets,station - - - \
    "4 gadgets plugged at once updated byte-exact, 1 unplugged mid-update failed, plugged again done"
}

judge_cdc_acm() {
  report "$scenario" port | sed 's/^/  guest port /'
  [ "$(report "$scenario" port)" = "353f:a101 cdc_acm" ] ||
    fail "$scenario" "the gadget is not a cdc_acm port with the device's USB id"
  expect_ports "$scenario" 0 \
    "/dev/ttyACM0  353f:a101  Velk device, velk-update's choice without PORT" \
    "  serial number  0001" "  held by        nobody" \
    "velk-update without PORT takes /dev/ttyACM0."
}

judge_cdc_acm_serial() {
  report "$scenario" ports-json >"$work/$scenario.json"
  sed 's/^/  velk-ports --json: /' "$work/$scenario.json"
  [ "$(report "$scenario" ports-json-status)" = 0 ] ||
    fail "$scenario" "velk-ports --json ended with status '$(report "$scenario" ports-json-status)'"
  python3 -m json.tool "$work/$scenario.json" >/dev/null ||
    fail "$scenario" "velk-ports --json printed no valid JSON"
  # shellcheck disable=SC2016 # a Python program
  python3 -c '
import json, sys
ports = json.load(open(sys.argv[1]))
velk = [p for p in ports if p["velk_device"]]
sys.exit(not (len(velk) == 1 and velk[0]["port"] == "/dev/ttyACM0" and
              velk[0]["serial_number"] == "0001" and velk[0]["chosen"] and
              velk[0]["vid"] == "353f" and velk[0]["pid"] == "a101"))' "$work/$scenario.json" ||
    fail "$scenario" "velk-ports --json does not show /dev/ttyACM0 as Velk device 0001"
  echo "  velk-ports --serial 0001: status $(report "$scenario" serial-status)," \
    "port '$(report "$scenario" serial-port)' $(report "$scenario" serial-stderr)"
  if [ "$(report "$scenario" serial-status)" != 0 ] ||
    [ "$(report "$scenario" serial-port)" != /dev/ttyACM0 ]; then
    fail "$scenario" "velk-ports --serial 0001 did not name /dev/ttyACM0 alone"
  fi
}

judge_ftdi() { expect_lines "$scenario" ftdi; }

judge_8250() { expect_lines "$scenario" uart; }

judge_unplug() {
  # What the program owes at most: the answer time-out of the exchange it was
  # in, and that of the closing Disable (5 s each). The vanished port fails
  # both long before.
  [ "$(run_ms "$scenario")" -lt 10000 ] || fail "$scenario" "the run took $(run_ms "$scenario") ms"
  [ "$(report "$scenario" after)" = "no /dev/ttyUSB0" ] ||
    fail "$scenario" "the guest still has /dev/ttyUSB0"
  ! grep -qx '6 0' "$work/$scenario.frames" || fail "$scenario" "RequestReset reached the device"
  said+=" $(wc -l <"$work/$scenario.frames") requests reached the device, none a RequestReset"
}

judge_no_device() {
  report "$scenario" port | sed 's/^/  guest port /'
  expect_ports "$scenario" 1 "/dev/ttyUSB0  0403:6001" \
    "No Velk device (USB 353f:a101): velk-update without PORT ends with NoMicroPresent."
}

judge_held_flock() {
  expect_ports "$scenario" 0 "  held by        process [0-9]* (port-holder): flock, open"
}

judge_held_excl() {
  expect_ports "$scenario" 0 "  held by        process [0-9]* (port-holder): open"
}

judge_held_uucp() {
  expect_ports "$scenario" 0 \
    "  held by        process [0-9]* (sleep): lock file /run/lock/LCK..ttyACM0"
  local holder
  holder=$(report "$scenario" ports | sed -n 's/^  held by  *process \([0-9]*\) (sleep).*/\1/p')
  form=${form/HOLDER/${holder:-?}}
}

judge_interrupted() {
  # What the interrupted run left, and what the device made of the next
  # console command, which reached it still in byte mode: the requests it
  # logged after the unanswered one, and the reply the second run discarded.
  # Whether flag and lock survive depends on the program's signal handling
  # and is reported, not judged.
  report "$scenario" interrupted | sed 's/^/  first run: /'
  [ "$(report "$scenario" "interrupted status")" = 130 ] ||
    fail "$scenario" "the first run did not end by SIGINT"
  sed -n "$((unanswered + 1)),$((unanswered + 3))p" "$work/$scenario.frames" |
    sed 's/^/  device, request after the unanswered one: /'
  report "$scenario" stderr | grep Discarding | sed 's/^.*\] /  second run: /'
}

judge_station() {
  local events="$work/$scenario.events" record="$work/$scenario.record" line count
  report "$scenario" events >"$events"
  report "$scenario" record >"$record"
  echo "  events:"
  sed 's/^/    /' "$events"
  echo "  record:"
  sed 's/^/    /' "$record"
  report "$scenario" station-stderr | sed 's/^/  standard error: /'
  echo "  velk-station's exit status: $(report "$scenario" station-status)"
  [ "$(report "$scenario" station-status)" = 1 ] ||
    fail "$scenario" "velk-station ended with status '$(report "$scenario" station-status)'," \
      "expected 1 (one update failed)"
  [ -z "$(report "$scenario" station-stderr)" ] || fail "$scenario" "velk-station wrote to standard error"
  # Every event names a cdc_acm port and one of the four serial numbers.
  local when='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z'
  local port=' /dev/ttyACM[0-9]+ slot [^ ]+ serial 000[1-4]'
  local totals="$when totals 5 done, 1 failed, 0 interrupted, 0 skipped, 0 not started"
  count=$(grep -c -v -E -x "$when start .+|$when (plugged|started|unplugged)$port|$when done$port in [0-9]+\.[0-9] s|$when failed$port after [0-9]+\.[0-9] s: .+|$totals" "$events")
  [ "$count" = 0 ] || fail "$scenario" "$count event lines of another form"
  tail -n 1 "$events" | grep -q -E -x "$totals" ||
    fail "$scenario" "totals: '$(tail -n 1 "$events")'"
  # Events, of the gadget that came and went (0002) and of the others.
  local event of_0002 of_others serial
  while read -r event of_0002 of_others; do
    count=$(grep -c -E " $event [^ ]* slot [^ ]* serial 0002( |$)" "$events")
    [ "$count" = "$of_0002" ] || fail "$scenario" "$count '$event' events for 0002, expected $of_0002"
    for serial in 0001 0003 0004; do
      count=$(grep -c -E " $event [^ ]* slot [^ ]* serial $serial( |$)" "$events")
      [ "$count" = "$of_others" ] ||
        fail "$scenario" "$count '$event' events for $serial, expected $of_others"
    done
  done <<<"plugged 3 1
started 3 1
done 2 1
failed 1 0
unplugged 2 0"
  # Pulled out, not timed out: the port vanished under the update.
  line=$(grep -E ' failed [^ ]* slot [^ ]* serial 0002 ' "$events")
  ! grep -q -i 'time' <<<"${line#* failed }" || fail "$scenario" "the unplugged update timed out"
  # The four first updates ran at once: all four started before any was done.
  [ "$(grep -E ' (started|done) ' "$events" | head -n 4 | grep -c ' started ')" = 4 ] ||
    fail "$scenario" "the four first updates did not run at once"
  # The devices: the five finished updates hold the image; the one
  # unplugged holds less.
  local sha bytes label
  sha=$(sha256sum "$image" | cut -d' ' -f1)
  report "$scenario" region | sed 's/^/  region of device /'
  for label in 0001.1 0002.1 0003.1 0004.1 0002.3; do
    [ "$(report "$scenario" region | grep "^$label ")" = "$label $image_size $sha" ] ||
      fail "$scenario" "device $label does not hold the image"
  done
  bytes=$(report "$scenario" region | sed -n 's/^0002\.2 \([0-9]*\) .*/\1/p')
  [ "${bytes:-$image_size}" -lt "$image_size" ] ||
    fail "$scenario" "device 0002.2, unplugged mid-update, holds ${bytes:-no} bytes"
  # The record: its header, the five done and the one failed, each with
  # the firmware's name, size and SHA-256, and the gadget's USB port path
  # (bus, port of the dummy host's root hub) as its slot.
  # shellcheck disable=SC2016 # a Python program
  python3 -c '
import csv, re, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
size, sha = sys.argv[2], sys.argv[3]
problems = []
if not rows or rows[0] != "time port serial firmware size sha256 outcome error seconds slot".split():
    problems.append("header %r" % (rows[:1],))
outcomes = []
for row in rows[1:]:
    ok = (len(row) == 10 and
          re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", row[0]) and
          re.fullmatch(r"/dev/ttyACM\d+", row[1]) and row[3] == "/image.bin" and
          row[4] == size and row[5] == sha and re.fullmatch(r"\d+\.\d{3}", row[8]) and
          re.fullmatch(r"\d+-\d+(\.\d+)*", row[9]) and
          ((row[6] == "done" and row[7] == "") or (row[6] == "failed" and row[7] != "")))
    if not ok:
        problems.append("line %r" % (row,))
    else:
        outcomes.append(row[2] + " " + row[6])
want = ["0001 done", "0002 done", "0002 done", "0002 failed", "0003 done", "0004 done"]
if sorted(outcomes) != want:
    problems.append("outcomes %s, expected %s" % (sorted(outcomes), want))
if problems:
    print("; ".join(problems))' "$record" "$image_size" "$sha" >"$work/$scenario.record-check"
  [ ! -s "$work/$scenario.record-check" ] ||
    fail "$scenario" "record: $(cat "$work/$scenario.record-check")"
  local four
  four=$(($(at "$scenario" "mark four") - $(at "$scenario" "mark begin")))
  said+="; the four first updates done ${four} ms after the plug, the rest of the story"
  said+=" $(($(at "$scenario" "mark end") - $(at "$scenario" "mark four"))) ms"
}

# row <name> <fields...>: as the table above lists them. Reading the table
# with $wanted empty collects the names in table_names; otherwise it sets the
# fields of the row named $wanted.
row() {
  [ -n "$wanted" ] || table_names+=("$1")
  [ "$1" = "$wanted" ] || return 0
  wiring=$2 steps=$3 status=$4 form=$5 region=$6 said=$7
  sim_options=("${@:8}")
}

table_names=()
wanted=
scenario_table
[ ${#scenarios[@]} -gt 0 ] || scenarios=("${table_names[@]}")

summary=()
for scenario in "${scenarios[@]}"; do
  echo "-- $scenario"
  problems_before=${#problems[@]}
  boot_s=0
  wanted=$scenario wiring=
  scenario_table
  if [ -z "$wiring" ]; then
    fail "$scenario" "no such scenario"
    continue
  fi
  if [ "$wiring" != guest ] && ! start_device "$scenario" "${sim_options[@]}"; then
    fail "$scenario" "velk-sim did not announce its port"
    continue
  fi
  boot "$scenario" "$wiring" "$steps"
  stop_sim
  ! declare -F "judge_$scenario" >/dev/null || "judge_$scenario"
  [ "$status" = - ] || expect_run "$scenario" "$status" "$form"
  case $region in
    -) ;;
    silent) expect_silence "$scenario" ;;
    *) expect_region "$scenario" "$region" ;;
  esac
  figures "$scenario" "$said"
done

finish "${#scenarios[@]} guests on $(sed 's/_.*//' "$cache/release") (${summary[*]}); $((SECONDS - started)) s"
