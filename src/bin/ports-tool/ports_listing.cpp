#include "bin/ports-tool/ports_listing.hpp"

#include <utility>

#include "bin/ports-tool/ports_text.hpp"
#include "lib/find_device_port.hpp"

namespace ports_tool {

std::vector<PortReport> port_reports(std::vector<velk_update::PortInfo> ports,
                                     const FactSources& sources) {
  const velk_update::PortInfo* chosen = velk_update::first_device_port(ports);
  std::vector<PortReport> reports;
  reports.reserve(ports.size());
  for (const velk_update::PortInfo& port : ports) {
    PortReport report;
    report.port = port;
    report.velk_device = velk_update::is_device_port(port);
    report.chosen = &port == chosen;
    reports.push_back(std::move(report));
  }
  add_port_facts(reports, sources);
  return reports;
}

PortsOutcome run_ports(
    velk_update::Result<std::vector<velk_update::PortInfo>, velk_update::SerialError> listing,
    const FactSources& sources) {
  PortsOutcome outcome;
  if (!listing) {
    outcome.err =
        "velk-ports: the serial ports cannot be listed: " + listing.error().description + "\n";
    return outcome;
  }
  const std::vector<PortReport> reports = port_reports(std::move(listing).value(), sources);
  outcome.out = ports_text(reports);
  for (const PortReport& report : reports) {
    if (report.velk_device) outcome.status = kStatusDevicePresent;
  }
  return outcome;
}

}  // namespace ports_tool
