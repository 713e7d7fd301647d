#include <cerrno>

#include "base/io_error.hpp"
#include "bin/station-tool/error_forms.hpp"

namespace station_tool {

std::string busy_port_message() {
  return velk_update::os_error_message(EBUSY);
}

}  // namespace station_tool
