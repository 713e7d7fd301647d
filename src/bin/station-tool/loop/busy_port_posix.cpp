#include <cerrno>

#include "base/io_error.hpp"
#include "bin/station-tool/loop/error_forms.hpp"

namespace station_tool {

std::vector<std::string> busy_port_messages() {
  // The last: a process that has the port open without claiming it (a
  // forgotten cat) keeps it as surely as a lock does.
  return {velk_update::os_error_message(EBUSY), velk_update::os_error_message(EWOULDBLOCK),
          "Port is open in process "};
}

std::vector<std::string> no_access_messages() {
  return {velk_update::os_error_message(EACCES), velk_update::os_error_message(EPERM)};
}

// A hung-up terminal answers reads and writes with EIO; a port whose device
// left opens with ENOENT (its node removed), ENXIO or ENODEV.
std::vector<int> gone_port_codes() {
  return {EIO, ENXIO, ENODEV, ENOENT};
}

}  // namespace station_tool
