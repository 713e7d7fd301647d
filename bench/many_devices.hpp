#pragma once

// One round of the many-devices figure: a simulated device at wire speed for
// every image, and one velk-update per device, all started together; then each
// device's update region is compared with its image.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/child_process.hpp"

namespace velk_bench {

struct DeviceRun {
  Measured update;     // the client: exit status, wall from its own start, CPU, peak RSS
  Measured simulator;  // velk-sim over its whole life: CPU and peak RSS
  bool exact = false;  // the device's region holds exactly the image
};

struct ManyDevices {
  std::filesystem::path bin_dir;       // the client and velk-sim
  std::string client = "velk-update";  // or velk-bench-client, the floor
  std::filesystem::path work_dir;      // for the devices' region files
  int simulator_priority = 0;          // SCHED_FIFO priority, 0: normal scheduling
  int client_priority = 0;             // the same for the clients
  bool spin = false;                   // simulators spin the end of their waits
};

// One run per image, in the images' order; nullopt when a simulator or a
// client could not be started.
std::optional<std::vector<DeviceRun>> run_many_devices(
    const ManyDevices& setup, const std::vector<std::filesystem::path>& images);

}  // namespace velk_bench
