/*
 * Settles from the environment which velk-update the end-to-end tests run and how, and fits
 * arguments, port names and expected messages to that choice. settings() reads the VELK_E2E_*
 * variables at its first use and keeps the result for the life of the process; the
 * platform-dependent functions branch on it. run_velk_update() puts the launcher, if there is one,
 * ahead of the program. A TestPort gives a pseudo-terminal a name the program can open and removes
 * any link it made when it goes.
 */
#include "support/velk_update_program.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "support/build_emulator.hpp"

namespace velk_update::testing {
namespace {

struct Settings {
  std::string program;
  // Empty when the program is started directly.
  std::string launcher;
  Platform platform = Platform::Linux;
};

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The static is initialised once, even with several threads calling, so changing the variables
// after the first call has no effect.
const Settings& settings() {
  static const Settings settings = [] {
    Settings s;
    s.program = variable("VELK_E2E_PROGRAM");
    if (s.program.empty()) s.program = VELK_UPDATE_PATH;
    s.launcher = variable("VELK_E2E_LAUNCHER");
    // The build's emulator belongs to the program of this build; another one named in the
    // environment gets a launcher only if VELK_E2E_LAUNCHER names it.
    if (s.launcher.empty() && s.program == VELK_UPDATE_PATH) s.launcher = build_emulator();
    if (variable("VELK_E2E_PLATFORM") == "wine") s.platform = Platform::Wine;
    return s;
  }();
  return settings;
}

// The check for '=' right after the name keeps "PATHEXT=x" from passing for PATH, and the size
// check keeps that index in range. An entry with an empty value, such as "LANG=", counts as
// present.
bool has_variable(const std::vector<std::string>& env, std::string_view name) {
  return std::any_of(env.begin(), env.end(), [&](const std::string& entry) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  });
}

// Wine's own settings: the shared prefix, quiet, no display, and none of the
// .NET and HTML engines a fresh prefix would offer to install. Wine reads the
// Unix command line and environment in the Unix locale's character set, so a
// test that names none gets a UTF-8 one, as an operator's shell has.
void add_wine_environment(std::vector<std::string>& env) {
  if (!has_variable(env, "LANG") && !has_variable(env, "LC_ALL")) env.push_back("LANG=C.UTF-8");
  const std::pair<const char*, std::string> wanted[] = {
      {"WINEPREFIX", variable("WINEPREFIX")},
      {"HOME", variable("HOME")},
      {"PATH", variable("PATH")},
      {"WINEDEBUG", "-all"},
      {"WINEARCH", "win64"},
      {"WINEDLLOVERRIDES", "mscoree,mshtml="},
  };
  for (const auto& [name, value] : wanted) {
    // What the test set itself wins, and a variable that is empty or unset in this process is not
    // passed on as an empty one.
    if (!value.empty() && !has_variable(env, name)) env.push_back(std::string(name) + "=" + value);
  }
}

std::filesystem::path dos_devices() {
  return std::filesystem::path(variable("WINEPREFIX")) / "dosdevices";
}

// Changes ASCII letters alone, whatever the locale: "COM12" becomes "com12", the spelling of the
// links in dosdevices.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// COM ports the tests claim for themselves; tests in other processes claim
// theirs from the same range, and creating the link is what claims one.
constexpr int kFirstPort = 10;
// Must stay below the COM250 that missing_port() relies on being absent.
constexpr int kLastPort = 240;

}  // namespace

Platform platform() {
  return settings().platform;
}

// Both tables are static, so the returned reference stays valid until the process ends.
const PlatformExpectations& expected() {
  static const PlatformExpectations linux_build{
      .missing_file = R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })",
      .directory_file = R"(Os { code: 21, kind: IsADirectory, message: "Is a directory" })",
      .missing_file_in_russian =
          R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })",
      .missing_port = "No such file or directory",
      .device_gone = R"(Os { code: 5, kind: Uncategorized, message: "Input/output error" })",
      .exclusive_open = true,
  };
  // Wine's English messages, which are not always Windows' own.
  static const PlatformExpectations wine{
      .missing_file = R"(Os { code: 2, kind: NotFound, message: "File not found." })",
      .directory_file = R"(Os { code: 5, kind: PermissionDenied, message: "Access denied." })",
      .missing_file_in_russian =
          "Os { code: 2, kind: NotFound, message: \"\u0424\u0430\u0439\u043b \u043d\u0435 "
          "\u043d\u0430\u0439\u0434\u0435\u043d.\" }",
      .missing_port = "File not found.",
      .device_gone = std::nullopt,
      .exclusive_open = false,
  };
  return platform() == Platform::Wine ? wine : linux_build;
}

ChildResult run_velk_update(ChildOptions options) {
  const Settings& s = settings();
  if (s.launcher.empty()) return run_child(s.program, options);
  // With a launcher, arguments {port, file} become {program, port, file}, and the launcher is what
  // gets executed.
  options.args.insert(options.args.begin(), s.program);
  if (s.platform == Platform::Wine) add_wine_environment(options.env);
  return run_child(s.launcher, options);
}

std::vector<std::string> velk_update_command() {
  const Settings& s = settings();
  if (s.launcher.empty()) return {s.program};
  return {s.launcher, s.program};
}

// Under Wine, /tmp/fw.bin becomes Z:\tmp\fw.bin. A relative path is made absolute first, because
// the drive prefix stands for the root.
std::string file_argument(const std::filesystem::path& path) {
  if (platform() == Platform::Linux) return path.string();
  // Wine's drive Z: is the Unix root.
  std::string dos = "Z:" + std::filesystem::absolute(path).string();
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// On Linux without `letters` the pty is used under its own name and no link is made; with them it
// gets a link in the temporary directory. Under Wine, `letters` fix the COM name, and without them
// the first free number of the range is taken.
Result<TestPort, std::string> TestPort::map(const std::string& pty, std::string_view letters) {
  static std::atomic<int> made{0};
  if (platform() == Platform::Linux) {
    if (letters.empty()) return TestPort(pty, {});
    // The process id keeps test processes apart, and the counter keeps apart the ports made within
    // one process.
    const std::filesystem::path link = std::filesystem::temp_directory_path() /
                                       ("velk-port-" + std::string(letters) + "-" +
                                        std::to_string(::getpid()) + "-" + std::to_string(made++));
    if (::symlink(pty.c_str(), link.c_str()) != 0) {
      return unexpected("cannot link " + link.string() + ": " + std::strerror(errno));
    }
    return TestPort(link.string(), link);
  }
  if (!letters.empty()) {
    const std::string name = "COM" + std::string(letters);
    const std::filesystem::path link = dos_devices() / ascii_lower(name);
    std::error_code ignored;
    // A link left under this name would make symlink fail, so it is replaced. Two ports in use at
    // once therefore must not share the same letters.
    std::filesystem::remove(link, ignored);
    if (::symlink(pty.c_str(), link.c_str()) != 0) {
      return unexpected("cannot link " + link.string() + ": " + std::strerror(errno));
    }
    return TestPort(name, link);
  }
  for (int n = kFirstPort; n <= kLastPort; ++n) {
    const std::filesystem::path link = dos_devices() / ("com" + std::to_string(n));
    // symlink fails if the name exists, so testing and claiming are one step and two processes
    // cannot get the same port. With com10 and com11 taken, the result is COM12.
    if (::symlink(pty.c_str(), link.c_str()) == 0) return TestPort("COM" + std::to_string(n), link);
    // Any error but a taken name, such as a missing directory, would recur for every number, so
    // the search stops at once.
    if (errno != EEXIST) {
      return unexpected("cannot link " + link.string() + ": " + std::strerror(errno));
    }
  }
  return unexpected(std::string("every COM port of the test range is taken"));
}

TestPort::TestPort(TestPort&& other) noexcept
    : name_(std::move(other.name_)), link_(std::move(other.link_)) {
  // A moved-from path has an unspecified value; left uncleared, it could make the old object's
  // destructor remove the link the new one is using.
  other.link_.clear();
}

// An empty link_ means that the name is the pty itself or that the port was moved away, so there
// is nothing to remove.
TestPort::~TestPort() {
  std::error_code ignored;
  if (!link_.empty()) std::filesystem::remove(link_, ignored);
}

std::string missing_port() {
  return platform() == Platform::Wine ? "COM250" : "/dev/velk-no-such-port";
}

}  // namespace velk_update::testing
