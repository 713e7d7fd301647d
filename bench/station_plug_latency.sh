#!/bin/bash
# How long velk-station takes from a device's port appearing to the first byte
# it sends there: a pseudo-terminal is plugged into a fake sysfs and /dev (a
# private mount namespace, root only) at a known moment, and the time its
# master first has a byte to read is taken, ROUNDS times. Prints the figures
# in milliseconds: min, median, 90th percentile, max.
#
#   bench/station_plug_latency.sh BUILD_DIR [ROUNDS]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/station/fake_usb.sh
. "$here/../tests/e2e/station/fake_usb.sh"
fake_usb_enter "$0" "$@"

build=$(cd "$1" && pwd)
rounds=${2:-20}
work=$(mktemp -d /tmp/velk-station-latency.XXXXXX)
station_pid=
cleanup() {
  [[ -n $station_pid ]] && kill -9 "$station_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fake_usb_setup "$work"

head -c 4096 /dev/urandom >"$work/fw.bin"
"$build/velk-station" "$work/fw.bin" >"$work/events" 2>&1 &
station_pid=$!

python3 - "$rounds" <<'PY'
import os, random, select, statistics, sys, time

rounds = int(sys.argv[1])
usb = "/sys/devices/pci0000:00/usb1/1-1"
tty_dir = usb + "/1-1:1.0/tty/ttyACM1"
delays = []
for _ in range(rounds):
    master, slave = os.openpty()
    # Held open here until unplugged: a master whose slave is closed reads
    # as ready at once.
    port = os.ttyname(slave)
    os.makedirs(tty_dir, exist_ok=True)
    for name, text in (("idVendor", "353f"), ("idProduct", "a101"), ("serial", "LAT")):
        with open(os.path.join(usb, name), "w") as f:
            f.write(text + "\n")
    with open(tty_dir + "/dev", "w") as f:
        f.write("166:1\n")
    if not os.path.islink(tty_dir + "/device"):
        os.symlink("../..", tty_dir + "/device")
    os.symlink(port, "/dev/ttyACM1")
    plugged = time.monotonic()
    os.symlink("../../devices/pci0000:00/usb1/1-1/1-1:1.0/tty/ttyACM1", "/sys/class/tty/ttyACM1")
    ready, _, _ = select.select([master], [], [], 5)
    if ready:
        delays.append((time.monotonic() - plugged) * 1000)
        if os.environ.get("VELK_LATENCY_TRACE"):
            print(f"{time.time():.3f} plugged, first byte after {delays[-1]:.1f} ms", file=sys.stderr)
    # Unplugged: the station sees the port go and its update fail.
    os.unlink("/sys/class/tty/ttyACM1")
    os.unlink("/dev/ttyACM1")
    os.close(master)
    os.close(slave)
    # At a random phase of the station's listing pace.
    time.sleep(0.5 + random.random() * 0.2)
delays.sort()
print(f"plug to first byte over {len(delays)} of {rounds} plugs, ms: "
      f"min {delays[0]:.1f}, median {statistics.median(delays):.1f}, "
      f"90% {delays[int(len(delays) * 0.9) - 1]:.1f}, max {delays[-1]:.1f}")
PY
