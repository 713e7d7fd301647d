#include <cerrno>

#include "base/io_error.hpp"
#include "bin/station-tool/error_forms.hpp"

namespace station_tool {

std::vector<std::string> busy_port_messages() {
  return {velk_update::os_error_message(EBUSY), velk_update::os_error_message(EWOULDBLOCK)};
}

}  // namespace station_tool
