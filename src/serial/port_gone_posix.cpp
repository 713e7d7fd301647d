#include <cerrno>

#include "serial/port_gone.hpp"

namespace velk_update {

// A hung-up terminal answers reads and writes with EIO; a port whose device
// left opens with ENOENT (its node removed), ENXIO or ENODEV.
std::span<const int> port_gone_codes() {
  static constexpr int codes[] = {EIO, ENXIO, ENODEV, ENOENT};
  return codes;
}

}  // namespace velk_update
