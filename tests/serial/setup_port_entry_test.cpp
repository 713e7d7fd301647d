/*
 * Checks how serial port listings from Windows device setup become the port that is opened.
 * Instance id strings are first parsed into USB identities, then whole listings are turned into
 * PortInfo values, and finally those values go through select_device_port. Each stage builds on
 * the one before, so a parsing mistake can also show up as a wrong choice in the last test. All
 * inputs are literals, so no device is needed.
 */
#include "serial/setup_port_entry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib/find_device_port.hpp"

namespace velk_update {
namespace {

// Builds the expected identity. Whatever is left out stays nullopt, so a case also asserts that
// the parser did not invent a serial number or a description.
UsbIdentity usb(std::uint16_t vid, std::uint16_t pid,
                std::optional<std::string> serial = std::nullopt,
                std::optional<std::string> manufacturer = std::nullopt,
                std::optional<std::string> product = std::nullopt) {
  return UsbIdentity{
      vid, pid, std::move(serial), std::move(manufacturer), std::move(product), std::nullopt};
}

// The last part counts as a serial number only in ids without an interface part, and not when it
// has the generated form with '&' in it: 0123456789AB is kept, 5&1C2D3E4F&0&3 is not. Letter case
// does not matter, but both ids need four hex digits, so 35F and 353G give no identity at all.
TEST(UsbInstanceIdTest, IdentityFromEachFormOfInstanceId) {
  struct Case {
    const char* instance_id;
    std::optional<UsbIdentity> identity;
  };
  const Case cases[] = {
      {R"(USB\VID_353F&PID_A101\0123456789AB)", usb(0x353F, 0xA101, "0123456789AB")},
      // One interface of a composite device: the last part is an instance
      // path, not a serial number.
      {R"(USB\VID_353F&PID_A101&MI_00\6&2B4A1B0B&0&0000)", usb(0x353F, 0xA101)},
      // No serial number: Windows makes the last part up from the location.
      {R"(USB\VID_353F&PID_A101\5&1C2D3E4F&0&3)", usb(0x353F, 0xA101)},
      {R"(USB\VID_353F&PID_A101)", usb(0x353F, 0xA101)},
      {R"(usb\vid_0403&pid_6001\A50285BI)", usb(0x0403, 0x6001, "A50285BI")},
      {R"(USB\VID_353F&PID_A102\X)", usb(0x353F, 0xA102, "X")},
      // Not a USB device, or not a readable identity.
      {R"(ACPI\PNP0501\1)", std::nullopt},
      {R"(BTHENUM\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\7&1&0&0)", std::nullopt},
      {R"(USB\ROOT_HUB30\4&1A2B3C4D&0&0)", std::nullopt},
      {R"(USB\VID_353F\1)", std::nullopt},
      {R"(USB\VID_35F&PID_A101\1)", std::nullopt},
      {R"(USB\VID_353G&PID_A101\1)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usb_identity_from_instance_id(c.instance_id), c.identity) << c.instance_id;
  }
}

// Five entries become four ports: LPT1 goes, while an entry lacking its name or its instance id
// stays in its place. COM1 loses its descriptions because they are carried only inside a USB
// identity.
TEST(SetupPortEntriesTest, KeepsOrderDropsParallelPortsAndToleratesUnreadableDevices) {
  std::vector<SetupPortEntry> entries = {
      {"COM1", R"(ACPI\PNP0501\1)", "(Standard port types)", "Communications Port (COM1)"},
      {"LPT1", R"(ACPI\PNP0400\1)", std::nullopt, std::nullopt},
      {"COM7", R"(USB\VID_353F&PID_A101\SN1)", "Velk", "USB Serial Device (COM7)",
       "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)"},
      {"", R"(USB\VID_353F&PID_A101\SN2)", std::nullopt, std::nullopt},  // name unreadable
      {"COM9", std::nullopt, std::nullopt, std::nullopt},                // no instance id
  };
  std::vector<PortInfo> expected = {
      {"COM1", std::nullopt},
      {"COM7", usb(0x353F, 0xA101, "SN1", "Velk", "USB Serial Device (COM7)")},
      {"", usb(0x353F, 0xA101, "SN2")},
      {"COM9", std::nullopt},
  };
  // The usb helper takes no location, so the expected one is filled in afterwards.
  expected[1].usb->location = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)";
  EXPECT_EQ(ports_from_setup_entries(std::move(entries)), expected);
  EXPECT_TRUE(ports_from_setup_entries({}).empty());
}

// The whole way from what the device-setup functions report to the chosen port.
TEST(SetupPortEntriesTest, SelectionOverWindowsListings) {
  const auto entry = [](std::string name, std::string instance_id) {
    return SetupPortEntry{std::move(name), std::move(instance_id), std::nullopt, std::nullopt};
  };
  struct Case {
    const char* name;
    std::vector<SetupPortEntry> entries;
    std::optional<std::string> chosen;  // nothing: NoMicroPresent
  };
  // Listing order decides between matching devices, not the port number: COM12 comes before COM4
  // and wins. LPT1 carries matching ids, so only its removal beforehand lets COM9 be chosen.
  const Case cases[] = {
      {"nothing present", {}, std::nullopt},
      {"other product of the vendor",
       {entry("COM3", R"(USB\VID_353F&PID_A102\SN1)"), entry("COM4", R"(ACPI\PNP0501\1)")},
       std::nullopt},
      {"first of two devices",
       {entry("COM1", R"(ACPI\PNP0501\1)"), entry("COM12", R"(USB\VID_353F&PID_A101\B)"),
        entry("COM4", R"(USB\VID_353F&PID_A101\A)")},
       "COM12"},
      {"interface of a composite device",
       {entry("COM6", R"(USB\VID_353F&PID_A101&MI_02\7&1F0E2D3C&0&0002)")},
       "COM6"},
      {"parallel port never listed",
       {entry("LPT1", R"(USB\VID_353F&PID_A101\P)"), entry("COM9", R"(USB\VID_353F&PID_A101\Q)")},
       "COM9"},
      {"device without serial number",
       {entry("COM8", R"(USB\VID_353F&PID_A101\5&3A4B5C6D&0&2)")},
       "COM8"},
  };
  const ByteModeError no_micro = ByteModeError::application(ApplicationErrorKind::NoMicroPresent);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = select_device_port(ports_from_setup_entries(c.entries));
    if (c.chosen) {
      // Stops here on failure, since the next line reads the value.
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(chosen.value(), *c.chosen);
    } else {
      ASSERT_FALSE(chosen.has_value());
      EXPECT_EQ(chosen.error(), no_micro);
    }
  }
}

}  // namespace
}  // namespace velk_update
