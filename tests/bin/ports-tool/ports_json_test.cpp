// velk-ports --json byte for byte: the spacing docs/json.md shows, one port a
// line, every kind of member (null, array, nested holders and access), the
// grouping of one process's ways of holding a port into one holder, and a
// U+202E in a serial number escaped so a terminal showing the JSON keeps its
// order.
#include "bin/ports-tool/ports_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ports_tool {
namespace {

TEST(PortsJson, ExactText) {
  PortReport velk;
  const std::string rlo = "\xe2\x80\xae";
  velk.port = {"/dev/ttyACM0",
               velk_update::UsbIdentity{0x353f, 0xa101, "00" + rlo + "01", "Velk", std::nullopt}};
  velk.velk_device = true;
  velk.chosen = true;
  velk.names = {"/dev/velk-0"};
  velk.holders =
      PortHolders{{{HoldKind::Flock, 812, "picocom", "", ""},
                   {HoldKind::LockFile, std::nullopt, "", "/run/lock/LCK..ttyACM0", "eve"},
                   {HoldKind::Open, 812, "picocom", "", ""}},
                  true,
                  false};
  velk.access = PortAccess{false, "add the user to dialout"};
  velk.rule_note = {"a", "b"};
  PortReport uart;
  uart.port = {"COM1", std::nullopt};

  EXPECT_EQ(
      ports_json(std::vector<PortReport>{velk, uart}),
      "[\n"
      "  {\"port\": \"/dev/ttyACM0\", \"names\": [\"/dev/velk-0\"], \"vid\": \"353f\", "
      "\"pid\": \"a101\", \"serial_number\": \"00\\u202e01\", \"manufacturer\": \"Velk\", "
      "\"product\": null, \"velk_device\": true, \"chosen\": true, \"no_hardware\": false, "
      "\"holders\": [{\"pid\": 812, \"command\": \"picocom\", \"how\": [\"flock\", \"open\"], "
      "\"lock_file\": null, \"lock_owner\": null}, {\"pid\": null, \"command\": null, "
      "\"how\": [\"lock_file\"], \"lock_file\": \"/run/lock/LCK..ttyACM0\", "
      "\"lock_owner\": \"eve\"}], \"holders_hidden\": true, \"holders_cut_short\": false, "
      "\"access\": {\"read_write\": false, \"advice\": \"add the user to dialout\"}, "
      "\"udev_rule\": [\"a\", \"b\"], \"schema\": 1},\n"
      "  {\"port\": \"COM1\", \"names\": [], \"vid\": null, \"pid\": null, "
      "\"serial_number\": null, \"manufacturer\": null, \"product\": null, "
      "\"velk_device\": false, \"chosen\": false, \"no_hardware\": false, \"holders\": null, "
      "\"holders_hidden\": false, \"holders_cut_short\": false, \"access\": null, "
      "\"udev_rule\": [], \"schema\": 1}\n"
      "]\n");
  EXPECT_EQ(ports_json({}), "[]\n");
}

}  // namespace
}  // namespace ports_tool
