#pragma once

// The velk-update an end-to-end test runs, and the few things that differ
// between the builds it may be. By default it is the Linux build the test was
// built with. The Windows stage runs the same tests against velk-update.exe
// under Wine by setting
//
//   VELK_E2E_PROGRAM   the program to run (a link named velk-update to the .exe
//                      keeps the invocation name the same)
//   VELK_E2E_LAUNCHER  the command that starts it (wine); a cross build's
//                      own program starts under the build's emulator
//   VELK_E2E_PLATFORM  "wine": the expectations below that hold there
//
// together with WINEPREFIX, the prefix whose wineserver every run shares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "support/child_process.hpp"

namespace velk_update::testing {

enum class Platform { Linux, Wine };

// Where the builds legitimately differ: the system's error codes and texts.
struct PlatformExpectations {
  // The textual forms of the I/O error met when the firmware file does not
  // exist, and when it is a directory.
  std::string missing_file;
  std::string directory_file;
  // The first again, on a system whose language is Russian: Windows gives its
  // texts in the system's language, the Linux build always in English.
  std::string missing_file_in_russian;
  // The description of the SerialError for a port that does not exist.
  std::string missing_port;
  // The I/O error an exchange meets once the device has hung up. None under
  // Wine: a read that is waiting when the pseudo-terminal closes runs out its
  // time-out as if the line were silent, while a write or flush fails with
  // "not ready" at once, so which of them notices first is a race.
  std::optional<std::string> device_gone;
  // A second open of a port that is held is refused. Wine opens it twice.
  bool exclusive_open;
};

Platform platform();
const PlatformExpectations& expected();

// Runs velk-update with options.args after its name and options.env as its
// environment; the platform adds only what its launcher itself needs.
ChildResult run_velk_update(ChildOptions options);

// The words that start velk-update: its launcher, if any, then the program.
std::vector<std::string> velk_update_command();

// A file path as the program under test is to be given it.
std::string file_argument(const std::filesystem::path& path);

// A name under which the program under test reaches a pseudo-terminal: the
// Linux build opens a path, the Windows build a COM port that the Wine prefix
// maps to it. The mapping lasts as long as the object.
class TestPort {
 public:
  // Under a name of its own; with `letters`, under a name that contains them
  // (so a test can give the port a name in any script).
  static Result<TestPort, std::string> map(const std::string& pty, std::string_view letters = {});
  TestPort(TestPort&& other) noexcept;
  TestPort& operator=(TestPort&&) = delete;
  ~TestPort();

  const std::string& name() const { return name_; }

 private:
  TestPort(std::string name, std::filesystem::path link) : name_(name), link_(link) {}
  std::string name_;
  std::filesystem::path link_;  // removed with the object; empty if none was made
};

// A port name that nothing answers to.
std::string missing_port();

}  // namespace velk_update::testing
