/*
 * Points the port listing at the running system's own directories.
 */
#include "serial/list_ports.hpp"
#include "serial/list_ports_sysfs.hpp"

namespace velk_update {

Result<std::vector<PortInfo>, SerialError> list_ports() {
  return list_ports_sysfs("/sys", "/dev");
}

}  // namespace velk_update
