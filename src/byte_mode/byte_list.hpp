#pragma once

// Byte lists as the logs and request forms write them: between square
// brackets, separated by a comma and a blank, either in decimal ([1, 6, 0, 0])
// or in lower-case hexadecimal without prefix or leading zeros ([1, 6, e8, 0]).
// Formatting goes straight into the output, so a record that is filtered out
// costs nothing and one that is written allocates no temporary text.

#include <cstdint>
#include <span>

#include <fmt/core.h>

namespace velk_update {

namespace detail {
template <unsigned Base, class Out>
Out write_byte_list(Out out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  *out++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      *out++ = ',';
      *out++ = ' ';
    }
    unsigned value = bytes[i];
    char digits[3];
    int count = 0;
    do {
      digits[count++] = kDigits[value % Base];
      value /= Base;
    } while (value != 0);
    while (count > 0) *out++ = digits[--count];
  }
  *out++ = ']';
  return out;
}
}  // namespace detail

template <class Out>
Out write_decimal_bytes(Out out, std::span<const std::uint8_t> bytes) {
  return detail::write_byte_list<10>(out, bytes);
}

template <class Out>
Out write_hex_bytes(Out out, std::span<const std::uint8_t> bytes) {
  return detail::write_byte_list<16>(out, bytes);
}

// Wrappers for log records: fmt::format("{}", hex_bytes(header)).
struct DecimalBytes {
  std::span<const std::uint8_t> bytes;
};
struct HexBytes {
  std::span<const std::uint8_t> bytes;
};

inline DecimalBytes decimal_bytes(std::span<const std::uint8_t> bytes) {
  return {bytes};
}
inline HexBytes hex_bytes(std::span<const std::uint8_t> bytes) {
  return {bytes};
}

}  // namespace velk_update

template <>
struct fmt::formatter<velk_update::DecimalBytes> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const velk_update::DecimalBytes& list, fmt::format_context& ctx) const {
    return velk_update::write_decimal_bytes(ctx.out(), list.bytes);
  }
};

template <>
struct fmt::formatter<velk_update::HexBytes> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const velk_update::HexBytes& list, fmt::format_context& ctx) const {
    return velk_update::write_hex_bytes(ctx.out(), list.bytes);
  }
};
