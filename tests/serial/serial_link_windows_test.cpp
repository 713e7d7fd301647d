// What can be checked of the Windows serial link and port listing without a
// device: opening fails the right way and the listing runs. Talking to a
// device is covered by the end-to-end run against the simulator on a
// pseudo-terminal mapped to a COM port. (Wine's "Ports" class lists nothing,
// so the listing's contents are not checked.)

#include <string>

#include <gtest/gtest.h>

#include "serial/port_info.hpp"
#include "serial/serial_link.hpp"

namespace velk_update {
namespace {

TEST(WindowsSerialLinkTest, MissingPortIsNoDeviceWithTheSystemText) {
  for (const char* name : {"COM250", "NoSuchPort"}) {
    auto link = SerialLink::open(name, DEVICE_BAUD_RATE);
    ASSERT_FALSE(link.has_value()) << name;
    EXPECT_EQ(link.error().kind, SerialErrorKind::no_device()) << name;
    const std::string& text = link.error().description;
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_NE(text.back(), '\n') << name;
    EXPECT_EQ(text.find("OS Error"), std::string::npos) << text;
  }
}

TEST(WindowsListPortsTest, ListingSucceedsWithoutParallelPorts) {
  auto ports = list_ports();
  ASSERT_TRUE(ports.has_value()) << ports.error().to_string();
  for (const PortInfo& port : *ports) {
    EXPECT_FALSE(port.port_name.starts_with("LPT")) << port.port_name;
  }
}

}  // namespace
}  // namespace velk_update
