#pragma once

// What the system tells about a port without it being opened: opening an idle
// serial port raises DTR and RTS, which may reset the device or disturb the
// program that holds it. One implementation per OS; Windows tells nothing
// more than its listing.

#include <filesystem>
#include <vector>

#include "bin/ports-tool/port_report.hpp"

namespace ports_tool {

// Where the facts are read from: the system's own directories, or fake trees
// in tests.
struct FactSources {
  std::filesystem::path dev_root;
  std::filesystem::path sys_root;
  std::filesystem::path proc_root;
  std::vector<std::filesystem::path> lock_directories;
};

FactSources system_fact_sources();

// Whether the port has no hardware behind it. Read before the other facts, so
// a port that is not to be shown costs no more than this.
bool port_without_hardware(const PortReport& report, const FactSources& sources);

// Fills in the names, holders, access and udev rule note of `report`, whose
// port, device and choice marks are set.
void add_port_facts(PortReport& report, const FactSources& sources);

}  // namespace ports_tool
