#include <cerrno>

#include "base/io_error.hpp"
#include "bin/station-tool/error_forms.hpp"

namespace station_tool {

std::vector<std::string> busy_port_messages() {
  // The last: a process that has the port open without claiming it (a
  // forgotten cat) keeps it as surely as a lock does.
  return {velk_update::os_error_message(EBUSY), velk_update::os_error_message(EWOULDBLOCK),
          "Port is open in process "};
}

}  // namespace station_tool
