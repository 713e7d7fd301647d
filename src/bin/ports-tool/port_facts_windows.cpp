// On Windows a port's holder and this user's rights show only when the port
// is opened, and opening it takes it from whoever holds it or changes its
// lines: velk-ports tells what the device-setup listing tells, no more.

#include "bin/ports-tool/port_facts.hpp"

namespace ports_tool {

FactSources system_fact_sources() {
  return {};
}

// The listing holds the present devices of the Ports class only.
bool port_without_hardware(const PortReport&, const FactSources&) {
  return false;
}

void add_port_facts(PortReport&, const FactSources&) {}

}  // namespace ports_tool
