#pragma once

// What a Velk device makes of the bytes it receives, with no I/O and no clock
// of its own, so that the device on a pseudo-terminal and the in-process
// scripted one follow the same rules. Its console switches to byte mode on
// 03 "byte_mode" 0D; from then on it answers request frames like the device:
// EraseSwap clears the update region, WriteSwap stores data at its offset,
// RequestReset schedules the update, Disable returns to the console. Requests
// it cannot carry out get the device's own error statuses, and it can be
// scripted to misbehave. When each byte arrives and when an answer leaves is
// the driver's business.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/reaction.hpp"
#include "sim/received_frame.hpp"

namespace velk_sim {

inline constexpr std::array<std::uint8_t, 11> kByteModeCommand = {0x03, 'b', 'y', 't', 'e', '_',
                                                                  'm',  'o', 'd', 'e', 0x0D};

class DeviceModel {
 public:
  struct Settings {
    std::size_t region_capacity = 16u << 20;
    std::string version = "velk-sim 1.0";  // payload of the Version answer
    // Keep every request frame for frames(). Off for long runs: two million
    // writes would keep a few hundred megabytes.
    bool keep_history = true;
  };

  // What a received byte completed.
  enum class Input {
    None,
    ByteModeCommand,  // in console mode; the driver decides whether to enter_byte_mode()
    Request,          // a request frame, for take_request()
  };

  // What the device does about one request.
  struct Exchange {
    Reaction reaction;  // the scripted one: the driver times the answer by it
    // The answer as it goes on the wire; none when the device does not answer.
    std::optional<std::vector<std::uint8_t>> answer;
  };

  DeviceModel();
  explicit DeviceModel(Settings settings);

  // Scripting. The first matching rule wins, in the order they were added.
  // Requests are counted from 1 over the device's life.
  void on_request(std::size_t n, Reaction reaction);
  // occurrence 0: every request of the command; k: only its k-th.
  void on_command(Command command, Reaction reaction, std::size_t occurrence = 0);

  // One byte from the host, in the order they came: the console watches for
  // the byte-mode command, byte mode collects request frames.
  Input receive(std::uint8_t byte);
  // The request receive() just completed.
  ReceivedFrame take_request();
  // The console accepts the command; a console that ignores it, or prints
  // forever, never calls this.
  void enter_byte_mode();
  // Carries the request out (or not, as scripted) and frames the answer.
  Exchange handle(const ReceivedFrame& frame);

  const std::vector<std::uint8_t>& region() const { return region_; }
  bool in_byte_mode() const { return byte_mode_; }
  bool reset_scheduled() const { return reset_scheduled_; }
  std::size_t request_count() const { return request_count_; }
  const std::vector<ReceivedFrame>& frames() const { return frames_; }

 private:
  struct Rule {
    std::size_t request = 0;  // non-zero: this request number
    Command command = Command::Other;
    std::size_t occurrence = 0;
    Reaction reaction;
  };
  struct Answer {
    std::uint16_t status = 0;
    std::vector<std::uint8_t> payload;
  };

  const Reaction& reaction_for(Command command, std::size_t number, std::size_t occurrence) const;
  Answer answer(const ReceivedFrame& frame) const;
  void apply(const ReceivedFrame& frame);

  Settings settings_;
  std::vector<Rule> rules_;

  std::size_t command_match_ = 0;
  std::vector<std::uint8_t> pending_;
  ReceivedFrame request_;
  // After a refused header: bytes are skipped up to the next request marker.
  bool hunting_ = false;

  bool byte_mode_ = false;
  bool reset_scheduled_ = false;
  bool muted_ = false;
  std::vector<std::uint8_t> region_;
  std::size_t request_count_ = 0;
  std::array<std::size_t, 7> command_counts_{};
  std::vector<ReceivedFrame> frames_;
};

}  // namespace velk_sim
