#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "serial/port_gone.hpp"

namespace velk_update {

// A USB serial adapter unplugged under an open handle, or before the open.
std::span<const int> port_gone_codes() {
  static constexpr int codes[] = {static_cast<int>(ERROR_DEVICE_NOT_CONNECTED),
                                  static_cast<int>(ERROR_GEN_FAILURE),
                                  static_cast<int>(ERROR_FILE_NOT_FOUND)};
  return codes;
}

}  // namespace velk_update
