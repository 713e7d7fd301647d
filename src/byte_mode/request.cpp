/*
 * Writes a request as text for logs, such as Version or LPMCU(WriteSwap(256, [1, 2])). One
 * template does the work through an output iterator, so the same code appends to a std::string and
 * writes into a fmt context. Each helper returns the advanced iterator, and the caller must carry
 * on with that one.
 */
#include "byte_mode/request.hpp"

#include <iterator>
#include <string_view>

#include "byte_mode/byte_list.hpp"

namespace velk_update {
namespace {

std::string_view name_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::DIO: return "DIO";
    case MessageKind::CAN: return "CAN";
    case MessageKind::Reset: return "Reset";
    case MessageKind::Version: return "Version";
    case MessageKind::Ignition: return "Ignition";
    case MessageKind::Disable: return "Disable";
    case MessageKind::LPMCU: return "LPMCU";
  }
  return "LPMCU";
}

template <class Out>
Out write_text(Out out, std::string_view text) {
  for (char c : text) *out++ = c;
  return out;
}

template <class Out>
Out write_number(Out out, std::uint32_t value) {
  // Ten digits hold the largest 32-bit value, 4294967295.
  char digits[10];
  int count = 0;
  // Digits arrive last first and are reversed on writing. The body runs at least once, so 0 prints
  // as 0 rather than as nothing.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// ReadFlash and WriteSwap: Name(value, [bytes]).
template <class Out>
Out write_with_bytes(Out out, std::string_view name, std::uint32_t value,
                     std::span<const std::uint8_t> bytes) {
  out = write_text(out, name);
  *out++ = '(';
  out = write_number(out, value);
  out = write_text(out, ", ");
  out = write_decimal_bytes(out, bytes);
  *out++ = ')';
  return out;
}

template <class Out>
Out write_request(Out out, const Request& request) {
  out = write_text(out, name_of(request.kind));
  // For other kinds the command is ignored, as it is when encoding.
  if (request.kind != MessageKind::LPMCU) return out;
  *out++ = '(';
  if (std::holds_alternative<RequestReset>(request.command)) {
    out = write_text(out, "RequestReset");
  } else if (const auto* read = std::get_if<ReadFlash>(&request.command)) {
    // Prints what the buffer holds at this moment; in a record written before the exchange, that
    // is its content before the answer.
    out = write_with_bytes(out, "ReadFlash", read->address, read->buffer);
  } else if (const auto* write = std::get_if<WriteSwap>(&request.command)) {
    out = write_with_bytes(out, "WriteSwap", write->offset, write->data);
  } else {
    // What remains after the three tests above; a further command type needs its own branch, or it
    // would print as EraseSwap.
    out = write_text(out, "EraseSwap");
  }
  *out++ = ')';
  return out;
}

}  // namespace

void append_form(std::string& out, const Request& request) {
  write_request(std::back_inserter(out), request);
}

std::string to_string(const Request& request) {
  std::string out;
  append_form(out, request);
  return out;
}

fmt::format_context::iterator write_form(fmt::format_context::iterator out,
                                         const Request& request) {
  // Returns the end position, which a fmt formatter has to hand back.
  return write_request(out, request);
}

}  // namespace velk_update
