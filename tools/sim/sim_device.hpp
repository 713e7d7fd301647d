#pragma once

// A simulated Velk device on the master side of a pseudo-terminal, running on
// its own thread: the device model (sim/device_model.hpp) behind a real port.
// It records everything it receives, can be scripted to misbehave, and can
// pace its wire like a 115200-baud line.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "sim/device_model.hpp"
#include "sim/pty.hpp"
#include "sim/reaction.hpp"
#include "sim/received_frame.hpp"

namespace velk_sim {

// One byte of 115200 8N1 (start, 8 data, stop bits): 1/11520 s.
inline constexpr std::chrono::nanoseconds kByteTime{86'806};

struct Options {
  std::string banner;         // printed once when the device starts
  std::string console_reply;  // printed after the byte-mode command
  // The console prints a line every 5 ms forever and never enters byte mode.
  bool endless_console = false;
  // The console ignores the byte-mode command: it stays silent and in console
  // mode, so no frame is ever answered.
  bool ignores_byte_mode = false;
  // Unplug this long after the byte-mode command, while the console is drained.
  std::optional<std::chrono::microseconds> hang_up_in_console;
  bool wire_speed = false;               // pace both directions at kByteTime per byte
  std::chrono::microseconds latency{0};  // from a request's last byte to its answer
  // The end of every paced wait is spun, so answers leave on time; off, the
  // device sleeps through it and answers some tens of microseconds late, but
  // uses almost no CPU, so that many devices can share a machine's cores.
  bool spin_waits = true;
  std::size_t region_capacity = 16u << 20;
  std::string version = "velk-sim 1.0";  // payload of the Version answer
  // Keep every frame and raw byte received for frames() and received(). Off
  // for long runs: two million writes would keep a few hundred megabytes.
  bool keep_history = true;
  // Called on the device thread for every request frame, after its effect and
  // before its answer. The device's accessors may be used from here.
  std::function<void(const ReceivedFrame&)> on_frame;
};

class SimDevice {
 public:
  static velk_update::Result<std::unique_ptr<SimDevice>, std::string> start(Options options = {});
  ~SimDevice();
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // The port to open, e.g. /dev/pts/3.
  const std::string& port() const { return port_; }

  // Scripting, as on the device model; may be called at any time.
  void on_request(std::size_t n, Reaction reaction);
  void on_command(Command command, Reaction reaction, std::size_t occurrence = 0);

  // Unplugs the device now (closes the master); returns once it is done.
  void hang_up();
  // Stops the device thread; the destructor does it too.
  void stop();

  std::vector<ReceivedFrame> frames() const;
  std::vector<std::uint8_t> received() const;  // every raw byte, console included
  std::vector<std::uint8_t> region() const;
  bool in_byte_mode() const;
  bool reset_scheduled() const;
  bool hung_up() const;
  std::size_t request_count() const;
  // Waits until at least n request frames have arrived; false on time-out.
  bool wait_for_frames(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  SimDevice(Options options, Pty pty, int wake_read, int wake_write);
  void run();
  bool feed(std::span<const std::uint8_t> bytes, std::int64_t first_arrival);
  bool handle_frame(ReceivedFrame frame, std::int64_t done_at);
  // On a paced line the bytes start at `start` by the line's clock (default:
  // now), or when the line is free.
  bool send(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> start = {});
  bool write_out(std::span<const std::uint8_t> bytes);
  bool sleep_until(std::int64_t deadline_ns);
  bool stopping() const;
  void do_hang_up();

  Options options_;
  Pty pty_;
  std::string port_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Changed only on the device thread, always under the lock.
  DeviceModel model_;
  std::vector<std::uint8_t> received_;
  bool hung_up_ = false;
  bool hang_up_requested_ = false;
  bool stop_requested_ = false;

  // Device thread only.
  std::int64_t rx_clock_ = 0;
  std::int64_t tx_clock_ = 0;
  std::optional<std::int64_t> console_hang_up_at_;
  std::int64_t next_console_line_ = 0;
  std::uint64_t console_lines_ = 0;
};

}  // namespace velk_sim
