// The JSON writer both programs write with: members in the order written,
// nested objects and arrays with the separators of either spacing, numbers,
// nulls and durations as velk-station and velk-ports have always written
// them, strings escaped on the way (json_string_test has every escape).
#include "bin/front-end/text/json_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace front_end {
namespace {

using namespace std::chrono_literals;

// One document of every kind of value, nested twice, empty containers among
// them; its members deliberately out of alphabetical order.
std::string sample(JsonSpacing spacing) {
  const std::vector<std::string> names = {"b", "a\xe2\x80\xae"};
  JsonWriter json(spacing);
  json.begin_object();
  json.key("z").string("x\"\n\x80");
  json.key("a").string_or_null(std::nullopt);
  json.key("n").number(std::uint64_t{18446744073709551615u});
  json.key("m").number_or_null(std::optional<long>(-4242));
  json.key("k").number_or_null(std::optional<unsigned>());
  json.key("t").boolean(true).key("f").boolean(false).key("u").null();
  json.key("names").strings(names);
  json.key("none").strings({});
  json.key("list").begin_array();
  json.begin_object().key("s").seconds(4748ms).end();
  json.begin_object().end();
  json.begin_array().number(1).number(2).end();
  json.end();
  json.end();
  return std::move(json).text();
}

TEST(JsonWriter, OrderNestingAndSpacing) {
  EXPECT_EQ(sample(JsonSpacing::Compact),
            "{\"z\":\"x\\\"\\n\xef\xbf\xbd\",\"a\":null,\"n\":18446744073709551615,\"m\":-4242,"
            "\"k\":null,\"t\":true,\"f\":false,\"u\":null,\"names\":[\"b\",\"a\\u202e\"],"
            "\"none\":[],\"list\":[{\"s\":4.748},{},[1,2]]}");
  EXPECT_EQ(sample(JsonSpacing::Spaced),
            "{\"z\": \"x\\\"\\n\xef\xbf\xbd\", \"a\": null, \"n\": 18446744073709551615, "
            "\"m\": -4242, \"k\": null, \"t\": true, \"f\": false, \"u\": null, "
            "\"names\": [\"b\", \"a\\u202e\"], \"none\": [], \"list\": [{\"s\": 4.748}, {}, "
            "[1, 2]]}");
  // A key is escaped as any string.
  EXPECT_EQ(JsonWriter(JsonSpacing::Compact).begin_object().key("\x1b").null().end().text(),
            "{\"\\u001b\":null}");
}

// The milliseconds as three decimals, the zeros kept: a reader compares
// "0.012" and "3.000" as written before.
TEST(JsonWriter, SecondsKeepThreeDecimals) {
  const struct {
    std::chrono::milliseconds took;
    std::string json;
  } cases[] = {{0ms, "0.000"},    {12ms, "0.012"},       {120ms, "0.120"},  {3000ms, "3.000"},
               {4748ms, "4.748"}, {612345ms, "612.345"}, {-12ms, "-0.012"}, {-1500ms, "-1.500"}};
  for (const auto& c : cases) {
    EXPECT_EQ(JsonWriter(JsonSpacing::Compact).seconds(c.took).text(), c.json) << c.took.count();
  }
}

}  // namespace
}  // namespace front_end
