/*
 * Builds PortReport values by hand and compares the text made of them, so no device, process or
 * lock file is involved. port_block turns one report into a header and indented lines; ports_text
 * joins such blocks and adds the closing line about velk-update. The first test pins the layout of
 * a block exactly, and the second looks at what surrounds the blocks.
 */
#include "bin/ports-tool/ports_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ports_tool {
namespace {

using velk_update::PortInfo;
using velk_update::UsbIdentity;

// The other facts stay unset: no names, no udev note, and no holders or access, whose lines are
// then left out of the block rather than shown as unknown. A test adds what it needs.
PortReport velk(std::string name, bool chosen) {
  PortReport report;
  report.port = PortInfo{std::move(name),
                         UsbIdentity{0x353F, 0xA101, "0001", "Velk", "Velk board", std::nullopt}};
  report.velk_device = true;
  report.chosen = chosen;
  return report;
}

TEST(PortBlock, EachKindOfPortAsWritten) {
  struct Case {
    const char* what;
    PortReport report;
    std::string expected;
  };
  // Process 812 has the first and the third of the holds below, yet gets one line, "lock file ...,
  // open", at the place of its first hold. Process 90 has no known command, so its line goes
  // without the parentheses.
  PortReport full = velk("/dev/ttyACM0", true);
  full.names = {"/dev/serial/by-id/usb-Velk_Velk_board_0001-if00", "/dev/velk-0"};
  // One line per process, in the order its holds were found.
  full.holders = PortHolders{{{HoldKind::LockFile, 812, "minicom", "/run/lock/LCK..ttyACM0"},
                              {HoldKind::Flock, 77, "picocom", ""},
                              {HoldKind::Open, 812, "minicom", ""},
                              {HoldKind::Open, 77, "picocom", ""},
                              {HoldKind::Open, 90, "", ""}},
                             false};
  full.access = PortAccess{true, ""};

  PortReport second = velk("/dev/ttyACM1", false);
  // Without a serial number its line is missing, not empty.
  second.port.usb->serial.reset();
  // An empty list of holds with the hidden flag set reads "unknown" and not "nobody", since a
  // process that cannot be seen might have the port.
  second.holders = PortHolders{{}, true};
  second.access = PortAccess{false, "crw-rw---- root:dialout: add ann to group dialout"};
  second.rule_note = {"not in effect", "do this"};

  PortReport lock_only;
  // Two holds without a pid cannot be told to belong to one process, so they are not merged and
  // get a line each. The hidden flag adds a line of its own at the end here, because there are
  // holders to show before it.
  lock_only.port = PortInfo{"/dev/ttyS0", std::nullopt};
  lock_only.holders = PortHolders{{{HoldKind::LockFile, std::nullopt, "", "/run/lock/LCK..ttyS0"},
                                   {HoldKind::FcntlLock, std::nullopt, "", ""},
                                   {HoldKind::Open, 5, "sh", ""}},
                                  true};

  // Windows: what the listing tells, nothing more.
  PortReport windows;
  windows.port = PortInfo{"COM7", UsbIdentity{0x0403, 0x6001, std::nullopt, "FTDI",
                                              "USB Serial Port (COM7)", std::nullopt}};

  // Texts from the device that would steer the terminal are shown escaped.
  PortReport hostile;
  hostile.port = PortInfo{
      "", UsbIdentity{0x1234, 0x0001, "\x1b]0;x\a", "Acme\xff", std::nullopt, std::nullopt}};

  // Invisible characters that make a line read as something else: a
  // right-to-left override, a line separator, a zero-width space and a byte
  // order mark, in a USB string and in a process name.
  PortReport invisible;
  invisible.port = PortInfo{
      "/dev/ttyUSB1",
      UsbIdentity{0x1234, 0x0002, "12\u202e34", "Acme\u2028Corp", "tiny\u200btty", std::nullopt}};
  // The last field of the second hold is the user the lock file belongs to. When set it is added
  // to the line, so the reader can judge whether process 1 really holds the port.
  invisible.holders =
      PortHolders{{{HoldKind::Open, 66, "\ufeffpicocom", ""},
                   {HoldKind::LockFile, 1, "systemd", "/run/lock/LCK..ttyUSB1", "mallory"}},
                  false};

  // The walk over the processes ran out of time: what it did not see is
  // unknown, not nobody.
  PortReport cut_nothing;
  cut_nothing.port = PortInfo{"/dev/ttyS1", std::nullopt};
  cut_nothing.holders = PortHolders{{}, false, true};
  PortReport cut_some = cut_nothing;
  // Both flags set give two lines after the holders, the one about time first. With holders found,
  // that line begins "others unknown" instead of "unknown".
  cut_some.holders = PortHolders{{{HoldKind::Flock, 5, "picocom", ""}}, true, true};

  const Case cases[] = {
      {"chosen Velk device with everything known", full,
       "/dev/ttyACM0  353f:a101  Velk device, velk-update's choice without PORT\n"
       "  serial number  0001\n"
       "  manufacturer   Velk\n"
       "  product        Velk board\n"
       "  names          /dev/serial/by-id/usb-Velk_Velk_board_0001-if00\n"
       "                 /dev/velk-0\n"
       "  held by        process 812 (minicom): lock file /run/lock/LCK..ttyACM0, open\n"
       "                 process 77 (picocom): flock, open\n"
       "                 process 90: open\n"
       "  access         read and write\n"},
      {"second Velk device, refused, rule missing", second,
       "/dev/ttyACM1  353f:a101  Velk device\n"
       "  manufacturer   Velk\n"
       "  product        Velk board\n"
       "  held by        unknown: other users' processes are hidden (root sees all)\n"
       "  access         denied: crw-rw---- root:dialout: add ann to group dialout\n"
       "  udev rule      not in effect\n"
       "                 do this\n"},
      {"locks naming no process", lock_only,
       "/dev/ttyS0  no USB id\n"
       "  held by        lock file /run/lock/LCK..ttyS0 naming no process\n"
       "                 fcntl lock naming no process\n"
       "                 process 5 (sh): open\n"
       "                 other users' processes are hidden (root sees all)\n"},
      {"Windows port", windows,
       "COM7  0403:6001\n"
       "  manufacturer   FTDI\n"
       "  product        USB Serial Port (COM7)\n"},
      {"invisible characters and a lock of another user's", invisible,
       "/dev/ttyUSB1  1234:0002\n"
       "  serial number  \"12\\u{202e}34\"\n"
       "  manufacturer   \"Acme\\u{2028}Corp\"\n"
       "  product        \"tiny\\u{200b}tty\"\n"
       "  held by        process 66 (\"\\u{feff}picocom\"): open\n"
       "                 process 1 (systemd): lock file /run/lock/LCK..ttyUSB1 (a file of user "
       "mallory)\n"},
      {"walk cut short, nothing found", cut_nothing,
       "/dev/ttyS1  no USB id\n"
       "  held by        unknown: not every process could be looked into in time\n"},
      {"walk cut short, some found, others hidden", cut_some,
       "/dev/ttyS1  no USB id\n"
       "  held by        process 5 (picocom): flock\n"
       "                 others unknown: not every process could be looked into in time\n"
       "                 other users' processes are hidden (root sees all)\n"},
      {"hostile texts", hostile,
       "(unreadable name)  1234:0001\n"
       "  serial number  \"\\u{1b}]0;x\\u{7}\"\n"
       "  manufacturer   Acme\xef\xbf\xbd\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(port_block(c.report), c.expected) << c.what;
}

TEST(PortsText, ClosingLineSaysWhatVelkUpdateTakes) {
  const PortReport chosen = velk("/dev/ttyACM3", true);
  PortReport other;
  other.port = PortInfo{"/dev/ttyS0", std::nullopt};
  const std::string none =
      "No Velk device (USB 353f:a101): velk-update without PORT ends with NoMicroPresent.\n";

  EXPECT_EQ(ports_text({}), "No serial ports present.\n\n" + none);
  EXPECT_EQ(ports_text(std::vector<PortReport>{other}), "/dev/ttyS0  no USB id\n\n" + none);
  // The chosen port stands second here, so the closing line must follow the chosen flag and not
  // the position. Blocks are separated by an empty line, and taking the expected block from
  // port_block keeps its layout out of this test.
  EXPECT_EQ(ports_text(std::vector<PortReport>{other, chosen}),
            "/dev/ttyS0  no USB id\n\n" + port_block(chosen) +
                "\nvelk-update without PORT takes /dev/ttyACM3.\n");
}

}  // namespace
}  // namespace ports_tool
