#include <windows.h>

#include "base/io_error.hpp"
#include "bin/station-tool/loop/error_forms.hpp"

namespace station_tool {

// A COM port opened by another program refuses every other open this way.
std::vector<std::string> busy_port_messages() {
  return {velk_update::os_error_message(ERROR_ACCESS_DENIED)};
}

// ERROR_ACCESS_DENIED is the busy port's refusal above: a port this user may
// not open cannot be told from a held one.
std::vector<std::string> no_access_messages() {
  return {};
}

// A USB serial adapter unplugged under an open handle, or before the open.
std::vector<int> gone_port_codes() {
  return {static_cast<int>(ERROR_DEVICE_NOT_CONNECTED), static_cast<int>(ERROR_GEN_FAILURE),
          static_cast<int>(ERROR_FILE_NOT_FOUND)};
}

}  // namespace station_tool
