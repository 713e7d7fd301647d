#!/bin/sh
# The package's postinst and postrm, one script for both: after the package
# is installed, upgraded or removed, udev reloads its rules and replays the
# Velk ports it knows, so a device that is plugged in gets (or loses) the
# rule's mode, group and /dev/velk-N name without being re-plugged.
set -e

reload_udev() {
	# Containers, chroots and systems being assembled have no udevadm or no
	# udev daemon answering; udev reads the rule when it starts. Nothing
	# here may fail the installation.
	command -v udevadm >/dev/null 2>&1 || return 0
	udevadm control --ping --timeout=5 >/dev/null 2>&1 || return 0
	udevadm control --reload || return 0
	# The ports under the USB devices the rule names.
	for device in /sys/bus/usb/devices/*; do
		[ "$(cat "$device/idVendor" 2>/dev/null)" = 353f ] || continue
		[ "$(cat "$device/idProduct" 2>/dev/null)" = a101 ] || continue
		udevadm trigger --action=change --subsystem-match=tty \
			--parent-match="$(readlink -f "$device")" || true
	done
}

# postinst: configure (installed or upgraded); postrm: remove (the rule is
# gone by then). Upgrades' postrm calls and the abort paths leave udev alone.
case "$1" in
configure | remove) reload_udev ;;
esac
exit 0
