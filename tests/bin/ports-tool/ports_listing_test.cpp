// velk-ports over the fake sysfs trees the lister's tests use, with a fake
// /dev (links), /proc (locks, descriptors, command names) and lock directory
// beside them.

#include "bin/ports-tool/ports_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "serial/fake_sysfs.hpp"
#include "serial/uucp_lock.hpp"

namespace ports_tool {
namespace {

namespace fs = std::filesystem;
using velk_update::testing::FakeSysfs;

class FakeSystem {
 public:
  FakeSystem() {
    fs::create_directories(proc());
    fs::create_directories(locks());
  }
  const FakeSysfs& sys() const { return sys_; }
  fs::path dev() const { return sys_.root() / "dev"; }
  fs::path proc() const { return sys_.root() / "proc"; }
  fs::path locks() const { return sys_.root() / "lock"; }
  FactSources sources() const { return {dev(), proc(), {locks()}}; }
  PortsOutcome run() const { return run_ports(sys_.list(), sources()); }

  void link(const std::string& name, const std::string& port) const {
    const fs::path path = dev() / name;
    fs::create_directories(path.parent_path());
    fs::create_symlink(fs::relative(sys_.node(port), path.parent_path()), path);
  }
  void process(long pid, const std::string& comm) const {
    sys_.write(proc() / std::to_string(pid) / "comm", comm);
    fs::create_directories(proc() / std::to_string(pid) / "fd");
  }
  void opened(long pid, int fd, const fs::path& file) const {
    fs::create_symlink(file, proc() / std::to_string(pid) / "fd" / std::to_string(fd));
  }
  // A /proc/locks line for the port's node, as the kernel writes it.
  std::string lock_line(int number, const char* type, long pid, const std::string& port) const {
    struct stat node{};
    EXPECT_EQ(::stat(sys_.node(port).c_str(), &node), 0);
    char line[128];
    std::snprintf(line, sizeof line, "%d: %s  ADVISORY  WRITE %ld %02x:%02x:%lu 0 EOF\n", number,
                  type, pid, major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long>(node.st_ino));
    return line;
  }
  // What minicom leaves, under the name the port's resolved path gives.
  void lock_file(const std::string& port, long pid) const {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld", pid);
    sys_.write(locks() / velk_update::uucp_lock_name(fs::canonical(sys_.node(port)).string()),
               text);
  }

 private:
  FakeSysfs sys_;
};

TEST(RunPorts, ListsEveryPortInChoiceOrderWithItsFacts) {
  FakeSystem fake;
  const FakeSysfs& sys = fake.sys();
  sys.usb_device("1-2", "353f", "a101", "0002");
  sys.acm("ttyACM1", "1-2", "1-2:1.0");
  sys.usb_device("1-1", "353f", "a101", "0001");
  sys.acm("ttyACM0", "1-1", "1-1:1.0");
  sys.usb_device("1-4", "0403", "6001", "A10K3XYZ", "FTDI", "FT232R USB UART");
  sys.usb_serial("ttyUSB0", "1-4", "1-4:1.0");
  sys.uart("ttyS0");
  // The udev rule named only the first device; a link to a file elsewhere and
  // a plain file are not names of any port.
  fake.link("serial/by-id/usb-Velk_Velk_board_0001-if00", "ttyACM0");
  fake.link("velk-0", "ttyACM0");
  fake.link("velk-9", "ttyS0");
  fs::create_symlink("/", fake.dev() / "velk-root");
  sys.write(fake.dev() / "velk-1", "");
  // picocom holds the adapter with flock; a shell has it open too, and a
  // lock file names this (live) process for the UART.
  const long self = ::getpid();
  fake.process(4242, "picocom");
  fake.opened(4242, 3, sys.node("ttyUSB0"));
  fake.opened(4242, 4, "/dev/null");
  fake.process(4243, "sh");
  fake.opened(4243, 0, fake.dev() / "velk-9");
  fake.process(self, "minicom");
  fs::create_directories(fake.proc() / "self" / "fd");
  sys.write(fake.proc() / "locks", fake.lock_line(1, "FLOCK", 4242, "ttyUSB0") +
                                       fake.lock_line(1, "-> FLOCK", 4243, "ttyUSB0"));
  fake.lock_file("ttyS0", self);

  const PortsOutcome outcome = fake.run();
  EXPECT_EQ(outcome.status, kStatusDevicePresent);
  EXPECT_EQ(outcome.err, "");
  const std::string pid = std::to_string(self);
  const std::string lock =
      (fake.locks() / velk_update::uucp_lock_name(fs::canonical(sys.node("ttyS0")).string()))
          .string();
  EXPECT_EQ(outcome.out,
            sys.node("ttyACM0") +
                "  353f:a101  Velk device, velk-update's choice without PORT\n"
                "  serial number  0001\n"
                "  manufacturer   Velk\n"
                "  product        Velk board\n"
                "  names          " +
                fake.dev().string() + "/serial/by-id/usb-Velk_Velk_board_0001-if00\n" +
                "                 " + fake.dev().string() + "/velk-0\n" +
                "  held by        nobody\n"
                "  access         read and write\n"
                "\n" +
                sys.node("ttyACM1") +
                "  353f:a101  Velk device\n"
                "  serial number  0002\n"
                "  manufacturer   Velk\n"
                "  product        Velk board\n"
                "  held by        nobody\n"
                "  access         read and write\n"
                "  udev rule      not in effect: no /dev/velk-N link to this port\n"
                "                 install 70-velk-update.rules, then run 'udevadm control "
                "--reload-rules'\n"
                "                 and 'udevadm trigger', or plug the device in again\n"
                "\n" +
                sys.node("ttyS0") + "  no USB id\n" + "  names          " + fake.dev().string() +
                "/velk-9\n" + "  held by        process " + pid + " (minicom): lock file " + lock +
                "\n" + "                 process 4243 (sh): open\n" +
                "  access         read and write\n"
                "\n" +
                sys.node("ttyUSB0") +
                "  0403:6001\n"
                "  serial number  A10K3XYZ\n"
                "  manufacturer   FTDI\n"
                "  product        FT232R USB UART\n"
                "  held by        process 4242 (picocom): flock, open\n"
                "  access         read and write\n"
                "\n"
                "velk-update without PORT takes " +
                sys.node("ttyACM0") + ".\n");
}

TEST(RunPorts, StatusOneWithoutVelkDeviceOrListing) {
  FakeSystem fake;
  fake.sys().usb_device("1-1", "353f", "a102", "SN1");
  fake.sys().acm("ttyACM0", "1-1", "1-1:1.0");
  const PortsOutcome other = fake.run();
  EXPECT_EQ(other.status, kStatusNoDevice);
  EXPECT_NE(other.out.find(fake.sys().node("ttyACM0") + "  353f:a102\n"), std::string::npos)
      << other.out;
  EXPECT_NE(other.out.find("ends with NoMicroPresent.\n"), std::string::npos) << other.out;

  fs::remove_all(fake.sys().root() / "class");
  const PortsOutcome failed = fake.run();
  EXPECT_EQ(failed.status, kStatusNoDevice);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(
      failed.err.starts_with("velk-ports: the serial ports cannot be listed: Unable to read "))
      << failed.err;
}

}  // namespace
}  // namespace ports_tool
