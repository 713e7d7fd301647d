# shellcheck shell=bash
# Velk devices plugged and unplugged without hardware, for scripts run as root:
# in a private mount namespace, /sys is a tmpfs laid out as the kernel lays out
# a cdc_acm port (class/tty/ttyACMn -> devices/.../1-n:1.0/tty/ttyACMn, its
# device link to the USB interface, idVendor 353f and idProduct a101 in the
# USB device above it) and /dev a tmpfs where /dev/ttyACMn leads to a velk-sim
# pseudo-terminal. Every program started afterwards sees only these ports.
#
#   fake_usb_enter "$0" "$@"    re-runs the script in its own namespace (or
#                               exits 77 where that is impossible)
#   fake_usb_setup WORKDIR      mounts the fake trees
#   fake_usb_plug N SERIAL [velk-sim options...]   sets sim_pid[N]; or in two
#   fake_usb_start_sim N [options...]; fake_usb_attach N SERIAL [PLACE]   halves
#   fake_usb_unplug N
#
# SERIAL - leaves the device without a serial number. PLACE is the USB port
# path the device is plugged into (1-N by default, on the root hub); 1-2.3 is
# port 3 of a hub in the root hub's port 2.
#
# VELK_SIM names the simulator.

fake_usb_enter() {
  if [[ ${VELK_FAKE_USB:-} == 1 ]]; then return 0; fi
  if [[ $(id -u) != 0 ]]; then
    echo "skipped: private mount namespaces need root"
    exit 77
  fi
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: no mount namespace can be made here"
    exit 77
  fi
  VELK_FAKE_USB=1 exec unshare -m --propagation private "$BASH" "$@"
}

fake_usb_setup() {
  fake_usb_work=$1
  # Nothing of the host's /dev is mounted anywhere: the namespace gets nodes
  # and a pseudo-terminal instance of its own, and nothing a later rm of the
  # work folder could reach.
  mount -t tmpfs -o mode=755 tmpfs /dev
  mknod -m 666 /dev/null c 1 3
  mknod -m 666 /dev/zero c 1 5
  mknod -m 666 /dev/urandom c 1 9
  mknod -m 666 /dev/tty c 5 0
  mkdir /dev/pts
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
  ln -s pts/ptmx /dev/ptmx
  ln -s /proc/self/fd /dev/fd
  mount -t tmpfs tmpfs /sys
  mkdir -p /sys/class/tty /sys/devices/pci0000:00/usb1
  # Lock files of the namespace's own, so that nothing on the host interferes.
  mkdir -p /run/lock
  mount -t tmpfs tmpfs /run/lock
}

declare -A sim_pid=()
declare -A usb_place=()

fake_usb_plug() {
  local n=$1 serial=$2
  shift 2
  fake_usb_start_sim "$n" "$@"
  fake_usb_attach "$n" "$serial"
}

# The two halves of a plug, for plugging many devices at one moment: start
# every simulator first, then attach them all.
fake_usb_start_sim() {
  local n=$1 out port
  shift
  out="$fake_usb_work/sim$n.out"
  : >"$out"
  "$VELK_SIM" --region "$fake_usb_work/region$n" "$@" >"$out" &
  sim_pid[$n]=$!
  for _ in $(seq 500); do
    port=$(head -n 1 "$out")
    [[ -n $port ]] && return 0
    sleep 0.01
  done
}

# The sysfs directory of the USB device at PLACE: each hub's own above it.
fake_usb_device_dir() {
  local place=$1 dir=/sys/devices/pci0000:00/usb1 bus=${1%%-*} chain=${1#*-} path=
  local IFS=.
  for hop in $chain; do
    path=${path:+$path.}$hop
    dir=$dir/$bus-$path
  done
  echo "$dir"
}

fake_usb_attach() {
  local n=$1 serial=$2 place=${3:-1-$1} port usb tty_dir
  port=$(head -n 1 "$fake_usb_work/sim$n.out")
  usb=$(fake_usb_device_dir "$place")
  usb_place[$n]=$place
  tty_dir=$usb/$place:1.0/tty/ttyACM$n
  mkdir -p "$tty_dir"
  echo 353f >"$usb/idVendor"
  echo a101 >"$usb/idProduct"
  [[ $serial == - ]] || echo "$serial" >"$usb/serial"
  echo Velk >"$usb/manufacturer"
  echo "166:$n" >"$tty_dir/dev"
  ln -s ../.. "$tty_dir/device"
  # The node first: the listing takes a port only once it has both.
  ln -s "$port" "/dev/ttyACM$n"
  ln -s "../..${tty_dir#/sys}" "/sys/class/tty/ttyACM$n"
}

fake_usb_unplug() {
  local n=$1
  rm -f "/sys/class/tty/ttyACM$n" "/dev/ttyACM$n"
  if [[ -n ${usb_place[$n]:-} ]]; then
    rm -rf "$(fake_usb_device_dir "${usb_place[$n]}")"
    unset "usb_place[$n]"
  fi
  if [[ -n ${sim_pid[$n]:-} ]]; then
    kill "${sim_pid[$n]}" 2>/dev/null || true
    wait "${sim_pid[$n]}" 2>/dev/null || true
    unset "sim_pid[$n]"
  fi
}

fake_usb_unplug_all() {
  local n
  for n in "${!sim_pid[@]}"; do fake_usb_unplug "$n"; done
}
