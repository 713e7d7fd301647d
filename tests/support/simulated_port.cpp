/*
 * Joins a simulated device to a port name and lets a test hang one action on the arrival of a
 * chosen frame. start() puts a Trigger into the device's frame callback before the device starts;
 * at_frame() fills that Trigger in later, under the mutex the callback also takes. signal_at()
 * builds on at_frame() and looks up the processes to signal when the frame arrives, not when it is
 * set.
 */
#include "support/simulated_port.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "support/open_descriptors.hpp"

namespace velk_update::testing {

struct SimulatedPort::Trigger {
  std::mutex mutex;
  velk_sim::Command command{};
  std::size_t occurrence = 0;  // 0: none set
  std::size_t seen = 0;
  std::function<void()> action;
  std::atomic<int> signals_sent{0};

  // With occurrence 2, the first matching frame makes seen 1 and returns, the second fires, and a
  // third no longer matches. The action is copied out and runs without the lock, so it may call
  // at_frame() itself without deadlock.
  void on_frame(const velk_sim::ReceivedFrame& frame) {
    std::function<void()> due;
    {
      const std::lock_guard lock(mutex);
      if (occurrence == 0 || frame.command() != command || ++seen != occurrence) return;
      due = action;
    }
    due();
  }
};

Result<SimulatedPort, std::string> SimulatedPort::start(velk_sim::Options options) {
  auto trigger = std::make_unique<Trigger>();
  // The callback refers to the heap object, not to the unique_ptr, so moving the SimulatedPort
  // leaves the reference valid.
  options.on_frame = [&own = *trigger,
                      theirs = std::move(options.on_frame)](const velk_sim::ReceivedFrame& frame) {
    if (theirs) theirs(frame);
    own.on_frame(frame);
  };
  auto device = velk_sim::SimDevice::start(std::move(options));
  if (!device) return unexpected(device.error());
  auto port = TestPort::map((*device)->port());
  if (!port) return unexpected(port.error());
  return SimulatedPort(std::move(trigger), std::move(*device), std::move(*port));
}

SimulatedPort::SimulatedPort(std::unique_ptr<Trigger> trigger,
                             std::unique_ptr<velk_sim::SimDevice> device, TestPort port)
    : trigger_(std::move(trigger)), device_(std::move(device)), port_(std::move(port)) {}

SimulatedPort::SimulatedPort(SimulatedPort&& other) noexcept = default;

// Defaulted here because unique_ptr can delete a Trigger only where the type is complete.
SimulatedPort::~SimulatedPort() = default;

void SimulatedPort::at_frame(velk_sim::Command command, std::size_t occurrence,
                             std::function<void()> action) {
  const std::lock_guard lock(trigger_->mutex);
  trigger_->command = command;
  trigger_->occurrence = occurrence;
  // Frames that arrived before this call do not count towards the occurrence.
  trigger_->seen = 0;
  trigger_->action = std::move(action);
}

void SimulatedPort::signal_at(velk_sim::Command command, std::size_t occurrence, int signal) {
  // Captures the Trigger and a copy of the name rather than `this`, which would dangle once the
  // port object is moved.
  at_frame(command, occurrence, [trigger = trigger_.get(), pty = pty(), signal] {
    for (const pid_t pid : processes_holding(pty)) {
      if (::kill(pid, signal) == 0) ++trigger->signals_sent;
    }
  });
}

int SimulatedPort::signals_sent() const {
  return trigger_->signals_sent.load();
}

ChildResult SimulatedPort::update(const std::filesystem::path& firmware, ChildOptions child) const {
  child.args = {name(), file_argument(firmware)};
  return run_velk_update(std::move(child));
}

std::vector<velk_sim::Command> SimulatedPort::commands() const {
  std::vector<velk_sim::Command> commands;
  for (const auto& frame : device_->frames()) commands.push_back(frame.command());
  return commands;
}

std::vector<pid_t> processes_holding(const std::string& port) {
  std::vector<pid_t> pids;
  for (const auto& [pid, fd] : descriptors_of_others(port)) {
    // A process with two descriptors on the port is listed once, so it gets one signal.
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  }
  return pids;
}

}  // namespace velk_update::testing
