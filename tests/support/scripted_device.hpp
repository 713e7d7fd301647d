#pragma once

// A device behind an in-memory link, for testing the protocol in-process: the
// device model (sim/device_model.hpp), as the simulator drives it, on a
// timeline of its own: what it sends arrives at a moment, and
// a read on the link returns exactly as a serial read with the link's time-out
// would. With time-outs of a few milliseconds every fault costs a few
// milliseconds, and the outcome depends on the script alone, never on how
// late the test thread runs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/io_error.hpp"
#include "base/result.hpp"
#include "byte_mode/timeouts.hpp"
#include "serial/link.hpp"
#include "serial/serial_error.hpp"
#include "sim/device_model.hpp"
#include "sim/reaction.hpp"
#include "sim/received_frame.hpp"

namespace velk_update::testing {

using Bytes = std::vector<std::uint8_t>;

// The device's read time-outs scaled down to milliseconds. The drain's bound
// is measured by the host's own clock, so it stays far beyond any stall of a
// loaded test machine; tests of the bound set a short one (kShortDrainBound).
inline constexpr Timeouts kShortTimeouts{std::chrono::milliseconds(4), std::chrono::seconds(10),
                                         std::chrono::milliseconds(10)};
inline constexpr std::chrono::milliseconds kShortDrainBound{40};

// What reads and writes fail with once the device has hung up.
IoError device_gone();

// How the console answers the byte-mode command.
struct Console {
  Bytes reply;                              // printed after the command...
  std::chrono::nanoseconds reply_after{0};  // ...this long after it
  bool endless = false;                     // prints a line every 500 us forever instead
  bool ignores_command = false;             // stays silent and in console mode
  std::optional<std::chrono::nanoseconds> hang_up_after;  // unplugs this long after it
};

class ScriptedDevice {
 public:
  // On the device's own clock, which only the link's waits move on: the
  // time the test thread takes between them counts as none.
  using Time = std::chrono::nanoseconds;
  enum class Operation { Read, Write, Flush };

  explicit ScriptedDevice(Console console = {});

  // A link to this device, as if its port had just been opened.
  static std::unique_ptr<Link> link(const std::shared_ptr<ScriptedDevice>& device);

  // Scripting, as on the device model.
  void on_request(std::size_t n, velk_sim::Reaction reaction);
  void on_command(velk_sim::Command command, velk_sim::Reaction reaction,
                  std::size_t occurrence = 0);
  // The n-th call (from 1) of set_timeout, or of the operation, fails.
  void fail_set_timeout(std::size_t n, SerialError error);
  void fail(Operation operation, std::size_t n, IoError error);

  // What the host did.
  const Bytes& written() const { return written_; }
  const std::vector<velk_sim::ReceivedFrame>& frames() const { return model_.frames(); }
  std::vector<velk_sim::Command> commands() const;
  // Every time-out the link accepted, in order.
  const std::vector<std::chrono::nanoseconds>& timeouts() const { return timeouts_; }
  // The time-out of every read that ran out its window, in order.
  const std::vector<std::chrono::nanoseconds>& expired() const { return expired_; }
  bool released() const { return released_; }

  // What the device made of it.
  const Bytes& region() const { return model_.region(); }
  bool in_byte_mode() const { return model_.in_byte_mode(); }
  bool reset_scheduled() const { return model_.reset_scheduled(); }

 private:
  friend class ScriptedLink;
  struct Arrival {
    Time at;
    Bytes bytes;  // empty: the device hangs up here
  };
  struct Failure {
    Operation operation;
    std::size_t call;
    IoError error;
  };

  Result<void, SerialError> set_timeout(std::chrono::nanoseconds timeout);
  Result<std::size_t, IoError> read(std::span<std::uint8_t> buffer);
  Result<void, IoError> write_all(std::span<const std::uint8_t> bytes);
  Result<void, IoError> flush();
  std::optional<IoError> injected(Operation operation);
  bool gone(Time now) const;
  // Moves the clock on, and sleeps as long, so a bound the host measures
  // itself (the drain's) runs out as it would on a real line.
  void wait_until(Time t);

  void receive(std::span<const std::uint8_t> bytes, Time at);
  void handle(const velk_sim::ReceivedFrame& frame, Time at);
  void arrive(Time at, Bytes bytes);
  void hang_up(Time at);
  void print_console_until(Time limit, std::size_t wanted);

  Console console_;
  velk_sim::DeviceModel model_;
  std::vector<std::pair<std::size_t, SerialError>> timeout_failures_;
  std::vector<Failure> failures_;
  std::size_t calls_[3] = {0, 0, 0};
  std::size_t set_timeout_calls_ = 0;

  Time now_{0};
  std::chrono::nanoseconds timeout_{0};
  std::deque<Arrival> input_;
  std::optional<Time> hung_up_at_;
  std::optional<Time> next_console_line_;
  Time busy_until_{};

  Bytes written_;
  std::vector<std::chrono::nanoseconds> timeouts_;
  std::vector<std::chrono::nanoseconds> expired_;
  bool released_ = false;
};

}  // namespace velk_update::testing
