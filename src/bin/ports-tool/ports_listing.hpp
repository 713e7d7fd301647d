#pragma once

// The whole of a velk-ports run after its command line: the listing, the
// choice velk-update would make, the facts about each port, the text and the
// exit status.

#include <string>
#include <vector>

#include "base/result.hpp"
#include "bin/ports-tool/port_facts.hpp"
#include "serial/port_info.hpp"
#include "serial/serial_error.hpp"

namespace ports_tool {

inline constexpr int kStatusDevicePresent = 0;
inline constexpr int kStatusNoDevice = 1;

struct PortsOutcome {
  std::string out;  // for standard output
  std::string err;  // for standard error
  int status = kStatusNoDevice;

  friend bool operator==(const PortsOutcome&, const PortsOutcome&) = default;
};

// The reports for a listing, in its order, marked as velk-update's automatic
// choice marks them.
std::vector<PortReport> port_reports(std::vector<velk_update::PortInfo> ports,
                                     const FactSources& sources);

// Status 0 when a Velk device is listed, 1 when none is (the others listed
// all the same) or the listing failed.
PortsOutcome run_ports(
    velk_update::Result<std::vector<velk_update::PortInfo>, velk_update::SerialError> listing,
    const FactSources& sources);

}  // namespace ports_tool
