// What can be checked of the Windows serial link and port listing without a
// device: opening fails the right way and the listing runs. Talking to a
// device is covered by the end-to-end run against the simulator on a
// pseudo-terminal mapped to a COM port. (Wine's "Ports" class lists nothing,
// so the listing's contents are not checked.)

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "lib/device.hpp"
#include "serial/list_ports.hpp"
#include "serial/serial_link.hpp"

namespace velk_update {
namespace {

TEST(WindowsSerialLinkTest, MissingPortIsNoDeviceWithTheSystemText) {
  for (const char* name : {"COM250", "NoSuchPort"}) {
    auto link = SerialLink::open(name, kDeviceBaudRate);
    ASSERT_FALSE(link.has_value()) << name;
    EXPECT_EQ(link.error().kind, SerialErrorKind::no_device()) << name;
    const std::string& text = link.error().description;
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_NE(text.back(), '\n') << name;
    EXPECT_EQ(text.find("OS Error"), std::string::npos) << text;
  }
}

// Against the simulator on a pseudo-terminal that Wine maps to a COM port:
// the Windows stage sets VELK_SIM_COM_PORT and starts velk-sim with a banner
// of 40 bytes, which waits in the driver before the port is opened.
TEST(WindowsSerialLinkOnSimulatorTest, ReadsWhatIsThereThenTimesOut) {
  const char* port = std::getenv("VELK_SIM_COM_PORT");
  if (port == nullptr) GTEST_SKIP() << "VELK_SIM_COM_PORT is not set";
  auto link = SerialLink::open(port, kDeviceBaudRate);
  ASSERT_TRUE(link.has_value()) << link.error().to_string();
  EXPECT_EQ(link->port_name(), port);
  ASSERT_TRUE(link->set_timeout(std::chrono::milliseconds(100)).has_value());

  std::array<std::uint8_t, 32> buffer{};
  auto first = link->read(buffer);
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  EXPECT_EQ(*first, 32u);
  auto rest = link->read(buffer);
  ASSERT_TRUE(rest.has_value()) << rest.error().to_string();
  EXPECT_EQ(*rest, 8u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 8), "89ABCDEF");
  auto silent = link->read(buffer);
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(), IoError::timed_out());

  // Bytes of every value go out unchanged (the simulator's console ignores
  // them); an empty write touches nothing.
  std::array<std::uint8_t, 256> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_TRUE(link->write_all({}).has_value());
  auto written = link->write_all(all);
  EXPECT_TRUE(written.has_value()) << written.error().to_string();
  auto flushed = link->flush();
  EXPECT_TRUE(flushed.has_value()) << flushed.error().to_string();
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
