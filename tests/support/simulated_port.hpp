#pragma once

// The simulated device of an end-to-end test: velk-sim's device on a
// pseudo-terminal, mapped to a port name the program under test reaches (a
// path on Linux, a COM port of the Wine prefix under Wine), and velk-update
// run against it. The device can act when a given frame arrives, while the run
// waits for the answer: on the run itself, as a signal, or on what the test
// looks at.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "sim/sim_device.hpp"
#include "support/child_process.hpp"
#include "support/velk_update_program.hpp"

namespace velk_update::testing {

class SimulatedPort {
 public:
  static Result<SimulatedPort, std::string> start(velk_sim::Options options = {});
  SimulatedPort(SimulatedPort&& other) noexcept;
  SimulatedPort& operator=(SimulatedPort&&) = delete;
  ~SimulatedPort();

  velk_sim::SimDevice& device() const { return *device_; }
  velk_sim::SimDevice* operator->() const { return device_.get(); }
  // The pseudo-terminal, as this process opens it.
  const std::string& pty() const { return device_->port(); }
  // The port as the program under test is given it.
  const std::string& name() const { return port_.name(); }

  // Runs `action` on the device thread once the `occurrence`th frame (from 1)
  // of `command` has had its effect, before it is answered. One action at a
  // time; set before the run starts.
  void at_frame(velk_sim::Command command, std::size_t occurrence, std::function<void()> action);
  // At that frame, sends `signal` to every other process that holds the port:
  // the run under test.
  void signal_at(velk_sim::Command command, std::size_t occurrence, int signal);
  // How many processes signal_at signalled.
  int signals_sent() const;

  // velk-update with this port and `firmware` as its arguments; `child` gives
  // the environment, the limit and the rest.
  ChildResult update(const std::filesystem::path& firmware, ChildOptions child = {}) const;

  // The commands of the frames the device received, in order.
  std::vector<velk_sim::Command> commands() const;

 private:
  struct Trigger;
  SimulatedPort(std::unique_ptr<Trigger> trigger, std::unique_ptr<velk_sim::SimDevice> device,
                TestPort port);

  // Declared first, so that the device thread that calls it has stopped
  // before it goes.
  std::unique_ptr<Trigger> trigger_;
  std::unique_ptr<velk_sim::SimDevice> device_;
  TestPort port_;
};

// The other processes that have `port` open, each once.
std::vector<pid_t> processes_holding(const std::string& port);

}  // namespace velk_update::testing
