// velk-sim: a simulated Velk device on a pseudo-terminal, for trying the
// update command without hardware and for end-to-end tests and benchmarks.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/unique_handle.hpp"
#include "sim/sim_command_line.hpp"
#include "sim/sim_device.hpp"

namespace {

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = velk_sim::parse_sim_command_line(args);
  if (const auto* exit = std::get_if<velk_sim::SimExit>(&parsed)) {
    fmt::print(exit->status == 0 ? stdout : stderr, "{}", exit->text);
    return exit->status;
  }
  velk_sim::SimCommandLine& line = std::get<velk_sim::SimCommandLine>(parsed);

  // The device thread must not take the signals; main waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  velk_update::UniqueFile log;
  if (!line.log_path.empty()) {
    log.reset(std::fopen(line.log_path.c_str(), "w"));
    if (!log) {
      fmt::print(stderr, "velk-sim: {}: {}\n", line.log_path, std::strerror(errno));
      return 1;
    }
  }
  // Set before the port is announced; frames cannot arrive earlier.
  std::atomic<velk_sim::SimDevice*> device_ptr = nullptr;
  line.options.on_frame = [&](const velk_sim::ReceivedFrame& frame) {
    if (log) {
      fmt::print(log.get(), "{}\n", frame.describe());
      std::fflush(log.get());
    }
    if (!line.region_path.empty() && frame.command() == velk_sim::Command::RequestReset &&
        device_ptr.load()->reset_scheduled()) {
      write_file(line.region_path, device_ptr.load()->region());
    }
  };

  auto device = velk_sim::SimDevice::start(std::move(line.options));
  if (!device) {
    fmt::print(stderr, "velk-sim: {}\n", device.error());
    return 1;
  }
  device_ptr = device->get();
  // Scripting before the port is announced, so nothing can reach the device first.
  for (auto& entry : line.script) {
    if (entry.request != 0) {
      (*device)->on_request(entry.request, std::move(entry.reaction));
    } else {
      (*device)->on_command(entry.command, std::move(entry.reaction));
    }
  }
  fmt::print("{}\n", (*device)->port());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&signals, &signal_number);
  (*device)->stop();
  int status = 0;
  if (!line.region_path.empty() && !write_file(line.region_path, (*device)->region())) {
    fmt::print(stderr, "velk-sim: cannot write {}\n", line.region_path);
    status = 1;
  }
  if (!line.received_path.empty() && !write_file(line.received_path, (*device)->received())) {
    fmt::print(stderr, "velk-sim: cannot write {}\n", line.received_path);
    status = 1;
  }
  return status;
}
