/*
 * Compares an error with the codes in port_gone_codes(), either as a raw OS number or through the
 * IoError that IoError::from_os builds from each code.
 */
#include "serial/port_gone.hpp"

#include <algorithm>

namespace velk_update {

bool means_port_gone(int code) {
  const std::span<const int> codes = port_gone_codes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool means_port_gone(const IoError& error) {
  const std::span<const int> codes = port_gone_codes();
  return std::any_of(codes.begin(), codes.end(),
                     [&](int code) { return error == IoError::from_os(code); });
}

}  // namespace velk_update
