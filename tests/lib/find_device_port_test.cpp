/*
 * Checks how a listing of serial ports becomes either the name of the one port to use or an error.
 * Hand-built listings go straight into select_device_port, so these cases need no hardware. The
 * Linux test goes through find_device_port and the machine's real listing instead.
 */
#include "lib/find_device_port.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/device.hpp"
#include "serial/list_ports.hpp"

namespace velk_update {
namespace {

// Leaves the optional identity fields empty, so only the two ids can tell one USB port from
// another.
PortInfo usb_port(std::string name, std::uint16_t vid, std::uint16_t pid) {
  return PortInfo{std::move(name),
                  UsbIdentity{vid, pid, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
}

const ByteModeError no_micro = ByteModeError::application(ApplicationErrorKind::NoMicroPresent);

TEST(SelectDevicePort, FirstMatchInListOrderWins) {
  // Selection keeps the listing's order: no sorting, no preference by serial.
  std::vector<PortInfo> listing{
      PortInfo{"COM1", std::nullopt},
      usb_port("COM9", 0x353F, 0x0001),
      usb_port("COM7", 0x1234, 0xA101),
      usb_port("COM5", kDeviceUsbVid, kDeviceUsbPid),
      usb_port("COM3", kDeviceUsbVid, kDeviceUsbPid),
  };
  // COM9 shares only the vendor id and COM7 only the product id, so both are passed over. COM5
  // beats COM3 by coming first.
  const auto chosen = select_device_port(listing);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen.value(), "COM5");
}

TEST(SelectDevicePort, NoMatchIsNoMicroPresent) {
  // An empty listing, a product id one off, and the two ids swapped.
  for (const std::vector<PortInfo>& listing : {
           std::vector<PortInfo>{},
           std::vector<PortInfo>{PortInfo{"COM1", std::nullopt}, usb_port("COM2", 0x353F, 0xA100),
                                 usb_port("COM3", 0xA101, 0x353F)},
       }) {
    const auto chosen = select_device_port(listing);
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error(), no_micro);
  }
}

TEST(SelectDevicePort, ListingFailureIsWrappedUnchanged) {
  const SerialError failure{SerialErrorKind::unknown(), "Unable to retrieve Ports GUIDs"};
  const auto chosen = select_device_port(unexpected(failure));
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), ByteModeError::serial(failure));
  EXPECT_EQ(chosen.error().to_string(),
            "TransportError(SerialPortError(Error { kind: Unknown, description: \"Unable to "
            "retrieve Ports GUIDs\" }))");
}

#ifdef __linux__
// This machine has no USB serial device, so the real listing finds nothing.
TEST(FindDevicePort, RealSysfsHasNoDevice) {
  // find_device_port makes its own listing later; this one only decides whether the test can run.
  const auto listing = list_ports();
  ASSERT_TRUE(listing.has_value()) << listing.error().to_string();
  for (const PortInfo& port : listing.value()) {
    if (port.usb && port.usb->vid == kDeviceUsbVid && port.usb->pid == kDeviceUsbPid) {
      GTEST_SKIP() << "a 353F:A101 device is attached at " << port.port_name;
    }
  }
  const auto chosen = find_device_port();
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), no_micro);
}
#endif

}  // namespace
}  // namespace velk_update
