#pragma once

// A request frame as the simulated device received it, and what it asks for.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk_sim {

enum class Command : std::uint8_t {
  Version,
  Disable,
  RequestReset,
  ReadFlash,
  WriteSwap,
  EraseSwap,
  Other,  // unknown kind or sub-code, or a frame without a valid marker
};

struct ReceivedFrame {
  std::uint8_t marker = 0;
  std::uint8_t kind = 0;
  std::uint16_t status = 0;
  std::uint32_t payload_length = 0;
  std::vector<std::uint8_t> payload;  // empty when the header was refused

  Command command() const;
  // WriteSwap's offset or ReadFlash's address; 0 when the frame has none.
  std::uint32_t address() const;
  // WriteSwap's data bytes.
  std::span<const std::uint8_t> data() const;
  // ReadFlash's requested length.
  std::uint8_t read_length() const;
  // The header and payload as they were on the wire.
  std::vector<std::uint8_t> bytes() const;
  // One line for logs: kind and sub-code in decimal, e.g. "6 3" for EraseSwap;
  // WriteSwap and ReadFlash add offset and length ("6 2 32 2").
  std::string describe() const;
};

// Parses "erase", "write", "reset", "read", "version", "disable" (velk-sim options).
bool parse_command(std::string_view name, Command& command);

}  // namespace velk_sim
