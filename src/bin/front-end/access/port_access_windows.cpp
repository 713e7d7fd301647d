// A COM port's rights show only when it is opened, and opening it takes it
// from whoever holds it: nothing is told.

#include "bin/front-end/access/port_access.hpp"

namespace front_end {

std::optional<std::string> port_access_advice(const std::string&) {
  return std::nullopt;
}

}  // namespace front_end
