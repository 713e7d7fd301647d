#pragma once

// The read time-outs of the connection's two phases, and how long the console
// may keep talking after the byte-mode command. The defaults are the device's;
// tests shorten them to milliseconds.

#include <chrono>

namespace velk_update {

struct Timeouts {
  // The console's reply to the byte-mode command is drained until one read of
  // up to kDrainChunk bytes has seen nothing for this long.
  std::chrono::nanoseconds drain_read = std::chrono::milliseconds(100);
  // A console that never pauses would keep the drain going forever; a real
  // reply is a line or two, so after this long the device is taken to be
  // misbehaving.
  std::chrono::nanoseconds drain_bound = std::chrono::seconds(3);
  // Every wait for a byte of an answer, from the end of open on.
  std::chrono::nanoseconds answer = std::chrono::seconds(5);
};

}  // namespace velk_update
