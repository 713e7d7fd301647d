#pragma once

// The sysfs lister over fake trees laid out as the kernel lays them out:
//   class/tty/NAME -> ../../devices/.../NAME          (the tty's own directory)
//   devices/.../NAME/device -> the port's device      (USB interface for ttyACM,
//                                                       usb-serial port for ttyUSB)
// with idVendor/idProduct/serial/manufacturer/product in the USB device directory,
// and a fake /dev beside it holding a node for every port unless told otherwise.
//
// Shared by the tests of the lister and of the programs built on it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "serial/list_ports_sysfs.hpp"

namespace velk_update::testing {

namespace fs = std::filesystem;

inline const std::string HUB = "pci0000:00/0000:00:14.0/usb1";

class FakeSysfs {
 public:
  FakeSysfs() {
    std::string pattern = (fs::temp_directory_path() / "velk-sysfs-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "class" / "tty");
    fs::create_directories(root_ / "dev");
    // The root hub is a USB device too; ports must take the nearest one.
    usb_device(HUB, "1d6b", "0002", "0000:00:14.0", "Linux xhci-hcd", "xHCI Host Controller");
    // Virtual ttys have no device link and are not ports.
    tty("console", "virtual/tty/console", std::nullopt);
    tty("ptmx", "virtual/tty/ptmx", std::nullopt);
  }
  ~FakeSysfs() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  const fs::path& root() const { return root_; }
  // The name a port is listed by: its node in the fake /dev.
  std::string node(const std::string& name) const { return (root_ / "dev" / name).string(); }
  Result<std::vector<PortInfo>, SerialError> list() const {
    return list_ports_sysfs(root_, root_ / "dev");
  }
  fs::path dev(const std::string& rel) const { return root_ / "devices" / rel; }

  void write(const fs::path& file, const std::string& text) const {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << '\n';
  }

  // A USB device directory below the root hub, e.g. "1-1".
  void usb_device(const std::string& rel, const std::string& vid, const std::string& pid,
                  std::optional<std::string> serial = std::nullopt,
                  std::optional<std::string> manufacturer = "Velk",
                  std::optional<std::string> product = "Velk board") const {
    const fs::path dir = rel == HUB ? dev(rel) : dev(HUB + "/" + rel);
    write(dir / "idVendor", vid);
    write(dir / "idProduct", pid);
    if (serial) write(dir / "serial", *serial);
    if (manufacturer) write(dir / "manufacturer", *manufacturer);
    if (product) write(dir / "product", *product);
  }

  // class/tty/NAME -> devices/TTY_DIR, and TTY_DIR/device -> devices/DEVICE;
  // dev/NAME for the node.
  void tty(const std::string& name, const std::string& tty_dir,
           std::optional<std::string> device) const {
    const fs::path dir = dev(tty_dir);
    fs::create_directories(dir);
    write(dir / "dev", "166:0");
    write(root_ / "dev" / name, "");
    fs::create_directory_symlink(fs::relative(dir, root_ / "class" / "tty"),
                                 root_ / "class" / "tty" / name);
    if (device) {
      fs::create_directories(dev(*device));
      fs::create_directory_symlink(fs::relative(dev(*device), dir), dir / "device");
    }
  }

  // cdc_acm: .../1-1/1-1:1.0/tty/ttyACM0, device -> the interface 1-1:1.0.
  void acm(const std::string& name, const std::string& usb_dev,
           const std::string& interface) const {
    const std::string iface = HUB + "/" + usb_dev + "/" + interface;
    tty(name, iface + "/tty/" + name, iface);
  }

  // usb-serial: .../1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0, device -> the port dir ttyUSB0.
  void usb_serial(const std::string& name, const std::string& usb_dev,
                  const std::string& interface) const {
    const std::string port = HUB + "/" + usb_dev + "/" + interface + "/" + name;
    tty(name, port + "/tty/" + name, port);
  }

  // A legacy 8250 port: devices/platform/serial8250/tty/ttyS1, device -> serial8250.
  // `type` is the UART type serial_core reports in the tty's directory: 4 for
  // a 16550A, 0 for a placeholder with no UART behind it.
  void uart(const std::string& name, std::optional<int> type = std::nullopt) const {
    tty(name, "platform/serial8250/tty/" + name, "platform/serial8250");
    if (type) write(dev("platform/serial8250/tty/" + name) / "type", std::to_string(*type));
  }

 private:
  fs::path root_;
};

}  // namespace velk_update::testing
