# shellcheck shell=bash
# Velk devices plugged and unplugged without hardware, for scripts run as root
# (or as a user the kernel gives a user namespace, with fake_usb_enter_any):
# in a private mount namespace, /sys is a tmpfs laid out as the kernel lays out
# a cdc_acm port (class/tty/ttyACMn -> devices/.../1-n:1.0/tty/ttyACMn, its
# device link to the USB interface, idVendor 353f and idProduct a101 in the
# USB device above it) and /dev a tmpfs where /dev/ttyACMn leads to a velk-sim
# pseudo-terminal. Every program started afterwards sees only these ports.
#
#   fake_usb_enter "$0" "$@"    re-runs the script in its own namespace (or
#                               exits 77 where that is impossible)
#   fake_usb_enter_any "$0" "$@"   the same, also for a user other than root
#                               where the kernel gives it a user namespace
#   fake_usb_setup WORKDIR      mounts the fake trees
#   fake_usb_plug N SERIAL [velk-sim options...]   sets sim_pid[N]; or in two
#   fake_usb_start_sim N [options...]; fake_usb_attach N SERIAL   halves
#   fake_usb_plug_at N SERIAL PLACE [velk-sim options...]   the same behind
#   fake_usb_attach_at N SERIAL PLACE    hubs: PLACE is the port path (1-2.3)
#   fake_usb_unplug N
#
# SERIAL - leaves the device without a serial number.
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

# As root a mount namespace alone; as another user a user namespace too, in
# which the user is root over its own mounts only (Debian lets any user make
# one; some systems refuse it, or only root may). Exits 77 with one line
# saying why when neither can be had.
fake_usb_enter_any() {
  if [[ ${VELK_FAKE_USB:-} == 1 ]]; then return 0; fi
  local user_ns=()
  [[ $(id -u) == 0 ]] || user_ns=(--map-root-user)
  # A mount, not only the namespace: a kernel may give a user namespace and
  # then refuse it every privilege (AppArmor's restriction on Ubuntu).
  if ! unshare "${user_ns[@]}" -m --propagation private mount -t tmpfs tmpfs /sys 2>/dev/null; then
    if [[ $(id -u) == 0 ]]; then
      echo "no fake USB devices: no mount namespace can be made here (a container without CAP_SYS_ADMIN?)"
    else
      echo "no fake USB devices: this kernel gives no user namespace to a user other than root" \
        "(sysctl kernel.unprivileged_userns_clone, user.max_user_namespaces, or an" \
        "AppArmor or SELinux rule); run it as root"
    fi
    exit 77
  fi
  VELK_FAKE_USB=1 exec unshare "${user_ns[@]}" -m --propagation private "$BASH" "$@"
}

fake_usb_setup() {
  fake_usb_work=$1
  # /dev holds the few nodes programs expect and the host's pseudo-terminals,
  # nothing a later rm of the work folder could reach. It is laid out aside
  # and then bound over /dev, so that the host's nodes can still be reached
  # while it is made (a user namespace may not move a mount there), and taken
  # away from aside at once.
  local dev=$fake_usb_work/dev node name major minor
  mkdir "$dev"
  mount -t tmpfs -o mode=755 tmpfs "$dev"
  # The host's pseudo-terminals, not an instance of the namespace's own: the
  # ports' users are found by device number, and pts/0 of a second instance
  # has the number of the host's pts/0, some session's terminal.
  mkdir "$dev/pts"
  mount --bind /dev/pts "$dev/pts"
  for node in null:1:3 zero:1:5 urandom:1:9 tty:5:0 ptmx:5:2; do
    IFS=: read -r name major minor <<<"$node"
    if mknod -m 666 "$dev/$name" c "$major" "$minor" 2>/dev/null; then continue; fi
    # In a user namespace no node can be made, nor opened on a tmpfs mounted
    # there: the host's own nodes. /dev/ptmx opens the terminals of the "pts"
    # beside it on its own mount, so it is reached through the host's /dev
    # whole, bound under a hidden name.
    if [[ $name == ptmx ]]; then
      mkdir "$dev/.host"
      mount --rbind /dev "$dev/.host"
      ln -s .host/ptmx "$dev/ptmx"
    else
      : >"$dev/$name"
      mount --bind "/dev/$name" "$dev/$name"
    fi
  done
  ln -s /proc/self/fd "$dev/fd"
  mount --rbind "$dev" /dev
  umount -l "$dev"
  rmdir "$dev"
  mount -t tmpfs tmpfs /sys
  mkdir -p /sys/class/tty /sys/devices/pci0000:00/usb1
  # Lock files of the namespace's own, so that nothing on the host interferes.
  mkdir -p /run/lock
  mount -t tmpfs tmpfs /run/lock
}

declare -A sim_pid=()
# The sysfs directory of each device plugged behind a hub, by its N.
declare -A fake_usb_place=()
# The kernel numbers the devices of a bus as they come, never one twice
# until it wraps; the root hub is 1.
fake_usb_devnum=1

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

fake_usb_attach() {
  local n=$1 serial=$2 port usb tty_dir
  port=$(head -n 1 "$fake_usb_work/sim$n.out")
  usb=/sys/devices/pci0000:00/usb1/1-$n
  tty_dir=$usb/1-$n:1.0/tty/ttyACM$n
  mkdir -p "$tty_dir"
  echo 353f >"$usb/idVendor"
  echo a101 >"$usb/idProduct"
  [[ $serial == - ]] || echo "$serial" >"$usb/serial"
  echo Velk >"$usb/manufacturer"
  echo "166:$n" >"$tty_dir/dev"
  ln -s ../.. "$tty_dir/device"
  # The node first: the listing takes a port only once it has both.
  ln -s "$port" "/dev/ttyACM$n"
  ln -s "../../devices/pci0000:00/usb1/1-$n/1-$n:1.0/tty/ttyACM$n" "/sys/class/tty/ttyACM$n"
}

fake_usb_unplug() {
  local n=$1
  rm -f "/sys/class/tty/ttyACM$n" "/dev/ttyACM$n"
  if [[ -n ${fake_usb_place[$n]:-} ]]; then
    rm -rf "${fake_usb_place[$n]}"
    unset "fake_usb_place[$n]"
  else
    rm -rf "/sys/devices/pci0000:00/usb1/1-$n"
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

fake_usb_plug_at() {
  local n=$1 serial=$2 place=$3
  shift 3
  fake_usb_start_sim "$n" "$@"
  fake_usb_attach_at "$n" "$serial" "$place"
}

# A USB device's attributes as the kernel shows them: ids, texts, and its
# address on the bus.
fake_usb_device_files() {
  local dir=$1 vid=$2 pid=$3 product=$4
  mkdir -p "$dir"
  echo "$vid" >"$dir/idVendor"
  echo "$pid" >"$dir/idProduct"
  echo "$product" >"$dir/product"
  echo 1 >"$dir/busnum"
  fake_usb_devnum=$((fake_usb_devnum >= 127 ? 2 : fake_usb_devnum + 1))
  echo "$fake_usb_devnum" >"$dir/devnum"
}

# Device N at port path PLACE of bus 1 (1-2.3: port 3 of the hub at port 2 of
# the root hub), each hub on the way made as the kernel shows one the first
# time it is needed, and left when the device goes.
fake_usb_attach_at() {
  local n=$1 serial=$2 place=$3 port dir hub path
  port=$(head -n 1 "$fake_usb_work/sim$n.out")
  dir=/sys/devices/pci0000:00/usb1
  if [[ ! -e $dir/idVendor ]]; then
    fake_usb_device_files "$dir" 1d6b 0002 "xHCI Host Controller"
    echo 1 >"$dir/devnum"
  fi
  # 1-2.3: the hubs are 1-2, then the device 1-2.3.
  path=${place%%.*}
  hub=${place#"$path"}
  while [[ -n $hub ]]; do
    dir=$dir/$path
    [[ -e $dir/idVendor ]] || fake_usb_device_files "$dir" 05e3 0610 "USB2.1 Hub"
    hub=${hub#.}
    path=$path.${hub%%.*}
    hub=${hub#"${hub%%.*}"}
  done
  dir=$dir/$place
  fake_usb_device_files "$dir" 353f a101 "Velk board"
  [[ $serial == - ]] || echo "$serial" >"$dir/serial"
  echo Velk >"$dir/manufacturer"
  fake_usb_place[$n]=$dir
  local tty_dir=$dir/$place:1.0/tty/ttyACM$n
  mkdir -p "$tty_dir"
  echo "166:$n" >"$tty_dir/dev"
  ln -s ../.. "$tty_dir/device"
  ln -s "$port" "/dev/ttyACM$n"
  ln -s "../..${tty_dir#/sys}" "/sys/class/tty/ttyACM$n"
}
