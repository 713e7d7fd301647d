#include <windows.h>

#include "base/io_error.hpp"
#include "bin/station-tool/error_forms.hpp"

namespace station_tool {

// A COM port opened by another program refuses every other open this way.
std::vector<std::string> busy_port_messages() {
  return {velk_update::os_error_message(ERROR_ACCESS_DENIED)};
}

}  // namespace station_tool
