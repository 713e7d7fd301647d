#pragma once

#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "serial/port_info.hpp"
#include "serial/serial_error.hpp"

namespace velk_update {

// The serial ports below a sysfs tree mounted at sysfs_root whose device node
// exists in dev_root ("/sys" and "/dev" in production; tests hand it fake
// trees); each is named by its node's path. Sorted by port name, numbers in
// names compared by value (ttyACM2 before ttyACM10). Fails only when
// <sysfs_root>/class/tty cannot be read.
Result<std::vector<PortInfo>, SerialError> list_ports_sysfs(const std::filesystem::path& sysfs_root,
                                                            const std::filesystem::path& dev_root);

}  // namespace velk_update
