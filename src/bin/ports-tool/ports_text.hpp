#pragma once

// The text velk-ports writes: one block per port, in list order, then one
// line saying what velk-update takes without PORT.
//
//   /dev/ttyACM0  353f:a101  Velk device, velk-update's choice without PORT
//     serial number  0001
//     manufacturer   Velk
//     product        Velk board
//     names          /dev/serial/by-id/usb-Velk_Velk_board_0001-if00
//                    /dev/velk-0
//     held by        process 812 (picocom): flock, open
//     access         read and write
//
//   velk-update without PORT takes /dev/ttyACM0.
//   Left out: 4 ports with no hardware behind them (--all lists them).
//
// A line is left out when there is nothing to say (no serial number, no
// names) or when the system cannot tell it (holders and access on Windows).

#include <cstddef>
#include <span>
#include <string>

#include "bin/ports-tool/port_report.hpp"

namespace ports_tool {

// One port's block, every line ended by a line feed.
std::string port_block(const PortReport& report);

// Every block, a blank line after each, then the closing line, and when
// ports with no hardware behind them were left out, a line that says how
// many.
std::string ports_text(std::span<const PortReport> reports, std::size_t left_out = 0);

}  // namespace ports_tool
