// The sysfs lister over fake trees laid out as the kernel lays them out (see
// fake_sysfs.hpp).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/find_device_port.hpp"
#include "serial/fake_sysfs.hpp"
#include "serial/list_ports_sysfs.hpp"

namespace velk_update {
namespace {

namespace fs = std::filesystem;
using testing::FakeSysfs;
using testing::HUB;

PortInfo usb(std::string name, std::uint16_t vid, std::uint16_t pid,
             std::optional<std::string> serial = std::nullopt,
             std::optional<std::string> manufacturer = "Velk",
             std::optional<std::string> product = "Velk board") {
  return PortInfo{std::move(name), UsbIdentity{vid, pid, std::move(serial), std::move(manufacturer),
                                               std::move(product), std::nullopt}};
}

PortInfo plain(std::string name) {
  return PortInfo{std::move(name), std::nullopt};
}

TEST(ListPortsSysfs, ReadsEveryKernelLayout) {
  FakeSysfs sys;
  // Created out of name order: the listing sorts, numbers by value.
  sys.usb_device("1-4", "0403", "6001", "A10K3XYZ", "FTDI", "FT232R USB UART");
  sys.usb_serial("ttyUSB0", "1-4", "1-4:1.0");
  sys.usb_device("1-1", "353f", "a101", "0123456789");
  sys.acm("ttyACM10", "1-1", "1-1:1.0");
  // A composite device: interface 0 is not a tty, the ports sit on 2 and 4.
  sys.usb_device("1-3", "353F", "A101", std::nullopt, "Velk", "Velk composite");
  fs::create_directories(sys.dev(HUB + "/1-3/1-3:1.0"));
  sys.acm("ttyACM2", "1-3", "1-3:1.2");
  sys.acm("ttyACM3", "1-3", "1-3:1.4");
  sys.uart("ttyS0");
  // The bus and device numbers, where the kernel gives them.
  std::ofstream(sys.dev(HUB + "/1-1/busnum")) << "1\n";
  std::ofstream(sys.dev(HUB + "/1-1/devnum")) << "12\n";
  std::ofstream(sys.dev(HUB + "/1-3/busnum")) << "1\n";
  std::ofstream(sys.dev(HUB + "/1-3/devnum")) << "x\n";

  const auto ports = sys.list();
  ASSERT_TRUE(ports.has_value()) << ports.error().to_string();
  PortInfo addressed = usb(sys.node("ttyACM10"), 0x353F, 0xA101, "0123456789");
  addressed.usb->address = UsbAddress{1, 12};
  std::vector<PortInfo> expected{
      usb(sys.node("ttyACM2"), 0x353F, 0xA101, std::nullopt, "Velk", "Velk composite"),
      usb(sys.node("ttyACM3"), 0x353F, 0xA101, std::nullopt, "Velk", "Velk composite"),
      addressed,
      plain(sys.node("ttyS0")),
      usb(sys.node("ttyUSB0"), 0x0403, 0x6001, "A10K3XYZ", "FTDI", "FT232R USB UART"),
  };
  // Each USB device's place is the name of its directory: the socket.
  for (const auto& [at, place] : {std::pair{0, "1-3"}, {1, "1-3"}, {2, "1-1"}, {4, "1-4"}}) {
    expected[at].usb->location = place;
  }
  EXPECT_EQ(ports.value(), expected);
}

TEST(ListPortsSysfs, UnreadableAttributesLeaveTheListingIntact) {
  FakeSysfs sys;
  // idVendor a directory: reading it fails for root too.
  sys.usb_device("1-1", "353f", "a101");
  fs::remove(sys.dev(HUB + "/1-1/idVendor"));
  fs::create_directory(sys.dev(HUB + "/1-1/idVendor"));
  sys.acm("ttyACM0", "1-1", "1-1:1.0");
  // idProduct a dangling link.
  sys.usb_device("1-2", "353f", "a101");
  fs::remove(sys.dev(HUB + "/1-2/idProduct"));
  fs::create_symlink("gone", sys.dev(HUB + "/1-2/idProduct"));
  sys.acm("ttyACM1", "1-2", "1-2:1.0");
  // idProduct that is not hexadecimal.
  sys.usb_device("1-3", "353f", "xyz");
  sys.acm("ttyACM2", "1-3", "1-3:1.0");
  // The serial number a dead link, as good as absent: the identity stands
  // without it.
  sys.usb_device("1-5", "353f", "a101");
  fs::create_symlink("gone", sys.dev(HUB + "/1-5/serial"));
  sys.acm("ttyACM3", "1-5", "1-5:1.0");
  // A tty whose device link leads nowhere is not a port.
  sys.tty("ttyACM4", HUB + "/1-6/1-6:1.0/tty/ttyACM4", std::nullopt);
  fs::create_directory_symlink("../../../gone", sys.dev(HUB + "/1-6/1-6:1.0/tty/ttyACM4/device"));
  // The serial number there but unreadable, as the attributes of a device the
  // kernel is taking away are: no identity rather than one without its serial
  // number, which would pass for another device on the same port.
  sys.usb_device("1-7", "353f", "a101");
  fs::create_directory(sys.dev(HUB + "/1-7/serial"));
  sys.acm("ttyACM5", "1-7", "1-7:1.0");

  const auto ports = sys.list();
  ASSERT_TRUE(ports.has_value()) << ports.error().to_string();
  std::vector<PortInfo> expected{
      plain(sys.node("ttyACM0")), plain(sys.node("ttyACM1")),
      plain(sys.node("ttyACM2")), usb(sys.node("ttyACM3"), 0x353F, 0xA101),
      plain(sys.node("ttyACM5")),
  };
  expected[3].usb->location = "1-5";
  EXPECT_EQ(ports.value(), expected);
}

TEST(ListPortsSysfs, MissingClassTtyIsUnknown) {
  FakeSysfs sys;
  fs::remove_all(sys.root() / "class");
  const auto ports = sys.list();
  ASSERT_FALSE(ports.has_value());
  EXPECT_EQ(ports.error().kind, SerialErrorKind::unknown());
  EXPECT_NE(ports.error().description.find("class/tty"), std::string::npos)
      << ports.error().description;
}

struct SelectionCase {
  const char* name;
  std::function<void(const FakeSysfs&)> build;
  std::optional<std::string> chosen;  // the tty's name; nothing: NoMicroPresent
};

TEST(ListPortsSysfs, SelectionOverFakeTrees) {
  const SelectionCase cases[] = {
      {"no ports", [](const FakeSysfs&) {}, std::nullopt},
      {"vendor 353F with another product",
       [](const FakeSysfs& s) {
         s.usb_device("1-1", "353f", "a102", "SN1");
         s.acm("ttyACM0", "1-1", "1-1:1.0");
       },
       std::nullopt},
      {"two matching devices, first by name",
       [](const FakeSysfs& s) {
         s.usb_device("1-1", "353f", "a101", "SN-B");
         s.acm("ttyACM10", "1-1", "1-1:1.0");
         s.usb_device("1-2", "353f", "a101", "SN-A");
         s.acm("ttyACM2", "1-2", "1-2:1.0");
       },
       "ttyACM2"},
      {"matching device without serial number",
       [](const FakeSysfs& s) {
         s.usb_device("1-1", "353f", "a101", std::nullopt, std::nullopt, std::nullopt);
         s.acm("ttyACM0", "1-1", "1-1:1.0");
       },
       "ttyACM0"},
      {"matching composite interface",
       [](const FakeSysfs& s) {
         s.usb_device("1-1", "0403", "6001");
         s.usb_serial("ttyUSB0", "1-1", "1-1:1.0");
         s.usb_device("1-3", "353f", "a101", "SN");
         fs::create_directories(s.dev(HUB + "/1-3/1-3:1.0"));
         s.usb_serial("ttyUSB1", "1-3", "1-3:1.2");
       },
       "ttyUSB1"},
      {"non-USB port passed over",
       [](const FakeSysfs& s) {
         s.uart("ttyS0");
         s.uart("ttyS1");
         s.usb_device("1-1", "353f", "a101", "SN");
         s.usb_serial("ttyUSB0", "1-1", "1-1:1.0");
       },
       "ttyUSB0"},
      {"unreadable attribute passed over",
       [](const FakeSysfs& s) {
         s.usb_device("1-1", "353f", "a101");
         fs::remove(s.dev(HUB + "/1-1/idProduct"));
         fs::create_directory(s.dev(HUB + "/1-1/idProduct"));
         s.acm("ttyACM0", "1-1", "1-1:1.0");
         s.usb_device("1-2", "353f", "a101");
         s.acm("ttyACM1", "1-2", "1-2:1.0");
       },
       "ttyACM1"},
      {"port without device node passed over",
       [](const FakeSysfs& s) {
         // sysfs shows the host's devices; this one's node was not given.
         s.usb_device("1-1", "353f", "a101", "SN-A");
         s.acm("ttyACM0", "1-1", "1-1:1.0");
         fs::remove(s.node("ttyACM0"));
         s.usb_device("1-2", "353f", "a101", "SN-B");
         s.acm("ttyACM1", "1-2", "1-2:1.0");
       },
       "ttyACM1"},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSysfs sys;
    c.build(sys);
    const auto chosen = select_device_port(sys.list());
    if (c.chosen) {
      ASSERT_TRUE(chosen.has_value()) << chosen.error().to_string();
      EXPECT_EQ(chosen.value(), sys.node(*c.chosen));
    } else {
      ASSERT_FALSE(chosen.has_value());
      EXPECT_EQ(chosen.error(), ByteModeError::application(ApplicationErrorKind::NoMicroPresent));
    }
  }
}

TEST(ListPortsSysfs, MissingClassTtyFailsSelectionAsTransportError) {
  FakeSysfs sys;
  fs::remove_all(sys.root() / "class");
  const auto listing = sys.list();
  ASSERT_FALSE(listing.has_value());
  const auto chosen = select_device_port(listing);
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), ByteModeError::serial(listing.error()));
}

}  // namespace
}  // namespace velk_update
