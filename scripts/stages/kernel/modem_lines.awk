# Reads QEMU's trace of one guest run and tells what the device's line saw
# while velk-update ran: the DTR and RTS changes, the speed, and the state of
# both lines when the first byte went out; then a verdict. The run is the
# stretch between the guest's "@@ mark begin" and "@@ mark end" console
# lines, found as bytes written to the first UART's transmit register.
#
#   awk -v device=ftdi|uart -f modem_lines.awk TRACE
#
# ftdi: QEMU's FTDI adapter. Control request 0x4001 sets the modem lines (the
#   high byte of the value says which lines change, the low byte their new
#   state: 0x01 DTR, 0x02 RTS); usb_serial_set_baud reports the speed; a kick
#   of the bulk OUT endpoint (xHCI endpoint id 4) is data going out.
# uart: the 16550 behind the guest's second port. A write to register 4 (MCR)
#   sets the lines (0x01 DTR, 0x02 RTS); a write to register 0 with the
#   divisor latch off (bit 7 of register 3) is a byte going out. The trace
#   does not tell the two UARTs apart; the guest keeps its console silent
#   during the run, so inside it every such write is the second port's.
#
# Output: one line per event, "verdict ok" or "verdict <problem>" last.

function hex(text,    i, c, value) {
  text = tolower(text)
  sub(/^0x/, "", text)
  value = 0
  for (i = 1; i <= length(text); i++) {
    c = index("0123456789abcdef", substr(text, i, 1))
    if (c == 0) break
    value = value * 16 + c - 1
  }
  return value
}

function bit(value, mask) { return int(value / mask) % 2 }

function stamp(line,    t) {
  t = line
  sub(/:.*/, "", t)
  sub(/^[0-9]+@/, "", t)
  return t + 0
}

function lines_text() {
  return "DTR " (dtr ? "on" : "off") ", RTS " (rts ? "on" : "off")
}

function event(text) {
  printf "%+9.3f ms  %s\n", (now - start) * 1000, text
}

# A change of the lines: which (mask) and to what (state), both as bit sets.
# Rewrites that change nothing are not shown.
function lines(mask, state, raw,    before) {
  before = lines_text()
  if (bit(mask, 1)) dtr = bit(state, 1)
  if (bit(mask, 2)) rts = bit(state, 2)
  if (lines_text() != before || !lines_seen) event(sprintf("%s  (%s)", lines_text(), raw))
  lines_seen = 1
  if (sent && (dtr || rts) && problem == "") problem = "a line went on after the first byte: " raw
}

function first_byte(what) {
  if (sent) return
  sent = 1
  if (early != "") event("before it, the port sent: \"" early "\"")
  event(sprintf("first byte out%s: %s, %s", what, lines_text(), speed == "" ? "speed never set" : speed " baud"))
  if (dtr || rts) problem = "first byte sent with " lines_text()
  if (speed != wanted_speed) problem = "first byte sent at " (speed == "" ? "an unset speed" : speed " baud")
}

BEGIN {
  inside = 0
  sent = 0
  dtr = 0
  rts = 0
  lcr = 0
  speed = ""
  problem = ""
  transmitted = ""
  early = ""
  lines_seen = 0
  out2 = 0
  # 115200 on the FTDI is divisor 26 of its 3 MHz clock; QEMU reports the
  # rate that divisor gives.
  wanted_speed = device == "ftdi" ? "115384" : "115200"
}

{ now = stamp($0) }

/serial_write write addr 0x03 / { lcr = hex($NF) }

/serial_write write addr 0x00 / && bit(lcr, 128) == 0 {
  transmitted = transmitted sprintf("%c", hex($NF))
  if (length(transmitted) > 16) transmitted = substr(transmitted, length(transmitted) - 15)
  if (!inside && transmitted ~ /mark begin\r\n$/) {
    inside = 1
    start = now
    transmitted = ""
    next
  }
  if (inside && transmitted ~ /mark end\r\n$/) {
    inside = 0
    next
  }
  # The program's first byte opens the console command (0x03); whatever the
  # port sent before that is not the program's, and is shown apart.
  if (inside && device == "uart" && !sent) {
    if (hex($NF) == 3) first_byte(" (0x03)")
    else early = early sprintf(hex($NF) >= 32 && hex($NF) < 127 ? "%c" : "\\x%02x", hex($NF))
  }
  next
}

!inside { next }

device == "uart" && /serial_write write addr 0x04 / {
  value = hex($NF)
  lines(3, value, sprintf("MCR 0x%02x", value))
  # OUT2 gates the UART's interrupt: the driver drops it when the port closes.
  if (out2 && !bit(value, 8)) event(sprintf("port closed  (MCR 0x%02x: OUT2 off)", value))
  out2 = bit(value, 8)
}

device == "uart" && /serial_update_parameters/ {
  rate = $0
  sub(/.*baudrate=/, "", rate)
  sub(/ .*/, "", rate)
  if (rate != speed) event("speed " rate " baud  (" substr($0, index($0, "baudrate=")) ")")
  speed = rate
}

device == "ftdi" && /usb_serial_handle_control .* control 0x4001,/ {
  value = hex($NF)
  lines(int(value / 256), value % 256, sprintf("request 0x4001 value 0x%x", value))
}

device == "ftdi" && /usb_serial_set_baud/ {
  if ($NF != speed) event("speed " $NF " baud  (usb_serial_set_baud)")
  speed = $NF
}

device == "ftdi" && /usb_xhci_ep_kick .* epid 4,/ { first_byte("") }

END {
  if (start == "") problem = "the run's markers are not in the trace"
  else if (!sent) problem = "no byte went out"
  print "verdict " (problem == "" ? "ok" : problem)
}
