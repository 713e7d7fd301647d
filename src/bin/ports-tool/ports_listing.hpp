#pragma once

// The whole of a velk-ports run after its command line: the listing, the
// choice velk-update would make, the facts about each port, the text and the
// exit status.

#include <string>
#include <vector>

#include "base/result.hpp"
#include "bin/ports-tool/port_facts.hpp"
#include "bin/ports-tool/ports_command_line.hpp"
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
// choice marks them. Ports with no hardware behind them are left out unless
// `all` is set; `left_out` receives how many were.
std::vector<PortReport> port_reports(std::vector<velk_update::PortInfo> ports,
                                     const FactSources& sources, bool all, std::size_t& left_out);

// The listing as text or JSON: status 0 when a Velk device is listed, 1 when
// none is (the others listed all the same) or the listing failed.
//
// With a serial number: that Velk device's port name alone, status 0; when
// no Velk device or several ports have it, a message on standard error
// (naming them) and status 1.
PortsOutcome run_ports(
    velk_update::Result<std::vector<velk_update::PortInfo>, velk_update::SerialError> listing,
    const FactSources& sources, const PortsRequest& request);

}  // namespace ports_tool
