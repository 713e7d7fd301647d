/*
 * Starts one simulator per image, then one client per simulator, collects the clients' results as
 * they end, and finally stops the simulators to compare regions with images. Index i ties an image
 * to its region file, its simulator and its result throughout. A client is given its simulator's
 * port, so the simulators come first.
 */
#include "bench/many_devices.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace velk_bench {
namespace {

std::optional<std::vector<char>> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<std::vector<DeviceRun>> run_many_devices(const ManyDevices& setup,
                                                       const std::vector<fs::path>& images) {
  std::vector<fs::path> regions;
  std::vector<Simulator> simulators;
  for (std::size_t i = 0; i < images.size(); ++i) {
    regions.push_back(setup.work_dir / ("region-" + std::to_string(i) + ".bin"));
    std::error_code ignored;
    // A file left by an earlier round in the same directory could match the image and pass for a
    // good update.
    fs::remove(regions.back(), ignored);
    std::vector<std::string> argv = {(setup.bin_dir / "velk-sim").string(), "--wire-speed",
                                     "--region", regions.back().string()};
    if (!setup.spin) argv.emplace_back("--no-spin");
    auto sim = Simulator::start(argv, setup.simulator_priority);
    if (!sim) return std::nullopt;
    simulators.push_back(std::move(*sim));
  }

  // Sized up front, since clients may end in any order and each result is stored by index.
  std::vector<DeviceRun> runs(images.size());
  {
    Clients clients;
    // Each run starts the moment it is forked; its wall time counts from
    // there, so the spread of the starts is no part of anyone's figure.
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (!clients.start(
              {(setup.bin_dir / "velk-update").string(), simulators[i].port(), images[i].string()},
              {"LOG=warn", "VELK_LOG"}, setup.client_priority)) {
        return std::nullopt;
      }
    }
    while (auto ended = clients.wait_next()) runs[ended->first].update = ended->second;
  }

  for (std::size_t i = 0; i < images.size(); ++i) {
    // The simulator writes the region when it stops.
    if (auto m = simulators[i].stop()) runs[i].simulator = *m;
    const auto region = file_bytes(regions[i]);
    const auto image = file_bytes(images[i]);
    // A file that cannot be opened counts as a mismatch, and so does a difference in length alone.
    runs[i].exact = region && image && *region == *image;
    // A failed device is only reported here and keeps its entry, so callers must check the exit
    // status and exact themselves.
    if (runs[i].update.exit_status != 0 || !runs[i].exact) {
      std::fprintf(stderr, "  device %zu: %s exited with %d, region %s\n", i, setup.client.c_str(),
                   runs[i].update.exit_status, runs[i].exact ? "exact" : "NOT the image");
    }
  }
  return runs;
}

}  // namespace velk_bench
