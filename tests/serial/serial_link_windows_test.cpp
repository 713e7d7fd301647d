// What can be checked of the Windows serial link without a port: opening
// fails the right way. Talking to a device is covered by the end-to-end run
// against the simulator on a pseudo-terminal mapped to a COM port.

#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velk_update
