#pragma once

// What one exchange with the device sends. The data of WriteSwap and the
// buffer of ReadFlash are views of the caller's bytes, never copies.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include <fmt/core.h>

namespace velk_update {

enum class MessageKind : std::uint8_t { DIO, CAN, Reset, Version, Ignition, Disable, LPMCU };

struct RequestReset {};
struct ReadFlash {
  std::uint32_t address = 0;
  std::span<std::uint8_t> buffer;  // filled by the exchange; at most 255 bytes
};
struct WriteSwap {
  std::uint32_t offset = 0;
  std::span<const std::uint8_t> data;
};
struct EraseSwap {};

using LpmcuCommand = std::variant<RequestReset, ReadFlash, WriteSwap, EraseSwap>;

struct Request {
  MessageKind kind = MessageKind::Disable;
  LpmcuCommand command;  // meaningful only when kind is LPMCU

  static Request of(MessageKind kind) { return {kind, {}}; }
  static Request lpmcu(LpmcuCommand command) { return {MessageKind::LPMCU, command}; }
};

// Textual form, e.g. LPMCU(WriteSwap(32, [170, 187])) or Disable.
void append_form(std::string& out, const Request& request);
std::string to_string(const Request& request);
fmt::format_context::iterator write_form(fmt::format_context::iterator out, const Request& request);

}  // namespace velk_update

// fmt::format("Sending command {}", request) writes the textual form in place.
template <>
struct fmt::formatter<velk_update::Request> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const velk_update::Request& request, fmt::format_context& ctx) const {
    return velk_update::write_form(ctx.out(), request);
  }
};
