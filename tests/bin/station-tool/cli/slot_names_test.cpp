// The slot file's lines, and the order slots are shown in.
#include "bin/station-tool/cli/slot_names.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bin/station-tool/loop/slot_order.hpp"

namespace station_tool {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(SlotNames, NamesSomeSocketsAndLeavesTheRestToTheirLocation) {
  // Blank lines and those starting with # name nothing. A line splits at its first run of blanks,
  // so "A 2 (spare)" keeps its inner spaces while the tab before it and the spaces and carriage
  // return after it are dropped. The last line needs no line end.
  const auto names = SlotNames::parse(
      "# the left hub\n"
      "1-1.1  A1\n"
      "\n"
      "  1-1.2\tA 2 (spare)  \r\n"
      "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3) C3");
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(names->shown("1-1.1", "/dev/ttyACM4"), "A1");
  EXPECT_EQ(names->shown("1-1.2", "/dev/ttyACM0"), "A 2 (spare)");
  EXPECT_EQ(names->shown("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)", "COM3"), "C3");
  // A socket the text doesn't name is shown by its location, and a device without a location by
  // its port.
  EXPECT_EQ(names->shown("1-1.3", "/dev/ttyACM1"), "1-1.3");
  EXPECT_EQ(names->shown(std::nullopt, "/dev/ttyACM1"), "/dev/ttyACM1");
}

TEST(SlotNames, AMalformedLineIsRefusedByItsNumber) {
  struct Case {
    std::string text;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"1-1.1 A1\n1-1.2\n", "line 2: a socket's location and its name are wanted"},
      {"# A\n\n1-1.1 A1\n1-1.1 B1\n", "line 4: the socket 1-1.1 is named a second time"},
      {"1-1.1 A\x1b[2J\n", "line 1: control or invisible characters"},
      {"1-1.1 \xff\n", "line 1: control or invisible characters, or no UTF-8"},
  };
  for (const Case& c : cases) {
    const auto names = SlotNames::parse(c.text);
    ASSERT_FALSE(names) << c.text;
    EXPECT_THAT(names.error(), HasSubstr(c.says));
  }
}

TEST(SlotOrder, NumbersByTheirValue) {
  std::vector<std::string> slots = {"1-1.10", "2-1", "1-1.9", "B10", "1-1.2", "B9", "1-10", "A1"};
  std::sort(slots.begin(), slots.end(),
            [](const std::string& a, const std::string& b) { return slot_before(a, b); });
  // Numbers compare by value, so 9 comes before 10, and from the left: 1-1.10 precedes 1-10
  // because 1 is less than 10.
  EXPECT_THAT(slots, ElementsAre("1-1.2", "1-1.9", "1-1.10", "1-10", "2-1", "A1", "B9", "B10"));
  EXPECT_FALSE(slot_before("1-1.3", "1-1.3"));
  // Spellings of equal value still have one fixed order: exactly one of the two calls is true.
  EXPECT_NE(slot_before("1-01", "1-1"), slot_before("1-1", "1-01"));
}

}  // namespace
}  // namespace station_tool
