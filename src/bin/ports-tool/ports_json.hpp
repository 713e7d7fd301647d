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
//    "access": {"read_write": true, "advice": null}, "udev_rule": []}
//
// "holders" and "access" are null where the system cannot tell them without
// opening the port (Windows).

#include <span>
#include <string>

#include "bin/ports-tool/port_report.hpp"

namespace ports_tool {

// The whole document, ended by a line feed.
std::string ports_json(std::span<const PortReport> reports);

}  // namespace ports_tool
