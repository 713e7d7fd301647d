/*
 * Interprets a request frame on demand instead of storing its meaning. command() classifies it by
 * marker, kind and first payload byte; address(), data() and read_length() consult it first and
 * give zero or nothing for a frame of another sort or one that is too short, so callers need not
 * check. describe() builds the log line from these, and parse_command() maps option words to the
 * same commands.
 */
#include "sim/received_frame.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velk_sim {
namespace {

// Reads four bytes without checking, so the span must hold at least that many.
std::uint32_t le32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

Command ReceivedFrame::command() const {
  if (marker != 0x01) return Command::Other;
  switch (kind) {
    case 3: return Command::Version;
    case 5: return Command::Disable;
    case 6: break;
    default: return Command::Other;
  }
  if (payload.empty()) return Command::Other;
  switch (payload[0]) {
    case 0x00: return Command::RequestReset;
    case 0x01: return Command::ReadFlash;
    case 0x02: return Command::WriteSwap;
    case 0x03: return Command::EraseSwap;
    default: return Command::Other;
  }
}

std::uint32_t ReceivedFrame::address() const {
  const Command c = command();
  if ((c != Command::WriteSwap && c != Command::ReadFlash) || payload.size() < 5) return 0;
  // The sub-code is byte 0 and the offset fills bytes 1 to 4: 02 20 00 00 00 gives 32.
  return le32(std::span(payload).subspan(1, 4));
}

// The span points into this frame's payload and is valid only while that stays unchanged.
std::span<const std::uint8_t> ReceivedFrame::data() const {
  if (command() != Command::WriteSwap || payload.size() < 5) return {};
  return std::span(payload).subspan(5);
}

std::uint8_t ReceivedFrame::read_length() const {
  if (command() != Command::ReadFlash || payload.size() < 6) return 0;
  return payload[5];
}

std::vector<std::uint8_t> ReceivedFrame::bytes() const {
  std::vector<std::uint8_t> out(8 + payload.size());
  out[0] = marker;
  out[1] = kind;
  out[2] = static_cast<std::uint8_t>(status);
  out[3] = static_cast<std::uint8_t>(status >> 8);
  // Writes the length as it was received, which for a refused header may differ from the size of
  // the payload that follows.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(payload_length >> (8 * i));
  std::copy(payload.begin(), payload.end(), out.begin() + 8);
  return out;
}

std::string ReceivedFrame::describe() const {
  if (marker != 0x01) return fmt::format("bad marker {}", marker);
  if (kind != 6 || payload.empty()) return fmt::format("{}", kind);
  switch (command()) {
    case Command::WriteSwap: return fmt::format("6 2 {} {}", address(), data().size());
    case Command::ReadFlash: return fmt::format("6 1 {} {}", address(), read_length());
    default: return fmt::format("6 {}", payload[0]);
  }
}

// Leaves `command` untouched when the name is unknown; the match is case-sensitive.
bool parse_command(std::string_view name, Command& command) {
  struct Entry {
    std::string_view name;
    Command command;
  };
  static constexpr Entry kNames[] = {
      {"version", Command::Version},    {"disable", Command::Disable},
      {"reset", Command::RequestReset}, {"read", Command::ReadFlash},
      {"write", Command::WriteSwap},    {"erase", Command::EraseSwap},
  };
  for (const auto& entry : kNames) {
    if (entry.name == name) {
      command = entry.command;
      return true;
    }
  }
  return false;
}

}  // namespace velk_sim
