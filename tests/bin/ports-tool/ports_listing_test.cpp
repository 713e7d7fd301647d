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
#include "support/json_members.hpp"
#include "support/json_value.hpp"

namespace ports_tool {
namespace {

namespace fs = std::filesystem;
using velk_update::testing::contract_mismatch;
using velk_update::testing::FakeSysfs;
using velk_update::testing::JsonValue;
using velk_update::testing::parse_json;
using velk_update::testing::read_json_contract;

// Everything lives under the root of one FakeSysfs, so the device nodes, the links to them, the
// lock files and the process entries can refer to one another through real paths. The helpers are
// const because they change files on disk, not the object. A test sets the scene with them first
// and then calls run(), which lists the ports anew each time, so the tree may be altered between
// two runs.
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
  FactSources sources() const { return {dev(), sys_.root(), proc(), {locks()}}; }
  PortsOutcome run(const PortsRequest& request = {}) const {
    return run_ports(sys_.list(), sources(), request);
  }

  void link(const std::string& name, const std::string& port) const {
    // The target is relative to the directory the link is in, as udev writes its links: from
    // "serial/by-id/x" to a node directly in dev() it is "../../ttyACM0". A nested name needs its
    // parent directories first, since create_symlink makes none.
    const fs::path path = dev() / name;
    fs::create_directories(path.parent_path());
    fs::create_symlink(fs::relative(sys_.node(port), path.parent_path()), path);
  }
  void process(long pid, const std::string& comm) const {
    sys_.write(proc() / std::to_string(pid) / "comm", comm);
    fs::create_directories(proc() / std::to_string(pid) / "fd");
  }
  // A descriptor is a symbolic link named by its number, as in the real /proc. Call process() for
  // the pid first, for it makes the fd directory, and use a number once per process, because
  // create_symlink throws when the name exists.
  void opened(long pid, int fd, const fs::path& file) const {
    fs::create_symlink(file, proc() / std::to_string(pid) / "fd" / std::to_string(fd));
  }
  // A /proc/locks line for the port's node, as the kernel writes it.
  std::string lock_line(int number, const char* type, long pid, const std::string& port) const {
    // A lock line names its file by device and inode, not by path, so the numbers have to be those
    // of the real node. The device parts are hexadecimal and the inode decimal: inode 1234 on
    // device 8:17, locked by process 4242, gives "1: FLOCK  ADVISORY  WRITE 4242 08:11:1234 0
    // EOF".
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
    // The pid is padded to ten characters, 4242 becoming six spaces and four digits. The file is
    // named after the canonical path, so a link on the way to the node does not change the name.
    char text[16];
    std::snprintf(text, sizeof text, "%10ld", pid);
    sys_.write(locks() / velk_update::uucp_lock_name(fs::canonical(sys_.node(port)).string()),
               text);
  }

 private:
  FakeSysfs sys_;
};

// The devices are created out of order, ttyACM1 before ttyACM0, so the order of the output cannot
// come from the order of creation. The two Velk devices come ahead of the UART and the adapter,
// and the first of them is the one velk-update takes. The text is compared whole, columns and
// blank lines included.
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
  // This descriptor leads to the link velk-9 and not to the node itself, and the process still has
  // to show up as a holder of ttyS0.
  fake.opened(4243, 0, fake.dev() / "velk-9");
  fake.process(self, "minicom");
  fs::create_directories(fake.proc() / "self" / "fd");
  // Both lines carry the number 1, since in /proc/locks a line with "->" is a process waiting for
  // the lock of that number. Process 4243 merely waits, so the expected text names 4242 alone for
  // ttyUSB0.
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
  // ttyACM0 has a velk-0 link and thus no udev note, while ttyACM1 has no such link and gets the
  // three lines of advice. For ttyS0 the lock file comes before the open descriptor, and the two
  // holds of process 4242 on ttyUSB0 share one line.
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

// The vendor id is that of a Velk device but the product id is a102, so the port is listed and
// still does not count. The status is the same as when the listing fails, and a caller tells the
// two apart by which of out and err is filled.
TEST(RunPorts, StatusOneWithoutVelkDeviceOrListing) {
  FakeSystem fake;
  fake.sys().usb_device("1-1", "353f", "a102", "SN1");
  fake.sys().acm("ttyACM0", "1-1", "1-1:1.0");
  const PortsOutcome other = fake.run();
  EXPECT_EQ(other.status, kStatusNoDevice);
  EXPECT_NE(other.out.find(fake.sys().node("ttyACM0") + "  353f:a102\n"), std::string::npos)
      << other.out;
  EXPECT_NE(other.out.find("ends with NoMicroPresent.\n"), std::string::npos) << other.out;

  // Without the class directory the listing itself fails, unlike a tree that has no ports, which
  // gives an empty listing.
  fs::remove_all(fake.sys().root() / "class");
  const PortsOutcome failed = fake.run();
  EXPECT_EQ(failed.status, kStatusNoDevice);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(
      failed.err.starts_with("velk-ports: the serial ports cannot be listed: Unable to read "))
      << failed.err;
}

// Two USB serial numbers are shared: one device offers two ports, and two
// boards were flashed with the same number.
class SerialNumbers : public ::testing::Test {
 protected:
  SerialNumbers() {
    const FakeSysfs& sys = fake.sys();
    sys.usb_device("1-1", "353f", "a101", "0001");
    sys.acm("ttyACM0", "1-1", "1-1:1.0");
    sys.usb_device("1-2", "353f", "a101", "0002");
    sys.acm("ttyACM1", "1-2", "1-2:1.0");
    sys.acm("ttyACM2", "1-2", "1-2:1.2");
    sys.usb_device("1-3", "353f", "a101", "0003");
    sys.acm("ttyACM3", "1-3", "1-3:1.0");
    sys.usb_device("1-4", "353f", "a101", "0003");
    sys.acm("ttyACM4", "1-4", "1-4:1.0");
    // Not a Velk device, whatever its serial number.
    sys.usb_device("1-5", "0403", "6001", "0004", "FTDI", "FT232R USB UART");
    sys.usb_serial("ttyUSB0", "1-5", "1-5:1.0");
  }
  FakeSystem fake;
};

// With one match the output is the bare path and a newline; with none or several, out stays empty,
// the reason goes to err and the status is 1. The match is on the whole number: "000" begins every
// serial number of the fixture and still finds nothing. The number repeated in an error is quoted
// and escaped as in JSON, so an ESC in the argument does not reach the terminal raw.
TEST_F(SerialNumbers, OnePortPrintedAloneNoneOrSeveralRefused) {
  // string() returns a new string by value, so binding it to this reference keeps it alive to the
  // end of the test, although the path it came from is gone.
  const std::string& dev = fake.dev().string();
  struct Case {
    std::string serial;
    PortsOutcome outcome;
  };
  const Case cases[] = {
      {"0001", {dev + "/ttyACM0\n", "", 0}},
      {"0002",
       {"",
        "velk-ports: 2 Velk ports have the serial number \"0002\": \"" + dev + "/ttyACM1\" \"" +
            dev + "/ttyACM2\"\n",
        1}},
      {"0003",
       {"",
        "velk-ports: 2 Velk ports have the serial number \"0003\": \"" + dev + "/ttyACM3\" \"" +
            dev + "/ttyACM4\"\n",
        1}},
      {"0004", {"", "velk-ports: no Velk device has the serial number \"0004\"\n", 1}},
      {"000", {"", "velk-ports: no Velk device has the serial number \"000\"\n", 1}},
      {"\x1b]0;x\a",
       {"", "velk-ports: no Velk device has the serial number \"\\u001b]0;x\\u0007\"\n", 1}},
      {"\xc2\x9b"
       "2J",
       {"", "velk-ports: no Velk device has the serial number \"\\u009b2J\"\n", 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fake.run({false, false, c.serial}), c.outcome) << c.serial;
  }
}

TEST(RunPorts, PlaceholderUartsLeftOutAndCountedUnlessAll) {
  FakeSystem fake;
  const FakeSysfs& sys = fake.sys();
  // The second argument is the UART's type. Type 0 marks a placeholder, so ttyS1 and ttyS2 are
  // left out, while type 4 and a missing type both keep the port: a driver that says nothing is no
  // proof that the hardware is absent.
  sys.uart("ttyS0", 4);
  sys.uart("ttyS1", 0);
  sys.uart("ttyS2", 0);
  sys.uart("ttyS3");  // a driver that tells no type
  sys.usb_device("1-1", "353f", "a101", "0001");
  sys.acm("ttyACM0", "1-1", "1-1:1.0");

  const PortsOutcome text = fake.run();
  EXPECT_EQ(text.status, kStatusDevicePresent);
  for (const char* shown : {"ttyACM0", "ttyS0", "ttyS3"}) {
    // The two spaces tie the match to the port's own header line; the closing line names ttyACM0
    // too, but with a full stop after it.
    EXPECT_NE(text.out.find(sys.node(shown) + "  "), std::string::npos) << shown << text.out;
  }
  EXPECT_EQ(text.out.find("ttyS1"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("ttyS2"), std::string::npos) << text.out;
  EXPECT_TRUE(text.out.ends_with("velk-update without PORT takes " + sys.node("ttyACM0") +
                                 ".\nLeft out: 2 ports with no hardware behind them (--all "
                                 "lists them).\n"))
      << text.out;

  const PortsOutcome all = fake.run({false, true, std::nullopt});
  EXPECT_NE(all.out.find(sys.node("ttyS1") + "  no USB id\n"), std::string::npos) << all.out;
  EXPECT_EQ(all.out.find("Left out"), std::string::npos) << all.out;

  // The same filter applies to JSON: three of the five ports without --all, namely ttyACM0, ttyS0
  // and ttyS3. With --all, ttyS1 is at index 2, after ttyACM0 and ttyS0.
  const std::optional<JsonValue> json = parse_json(fake.run({true, false, std::nullopt}).out);
  ASSERT_TRUE(json.has_value());
  ASSERT_EQ(json->array().size(), 3U);
  const std::optional<JsonValue> all_json = parse_json(fake.run({true, true, std::nullopt}).out);
  ASSERT_TRUE(all_json.has_value());
  ASSERT_EQ(all_json->array().size(), 5U);
  EXPECT_EQ((*all_json)[2]["port"].string(), sys.node("ttyS1"));
  EXPECT_TRUE((*all_json)[2]["no_hardware"].boolean());
  EXPECT_FALSE((*all_json)[1]["no_hardware"].boolean());

  // Every port a placeholder: no "No serial ports present", but the count.
  FakeSystem empty;
  empty.sys().uart("ttyS0", 0);
  EXPECT_EQ(empty.run().out,
            "No Velk device (USB 353f:a101): velk-update without PORT ends with "
            "NoMicroPresent.\nLeft out: 1 port with no hardware behind them (--all lists "
            "them).\n");
}

// What a program reads: every fact of the text, through a strict JSON
// parser, with control bytes from the device and from a process name; every
// object of the members and types docs/json.md gives, a serial number the
// device does not report null and an empty one "".
TEST(RunPorts, JsonHoldsEveryFactAndParses) {
  FakeSystem fake;
  const FakeSysfs& sys = fake.sys();
  // The serial number holds a control byte, a quote and a backslash, which JSON has to escape, and
  // the product ends in 0xff, which is not UTF-8. All but that last byte come back unchanged from
  // the parser further down.
  sys.usb_device("1-1", "353f", "a101", "00\x01\"1\\", "Velk\x1b[31m", "Velk\nboard\x7f\xff");
  sys.acm("ttyACM0", "1-1", "1-1:1.0");
  sys.usb_device("1-2", "353f", "a101", std::nullopt, std::nullopt, std::nullopt);
  sys.acm("ttyACM1", "1-2", "1-2:1.0");
  sys.usb_device("1-3", "353f", "a101", "");
  sys.acm("ttyACM2", "1-3", "1-3:1.0");
  sys.uart("ttyS0");
  fake.link("serial/by-id/usb-Velk_Velk_board-if00", "ttyACM0");
  fake.link("velk-0", "ttyACM0");
  fake.process(4242, "pico\x1b]2;com");
  fake.opened(4242, 3, sys.node("ttyACM0"));
  // The same process has the port both open and locked, which must give one holder with two
  // entries in "how", not two holders.
  sys.write(fake.proc() / "locks", fake.lock_line(1, "FLOCK", 4242, "ttyACM0"));
  // A lock file that names no process.
  sys.write(fake.locks() / velk_update::uucp_lock_name(fs::canonical(sys.node("ttyS0")).string()),
            "junk");

  const PortsOutcome outcome = fake.run({true, false, std::nullopt});
  EXPECT_EQ(outcome.status, kStatusDevicePresent);
  EXPECT_EQ(outcome.err, "");
  for (const char c : outcome.out) {
    // The cast matters where char is signed: the bytes of U+FFFD, 0xef 0xbf 0xbd, would be
    // negative there and fail the comparison with 0x20.
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << outcome.out;
  }
  const std::optional<JsonValue> json = parse_json(outcome.out);
  ASSERT_TRUE(json.has_value()) << outcome.out;
  ASSERT_EQ(json->array().size(), 4U);
  const auto contract = read_json_contract(VELK_JSON_MEMBERS);
  ASSERT_TRUE(contract.has_value());
  for (const JsonValue& port : json->array()) {
    EXPECT_EQ(contract_mismatch(*contract, "velk-ports port", port), "");
    EXPECT_EQ(port["schema"].number(), 1);
    // The holders and the access can be null, as for a port of which neither is known, so their
    // members are checked just when there is something to check.
    if (port["holders"].is_array()) {
      for (const JsonValue& holder : port["holders"].array()) {
        EXPECT_EQ(contract_mismatch(*contract, "velk-ports holder", holder), "");
      }
    }
    if (!port["access"].is_null()) {
      EXPECT_EQ(contract_mismatch(*contract, "velk-ports access", port["access"]), "");
    }
  }

  // This and the references below point into json, which has to stay alive and unchanged while
  // they are used.
  const JsonValue& velk = (*json)[0];
  EXPECT_EQ(velk["port"].string(), sys.node("ttyACM0"));
  ASSERT_EQ(velk["names"].array().size(), 2U);
  EXPECT_EQ(velk["names"][0].string(),
            fake.dev().string() + "/serial/by-id/usb-Velk_Velk_board-if00");
  EXPECT_EQ(velk["names"][1].string(), fake.dev().string() + "/velk-0");
  EXPECT_EQ(velk["vid"].string(), "353f");
  EXPECT_EQ(velk["pid"].string(), "a101");
  EXPECT_EQ(velk["serial_number"].string(), "00\x01\"1\\");
  EXPECT_EQ(velk["manufacturer"].string(), "Velk\x1b[31m");
  // A byte that is not UTF-8 arrives as U+FFFD.
  EXPECT_EQ(velk["product"].string(), "Velk\nboard\x7f\xef\xbf\xbd");
  EXPECT_TRUE(velk["velk_device"].boolean());
  EXPECT_TRUE(velk["chosen"].boolean());
  EXPECT_FALSE(velk["no_hardware"].boolean());
  ASSERT_EQ(velk["holders"].array().size(), 1U);
  const JsonValue& holder = velk["holders"][0];
  EXPECT_EQ(holder["pid"].number(), 4242);
  EXPECT_EQ(holder["command"].string(), "pico\x1b]2;com");
  ASSERT_EQ(holder["how"].array().size(), 2U);
  EXPECT_EQ(holder["how"][0].string(), "flock");
  EXPECT_EQ(holder["how"][1].string(), "open");
  EXPECT_TRUE(holder["lock_file"].is_null());
  EXPECT_TRUE(holder["lock_owner"].is_null());
  EXPECT_FALSE(velk["holders_hidden"].boolean());
  EXPECT_FALSE(velk["holders_cut_short"].boolean());
  EXPECT_TRUE(velk["access"]["read_write"].boolean());
  EXPECT_TRUE(velk["access"]["advice"].is_null());
  EXPECT_EQ(velk["udev_rule"].array().size(), 0U);

  // Also a Velk device, but not the first, so chosen is false. It has no velk-N link and therefore
  // gets the three-line udev note.
  const JsonValue& bare = (*json)[1];
  EXPECT_TRUE(bare["velk_device"].boolean());
  EXPECT_FALSE(bare["chosen"].boolean());
  EXPECT_TRUE(bare["serial_number"].is_null());
  EXPECT_TRUE(bare["manufacturer"].is_null());
  EXPECT_EQ(bare["udev_rule"].array().size(), 3U);
  EXPECT_EQ((*json)[2]["serial_number"].string(), "");

  const JsonValue& uart = (*json)[3];
  EXPECT_TRUE(uart["vid"].is_null());
  EXPECT_TRUE(uart["pid"].is_null());
  EXPECT_FALSE(uart["velk_device"].boolean());
  // The lock file's text is no pid, yet the port counts as held: one holder with a null pid and
  // command, known by the path of its file.
  ASSERT_EQ(uart["holders"].array().size(), 1U);
  EXPECT_TRUE(uart["holders"][0]["pid"].is_null());
  EXPECT_TRUE(uart["holders"][0]["command"].is_null());
  EXPECT_EQ(uart["holders"][0]["how"][0].string(), "lock_file");
  EXPECT_FALSE(uart["holders"][0]["lock_file"].string().empty());

  // No ports at all: an empty array, status 1 as for the text.
  FakeSystem empty;
  const PortsOutcome none = empty.run({true, false, std::nullopt});
  EXPECT_EQ(none.status, kStatusNoDevice);
  const std::optional<JsonValue> nothing = parse_json(none.out);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->array().empty());
}

}  // namespace
}  // namespace ports_tool
