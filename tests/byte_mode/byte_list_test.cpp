/*
 * Checks how byte sequences are turned into bracketed text, both as arguments to fmt::format and
 * written through an output iterator. One test runs a table of inputs through each form, the other
 * pins whole log messages built from them.
 */
#include "byte_mode/byte_list.hpp"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velk_update {
namespace {

struct ListCase {
  std::vector<std::uint8_t> bytes;
  std::string decimal;
  std::string hex;
};

TEST(ByteListTest, DecimalAndHexForms) {
  // Hex elements are lower case with no prefix or padding, so 10 gives "a" and 16 gives "10". Both
  // forms print an empty list as "[]".
  const std::vector<ListCase> cases = {
      {{}, "[]", "[]"},
      {{0}, "[0]", "[0]"},
      {{1, 6, 0, 0, 1, 0, 0, 0, 3}, "[1, 6, 0, 0, 1, 0, 0, 0, 3]", "[1, 6, 0, 0, 1, 0, 0, 0, 3]"},
      {{1, 6, 0xE8, 0, 0, 0, 0, 0}, "[1, 6, 232, 0, 0, 0, 0, 0]", "[1, 6, e8, 0, 0, 0, 0, 0]"},
      {{9, 10, 15, 16, 99, 100, 255}, "[9, 10, 15, 16, 99, 100, 255]", "[9, a, f, 10, 63, 64, ff]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt::format("{}", decimal_bytes(c.bytes)), c.decimal);
    EXPECT_EQ(fmt::format("{}", hex_bytes(c.bytes)), c.hex);
    // The existing "x" must survive, which shows the writer appends to its output and does not
    // replace it.
    std::string appended = "x";
    write_decimal_bytes(std::back_inserter(appended), c.bytes);
    EXPECT_EQ(appended, "x" + c.decimal);
  }
}

TEST(ByteListTest, LogRecordTexts) {
  const std::vector<std::uint8_t> frame = {1, 6, 0, 0, 1, 0, 0, 0, 3};
  const std::vector<std::uint8_t> header = {1, 6, 0xE8, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> garbage = {0x0D, 0x0A, 0x3E};
  EXPECT_EQ(fmt::format("Sending command bytes: {}", decimal_bytes(frame)),
            "Sending command bytes: [1, 6, 0, 0, 1, 0, 0, 0, 3]");
  EXPECT_EQ(fmt::format("Received header bytes: {}", hex_bytes(header)),
            "Received header bytes: [1, 6, e8, 0, 0, 0, 0, 0]");
  EXPECT_EQ(
      fmt::format("Discarding {} bytes of garbage: {}", garbage.size(), decimal_bytes(garbage)),
      "Discarding 3 bytes of garbage: [13, 10, 62]");
}

}  // namespace
}  // namespace velk_update
