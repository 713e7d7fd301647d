/*
 * Checks how a Result passes its value or error along a chain: and_then runs the next step on a
 * value, transform_error rewrites an error, and or_else answers one with a new Result. parse_digit
 * supplies both outcomes, and each test also covers Result<void, std::string>, where success
 * carries no value.
 */
#include "base/result.hpp"

#include <string>

#include <gtest/gtest.h>

namespace velk_update {
namespace {

Result<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

TEST(Result, AndThenStopsAtTheFirstErrorAndSkipsTheRest) {
  int calls = 0;
  auto twice = [&](int v) -> Result<int, std::string> {
    ++calls;
    return v * 2;
  };
  EXPECT_EQ(*parse_digit('4').and_then(twice).and_then(twice), 16);
  EXPECT_EQ(calls, 2);
  // The error goes past twice without running it, so calls stays at the 2 left by the chain 4, 8,
  // 16.
  auto failed = parse_digit('x').and_then(twice);
  EXPECT_EQ(failed.error(), "not a digit: x");
  EXPECT_EQ(calls, 2);

  // Default construction is the success state; the callback takes no argument and turns void into
  // int.
  Result<void, std::string> ok;
  EXPECT_EQ(*std::move(ok).and_then([] { return parse_digit('7'); }), 7);
  Result<void, std::string> bad = unexpected(std::string("down"));
  EXPECT_EQ(std::move(bad).and_then([] { return parse_digit('7'); }).error(), "down");
}

TEST(Result, TransformErrorMapsOnlyTheError) {
  auto length = [](const std::string& e) { return e.size(); };
  Result<int, std::size_t> kept = parse_digit('3').transform_error(length);
  EXPECT_EQ(*kept, 3);
  EXPECT_EQ(parse_digit('?').transform_error(length).error(), std::string("not a digit: ?").size());

  Result<void, std::string> bad = unexpected(std::string("gone"));
  EXPECT_EQ(std::move(bad).transform_error(length).error(), 4u);
  using Fine = Result<void, std::string>;
  EXPECT_TRUE(Fine().transform_error(length).has_value());
}

TEST(Result, OrElseRecoversFromAnError) {
  // The error type changes from std::string to int, so a value such as 5 must be carried into a
  // different Result type.
  auto zero = [](const std::string&) -> Result<int, int> { return 0; };
  EXPECT_EQ(*parse_digit('5').or_else(zero), 5);
  EXPECT_EQ(*parse_digit('z').or_else(zero), 0);

  Result<void, std::string> bad = unexpected(std::string("x"));
  EXPECT_TRUE(std::move(bad).or_else([](std::string) { return Result<void, int>(); }).has_value());
}

}  // namespace
}  // namespace velk_update
