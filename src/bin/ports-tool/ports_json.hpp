#pragma once

// The listing for programs (velk-ports --json): one JSON array, the ports in
// listing order, each an object on a line of its own with every fact the text
// shows. The keys and their meaning are fixed in velk-ports(1):
//
//   {"port": "/dev/ttyACM0", "names": [...], "vid": "353f", "pid": "a101",
//    "serial_number": "0001", "manufacturer": "Velk", "product": "Velk board",
//    "velk_device": true, "chosen": true, "no_hardware": false,
//    "holders": [{"pid": 812, "command": "picocom", "how": ["flock", "open"],
//                 "lock_file": null}],
//    "holders_hidden": false,
//    "access": {"read_write": true, "advice": null}, "udev_rule": [],
//    "schema": 1}
//
// "holders" and "access" are null where the system cannot tell them without
// opening the port (Windows). docs/json.md is the contract; the top level
// stays an array, as scripts already read it, so the schema version is the
// last member of each port.

#include <span>
#include <string>

#include "bin/ports-tool/port_report.hpp"

namespace ports_tool {

// Raised only when a member changes its name, type, meaning or place; added
// members keep it.
inline constexpr int kPortsJsonSchema = 1;

// The whole document, ended by a line feed.
std::string ports_json(std::span<const PortReport> reports);

}  // namespace ports_tool
