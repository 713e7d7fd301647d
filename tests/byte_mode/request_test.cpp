/*
 * Checks the text form of a Request, the one shown when a command is logged or printed.
 * to_string(), the fmt formatter and append_form must agree on it. LPMCU commands are wrapped in
 * their kind's name, with offsets and bytes in decimal.
 */
#include "byte_mode/request.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velk_update {
namespace {

TEST(RequestFormTest, EveryShape) {
  const std::array<std::uint8_t, 2> two = {0xAA, 0xBB};
  std::array<std::uint8_t, 4> zeroed{};
  std::array<std::uint8_t, 3> filled = {0, 128, 255};
  // The bytes 0xAA and 0xBB print as 170 and 187. The offset 4294967264 is 0xFFFFFFE0, so a signed
  // conversion would show up as a negative number.
  const std::vector<std::pair<Request, std::string>> cases = {
      {Request::of(MessageKind::Disable), "Disable"},
      {Request::of(MessageKind::Version), "Version"},
      {Request::of(MessageKind::DIO), "DIO"},
      {Request::of(MessageKind::CAN), "CAN"},
      {Request::of(MessageKind::Reset), "Reset"},
      {Request::of(MessageKind::Ignition), "Ignition"},
      {Request::lpmcu(EraseSwap{}), "LPMCU(EraseSwap)"},
      {Request::lpmcu(RequestReset{}), "LPMCU(RequestReset)"},
      {Request::lpmcu(WriteSwap{32, two}), "LPMCU(WriteSwap(32, [170, 187]))"},
      {Request::lpmcu(WriteSwap{4294967264, {}}), "LPMCU(WriteSwap(4294967264, []))"},
      {Request::lpmcu(ReadFlash{4096, zeroed}), "LPMCU(ReadFlash(4096, [0, 0, 0, 0]))"},
      {Request::lpmcu(ReadFlash{0, filled}), "LPMCU(ReadFlash(0, [0, 128, 255]))"},
  };
  for (const auto& [request, form] : cases) {
    EXPECT_EQ(to_string(request), form);
    EXPECT_EQ(fmt::format("Sending command {}", request), "Sending command " + form);
  }
}

TEST(RequestFormTest, AppendsAfterExistingText) {
  std::string out = "Sending command ";
  append_form(out, Request::lpmcu(EraseSwap{}));
  EXPECT_EQ(out, "Sending command LPMCU(EraseSwap)");
}

TEST(RequestFormTest, ReadFlashShowsTheBufferAsItIsNow) {
  std::array<std::uint8_t, 2> buffer{};
  const Request request = Request::lpmcu(ReadFlash{1, buffer});
  // Changed after the request was made: the request refers to the caller's buffer instead of
  // copying it, so the buffer must outlive the request.
  buffer = {7, 9};
  EXPECT_EQ(to_string(request), "LPMCU(ReadFlash(1, [7, 9]))");
}

}  // namespace
}  // namespace velk_update
