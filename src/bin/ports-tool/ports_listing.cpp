/*
 * Turns a finished port listing into the output text and exit status of one run. A failed listing
 * ends the run with a message. A requested serial number is answered from the listing alone, with
 * no facts gathered. Otherwise the listing becomes reports, which are written as JSON or text. The
 * status starts as "no device" and changes only where a device is found.
 */
#include "bin/ports-tool/ports_listing.hpp"

#include <utility>

#include "bin/front-end/text/json_string.hpp"
#include "bin/ports-tool/ports_json.hpp"
#include "bin/ports-tool/ports_text.hpp"
#include "lib/find_device_port.hpp"

namespace ports_tool {

namespace {

PortsOutcome port_with_serial(const std::vector<velk_update::PortInfo>& ports,
                              const std::string& serial) {
  std::vector<std::string> found;
  for (const velk_update::PortInfo& port : ports) {
    // The order matters: usb is dereferenced on the strength of is_device_port. A port without a
    // serial number matches nothing, not even an empty request.
    if (velk_update::is_device_port(port) && port.usb->serial == serial) {
      found.push_back(port.port_name);
    }
  }
  // The serial number and the ports are quoted as JSON strings: the escapes
  // keep control characters off the terminal.
  using front_end::json_string;
  PortsOutcome outcome;
  if (found.size() == 1) {
    outcome.out = found.front() + "\n";
    outcome.status = kStatusDevicePresent;
  } else if (found.empty()) {
    outcome.err = "velk-ports: no Velk device has the serial number " + json_string(serial) + "\n";
  } else {
    outcome.err = "velk-ports: " + std::to_string(found.size()) +
                  " Velk ports have the serial number " + json_string(serial) + ":";
    for (const std::string& name : found) {
      outcome.err += ' ';
      front_end::append_json_string(outcome.err, name);
    }
    outcome.err += "\n";
  }
  return outcome;
}

}  // namespace

std::vector<PortReport> port_reports(std::vector<velk_update::PortInfo> ports,
                                     const FactSources& sources, bool all, std::size_t& left_out) {
  // Points into `ports`, so the vector must stay unchanged until the loop ends. The choice is made
  // before ports are left out, and is matched by address, so an equal entry elsewhere is not
  // marked too.
  const velk_update::PortInfo* chosen = velk_update::first_device_port(ports);
  std::vector<PortReport> reports;
  reports.reserve(ports.size());
  left_out = 0;
  for (const velk_update::PortInfo& port : ports) {
    PortReport report;
    report.port = port;
    report.velk_device = velk_update::is_device_port(port);
    report.chosen = &port == chosen;
    report.no_hardware = port_without_hardware(report, sources);
    if (report.no_hardware && !all) {
      ++left_out;
      continue;
    }
    reports.push_back(std::move(report));
  }
  // Runs after the filter, so only the ports that stay are looked up.
  add_port_facts(reports, sources);
  return reports;
}

PortsOutcome run_ports(
    velk_update::Result<std::vector<velk_update::PortInfo>, velk_update::SerialError> listing,
    const FactSources& sources, const PortsRequest& request) {
  PortsOutcome outcome;
  if (!listing) {
    outcome.err =
        "velk-ports: the serial ports cannot be listed: " + listing.error().description + "\n";
    return outcome;
  }
  if (request.serial) return port_with_serial(listing.value(), *request.serial);
  std::size_t left_out = 0;
  const std::vector<PortReport> reports =
      port_reports(std::move(listing).value(), sources, request.all, left_out);
  // Only the text form reports how many ports were left out.
  outcome.out = request.json ? ports_json(reports) : ports_text(reports, left_out);
  for (const PortReport& report : reports) {
    if (report.velk_device) outcome.status = kStatusDevicePresent;
  }
  return outcome;
}

}  // namespace ports_tool
