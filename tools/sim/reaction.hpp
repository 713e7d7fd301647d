#pragma once

// How a simulated device misbehaves on one request; shared by the device on a
// pseudo-terminal and the scripted one the in-process tests talk to.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velk_sim {

// How the device misbehaves on one request. Unset fields keep the device's own
// answer. A non-zero status (own or scripted) means the request had no effect.
struct Reaction {
  std::optional<std::uint16_t> status;
  std::optional<std::vector<std::uint8_t>> payload;  // replaces the answer's payload
  std::optional<std::uint32_t> announced_length;     // header length field, if not payload size
  std::uint8_t marker = 0x01;
  std::optional<std::uint8_t> kind;          // answer kind byte; default: the request's
  std::chrono::microseconds delay{0};        // extra wait before answering
  std::size_t split_at = 0;                  // 1..7: header goes out in two pieces...
  std::chrono::microseconds split_pause{0};  // ...this far apart
  bool silent = false;                       // no answer to this request
  bool mute = false;                         // no answer to this or any later request
  bool hang_up = false;                      // unplug instead of answering
};

}  // namespace velk_sim
