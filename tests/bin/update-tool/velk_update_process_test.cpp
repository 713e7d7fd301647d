// velk-update as an operator runs it: a separate process with its standard
// streams captured, against the simulated device on a pseudo-terminal.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bin/update-tool/cli/cli.hpp"
#include "sim/sim_device.hpp"
#include "support/child_process.hpp"
#include "support/velk_update_program.hpp"

namespace {

using namespace std::chrono_literals;
using velk_sim::Command;
using velk_sim::Reaction;
using velk_sim::SimDevice;
using velk_update::testing::ChildOptions;
using velk_update::testing::ChildResult;
using velk_update::testing::ErrSink;
using velk_update::testing::expected;
using velk_update::testing::file_argument;
using velk_update::testing::mask_times;
using velk_update::testing::missing_port;
using velk_update::testing::OutSink;
using velk_update::testing::platform;
using velk_update::testing::Platform;
using velk_update::testing::run_velk_update;
using velk_update::testing::TestPort;

constexpr const char* kDone = "Update complete, shut down to finalize\n";

Reaction failing_with(std::uint16_t status) {
  Reaction reaction;
  reaction.status = status;
  return reaction;
}

std::string info(std::string_view target, std::string_view message) {
  return "[<time> INFO  " + std::string(target) + "] " + std::string(message) + "\n";
}

class VelkUpdateProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velk-process-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  SimDevice& device() {
    if (!device_) {
      auto started = SimDevice::start();
      if (!started) ADD_FAILURE() << started.error();
      device_ = std::move(*started);
    }
    return *device_;
  }

  // The device's port as the program under test names it.
  std::string port(std::string_view letters = {}) { return map(device(), letters); }

  std::string map(const SimDevice& sim, std::string_view letters = {}) {
    auto mapped = TestPort::map(sim.port(), letters);
    if (!mapped) {
      ADD_FAILURE() << mapped.error();
      return sim.port();
    }
    ports_.push_back(std::move(*mapped));
    return ports_.back().name();
  }

  std::string image(std::size_t size) {
    return image(size, "image-" + std::to_string(size) + ".bin");
  }

  // An image file named `name`; its path as the program under test takes it.
  std::string image(std::size_t size, const std::string& name) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(size));
    image_ = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return file_argument(path);
  }

  std::string missing_file() const { return file_argument(dir_ / "missing.bin"); }

  ChildResult velk_update(std::vector<std::string> args, std::vector<std::string> env = {},
                          ErrSink err = ErrSink::Pipe, OutSink out = OutSink::Pipe) {
    ChildOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    options.err = err;
    options.out = out;
    return run_velk_update(options);
  }

  std::filesystem::path dir_;
  std::unique_ptr<SimDevice> device_;
  std::vector<TestPort> ports_;
  std::vector<std::uint8_t> image_;
};

TEST_F(VelkUpdateProcess, HelpAndVersionTouchNeitherFileNorPort) {
  const std::string port = this->port();
  for (const char* flag : {"--help", "-V"}) {
    auto run = velk_update({port, missing_file(), flag}, {"LOG=trace"});
    EXPECT_EQ(run.status, 0) << flag;
    EXPECT_FALSE(run.out.empty()) << flag;
    EXPECT_EQ(run.err, "") << flag;
  }
  EXPECT_TRUE(device().received().empty());
}

// The process writes exactly what the command-line decision says, byte for
// byte (line feeds only, whatever the system), on the stream it names, and
// ends with its status; neither a pipe nor a file is a terminal, so the text
// is plain.
TEST_F(VelkUpdateProcess, CommandLineOutcomesReachTheirStreams) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"--help"}, {"-V"}, {}, {"a", "b", "c"}, {"--bogus=1"}, {"COM3", ""}, {"--h\u00fclp"}};
  for (const auto& args : command_lines) {
    std::vector<std::string> words = {VELK_UPDATE_PATH};
    words.insert(words.end(), args.begin(), args.end());
    const auto decided = update_tool::decide_command_line(words, {});
    const auto& expected = std::get<front_end::ExitOutput>(decided);
    for (const bool to_files : {false, true}) {
      auto run = to_files ? velk_update(args, {"TERM=xterm"}, ErrSink::File, OutSink::File)
                          : velk_update(args, {"TERM=xterm"});
      const std::string label = ::testing::PrintToString(args) + (to_files ? " to files" : "");
      EXPECT_EQ(run.status, expected.status) << label;
      EXPECT_EQ(run.out, expected.stream == front_end::Stream::Out ? expected.text : "") << label;
      EXPECT_EQ(run.err, expected.stream == front_end::Stream::Err ? expected.text : "") << label;
    }
  }
}

TEST_F(VelkUpdateProcess, UnreadableFirmwareFailsBeforeAnyPortIsTouched) {
  const std::string port = this->port();
  struct Case {
    std::string path;
    std::string form;
  } cases[] = {
      {missing_file(), "TransportError(IoError(" + expected().missing_file + "))"},
      {file_argument(dir_), "TransportError(IoError(" + expected().directory_file + "))"},
  };
  for (const auto& c : cases) {
    auto run = velk_update({port, c.path}, {"LOG=info"});
    EXPECT_EQ(run.status, 1) << c.path;
    EXPECT_EQ(run.out, "") << c.path;
    EXPECT_EQ(mask_times(run.err), info("update_tool", "Reading binary") +
                                       "[<time> ERROR update_tool] Error during update process:\n"
                                       "    " +
                                       c.form + "\n")
        << c.path;
  }
  EXPECT_TRUE(device().received().empty());
}

// The port named where the firmware file belongs, the arguments swapped: it
// is refused as soon as it is opened, before the device's bytes are taken
// from it or anything is sent. Windows reaches COM10 and up by device path.
TEST_F(VelkUpdateProcess, PortGivenAsTheFirmwareIsRefusedAtOnce) {
  const std::string port = this->port();
  ChildOptions options;
  options.args = {image(100), platform() == Platform::Wine ? "\\\\.\\" + port : port};
  options.env = {"LOG=info"};
  options.limit = 10s;
  auto run = run_velk_update(options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(mask_times(run.err),
            info("update_tool", "Reading binary") +
                "[<time> ERROR update_tool] Error during update process:\n"
                "    TransportError(IoError(Error { kind: InvalidInput, message: \"firmware file "
                "is a terminal or serial port; PORT comes before BINARY\" }))\n");
  EXPECT_TRUE(device().received().empty());
  std::cout << "[ info     ] refused in " << run.elapsed.count() << " ms\n";
}

// Over the 4 GiB the update can address: refused from the size the file
// system reports, without the memory to hold the file or the time to read it.
TEST_F(VelkUpdateProcess, FirmwareOverTheLimitIsRefusedUnread) {
  const auto sparse = dir_ / "sparse.bin";
  std::ofstream(sparse, std::ios::binary).put('\0');
  std::filesystem::resize_file(sparse, std::uintmax_t{5} << 30);
  ChildOptions options;
  options.args = {port(), file_argument(sparse)};
  options.limit = 10s;
  auto run = run_velk_update(options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(mask_times(run.err),
            "[<time> ERROR update_tool] Error during update process:\n"
            "    TransportError(IoError(Custom { kind: FileTooLarge, error: \"firmware image of "
            "5368709120 bytes does not fit the 32-bit update offset (at most 4294967296 "
            "bytes)\" }))\n");
  EXPECT_LT(run.peak_memory_kib, 256 * 1024);
  EXPECT_TRUE(device().received().empty());
  std::cout << "[ info     ] refused in " << run.elapsed.count() << " ms, peak memory "
            << run.peak_memory_kib << " KiB\n";
}

// Not every file that is no regular file is a port: the null device is an
// empty image, and a FIFO is read once its writer has come, which here is
// well after velk-update has opened it.
TEST_F(VelkUpdateProcess, NullDeviceAndFifoAreReadAsFiles) {
  {
    SCOPED_TRACE("null device");
    auto run = velk_update({port(), platform() == Platform::Wine ? "NUL" : "/dev/null"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kDone);
    EXPECT_TRUE(device().region().empty());
    EXPECT_TRUE(device().reset_scheduled());
  }
  // A Unix FIFO has no counterpart on Windows, and Wine reads one that has no
  // writer yet as empty.
  if (platform() == Platform::Wine) return;
  SCOPED_TRACE("FIFO");
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto started = SimDevice::start();
  ASSERT_TRUE(started) << started.error();
  image(1000);
  std::thread writer([&] {
    // Not blocking: a reader that never comes must not hang the test.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 1000; ++tries) {
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(10ms);
    }
    if (fd < 0) return;
    std::this_thread::sleep_for(200ms);
    ::fcntl(fd, F_SETFL, 0);
    (void)!::write(fd, image_.data(), image_.size());
    ::close(fd);
  });
  auto run = velk_update({map(**started), file_argument(fifo)});
  writer.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kDone);
  EXPECT_EQ((*started)->region(), image_);
}

TEST_F(VelkUpdateProcess, SuccessfulRunAtInfoWritesFiveRecordsThenTheCompletionLine) {
  auto run = velk_update({port(), image(100)}, {"LOG=info"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kDone);
  EXPECT_EQ(mask_times(run.err),
            info("update_tool", "Reading binary") + info("update_tool", "Opening serial port") +
                info("velk_update", "Erasing update region") +
                info("velk_update", "Writing update") +
                info("velk_update", "Requesting firmware update at next shutdown"));
  EXPECT_EQ(device().region(), image_);
  EXPECT_TRUE(device().reset_scheduled());
  EXPECT_FALSE(device().in_byte_mode());
}

TEST_F(VelkUpdateProcess, DefaultFilterShowsOnlyTheCompletionLine) {
  auto run = velk_update({port(), image(0)});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kDone);
  EXPECT_EQ(run.err, "");
  // An empty image is erased and scheduled, with no write.
  std::vector<Command> commands;
  for (const auto& frame : device().frames()) commands.push_back(frame.command());
  EXPECT_THAT(commands,
              ::testing::ElementsAre(Command::EraseSwap, Command::RequestReset, Command::Disable));
}

TEST_F(VelkUpdateProcess, FailedDisableAfterSuccessIsLoggedAndStillSucceeds) {
  device().on_command(Command::Disable, failing_with(1000));
  auto run = velk_update({port(), image(40)});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kDone);
  EXPECT_EQ(mask_times(run.err),
            "[<time> ERROR velk_update::byte_mode] Error exiting byte mode: "
            "DataError(InvalidErrorCode(1000))\n");
}

// The update is done before the completion line is written; a standard output
// that is gone cannot turn it into a failure or a crash.
TEST_F(VelkUpdateProcess, CompletedUpdateSurvivesAMissingStandardOutput) {
  for (auto out :
       {velk_update::testing::OutSink::Closed, velk_update::testing::OutSink::BrokenPipe}) {
    auto started = SimDevice::start();
    ASSERT_TRUE(started);
    ChildOptions options;
    options.args = {map(**started), image(33)};
    options.out = out;
    auto run = run_velk_update(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ((*started)->region(), image_);
  }
}

TEST_F(VelkUpdateProcess, PortFailures) {
  struct Case {
    std::vector<std::string> port;  // none: found automatically
    std::string form;
  } cases[] = {
      {{missing_port()},
       R"(TransportError(SerialPortError(Error { kind: NoDevice, description: ")" +
           expected().missing_port + R"(" })))"},
      {{}, "ApplicationError(NoMicroPresent)"},
  };
  const std::string firmware = image(10);
  for (const auto& c : cases) {
    auto args = c.port;
    args.push_back(firmware);
    auto run = velk_update(args, {"LOG=info"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(mask_times(run.err), info("update_tool", "Reading binary") +
                                       info("update_tool", "Opening serial port") +
                                       "[<time> ERROR update_tool] Error during update process:\n"
                                       "    " +
                                       c.form + "\n");
  }
}

// Filters on a run whose erase fails: one record of every kind appears there.
TEST_F(VelkUpdateProcess, FilterSpecifications) {
  const std::string erase_failed = "DataError(McuError(InvalidDevice))";
  const std::string tool_error =
      "[<time> ERROR update_tool] Error during update process:\n    " + erase_failed + "\n";
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> must;      // lines (masked) that must appear
    std::vector<std::string> must_not;  // texts that must not appear
    bool exact_empty = false;
  } cases[] = {
      {{"LOG=off"}, {}, {}, true},
      {{"LOG="}, {tool_error}, {"INFO", "DEBUG"}},
      {{"LOG=INFO"}, {info("velk_update", "Erasing update region"), tool_error}, {"DEBUG"}},
      {{"VELK_LOG=trace", "LOG=debug"},
       {"[<time> DEBUG velk_update::byte_mode] Reading response to command\n", tool_error},
       {"TRACE"}},
      {{"LOG=velk_update=debug"},
       {info("velk_update", "Erasing update region"),
        "[<time> DEBUG velk_update::byte_mode] Sending command "},
       {"update_tool", "TRACE"}},
      {{"LOG=velk_update::byte_mode=trace,warn"},
       {"[<time> TRACE velk_update::byte_mode] Received header bytes: ", tool_error},
       {"INFO"}},
      {{"LOG=velk_update=loud"},
       {"warning: invalid logging spec 'loud', ignoring it\n", tool_error},
       {"INFO", "DEBUG"}},
      // Non-ASCII text in the filter is read as the operator typed it.
      {{"LOG=warn,\u00e9,velk_update=l\u00fcd"},
       {"warning: invalid logging spec 'l\u00fcd', ignoring it\n", tool_error},
       {"INFO", "DEBUG"}},
      {{"LOG=info/a/b"},
       {"warning: invalid logging spec 'info/a/b', ignoring it (too many '/'s)\n", tool_error},
       {"INFO"}},
      {{"LOG=info/("},
       {"warning: invalid regex filter - ", info("velk_update", "Erasing update region"),
        tool_error},
       {"DEBUG"}},
  };
  for (const auto& c : cases) {
    auto started = SimDevice::start();
    ASSERT_TRUE(started);
    auto& sim = **started;
    sim.on_command(Command::EraseSwap, failing_with(1));
    auto run = velk_update({map(sim), image(64)}, c.env);
    const std::string err = mask_times(run.err);
    const std::string label = ::testing::PrintToString(c.env);
    EXPECT_EQ(run.status, 1) << label;
    EXPECT_EQ(run.out, "") << label;
    if (c.exact_empty) {
      EXPECT_EQ(err, "") << label;
    }
    for (const auto& text : c.must) EXPECT_THAT(err, ::testing::HasSubstr(text)) << label;
    for (const auto& text : c.must_not)
      EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr(text))) << label;
  }
}

TEST_F(VelkUpdateProcess, MessagePatternKeepsOnlyMatchingRecords) {
  auto run = velk_update({port(), image(64)}, {"LOG=info/Writing"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kDone);
  EXPECT_EQ(mask_times(run.err), info("velk_update", "Writing update"));
}

TEST_F(VelkUpdateProcess, ColourForcedIntoAFile) {
  auto run = velk_update({missing_port(), missing_file()}, {"LOG=info", "VELK_LOG_STYLE=always"},
                         ErrSink::File);
  EXPECT_EQ(run.status, 1);
  const std::string open = "\x1b[0m\x1b[38;5;8m[\x1b[0m";
  const std::string close = "\x1b[0m\x1b[38;5;8m]\x1b[0m";
  EXPECT_EQ(mask_times(run.err),
            open + "<time> \x1b[0m\x1b[32mINFO \x1b[0m update_tool" + close + " Reading binary\n" +
                open + "<time> \x1b[0m\x1b[1m\x1b[31mERROR\x1b[0m update_tool" + close +
                " Error during update process:\n    TransportError(IoError(" +
                expected().missing_file + "))\n");
}

TEST_F(VelkUpdateProcess, ColourDecisionInAutoMode) {
  struct Case {
    std::vector<std::string> env;
    ErrSink err;
    bool colour;
  } cases[] = {
      {{"TERM=xterm"}, ErrSink::Terminal, true},
      {{}, ErrSink::Terminal, true},
      {{"TERM=dumb"}, ErrSink::Terminal, false},
      {{"TERM=xterm", "NO_COLOR="}, ErrSink::Terminal, false},
      {{"TERM=xterm", "VELK_LOG_STYLE=never"}, ErrSink::Terminal, false},
      {{"TERM=xterm", "VELK_LOG_STYLE=Always"}, ErrSink::File, false},
      {{"TERM=xterm"}, ErrSink::Pipe, false},
  };
  for (const auto& c : cases) {
    auto env = c.env;
    env.push_back("LOG=info");
    auto run = velk_update({missing_port(), missing_file()}, env, c.err);
    const std::string label = ::testing::PrintToString(env);
    EXPECT_EQ(run.status, 1) << label;
    EXPECT_THAT(run.err, ::testing::HasSubstr("Reading binary")) << label;
    // Wine's console redraws a terminal with sequences of its own; colour is
    // a foreground colour being set.
    EXPECT_EQ(std::regex_search(run.err, std::regex("\x1b\\[[0-9;]*3[1-6]m")), c.colour) << label;
  }
}

TEST_F(VelkUpdateProcess, MessageLineBreaksIndentContinuationLines) {
  auto run = velk_update({missing_port() + "\nsecond\nthird", image(1)},
                         {"LOG=velk_update::byte_mode=debug"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(mask_times(run.err), "[<time> DEBUG velk_update::byte_mode] Opening port " +
                                     missing_port() +
                                     "\n"
                                     "    second\n"
                                     "    third\n");
}

// Files and ports are named in the operator's own letters; the names reach
// the system as they were typed.
TEST_F(VelkUpdateProcess, FirmwareFileNamedInAnyScript) {
  auto run = velk_update({port(), image(100, "\u0444\u0438\u0440\u043c-Jos\u00e9.bin")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kDone);
  EXPECT_EQ(device().region(), image_);
}

// The port's name also passes a message pattern with a non-ASCII letter,
// which keeps only the one record that names the port.
TEST_F(VelkUpdateProcess, PortNamedInAnyScript) {
  const std::string name = port("\u00e9");
  auto run = velk_update({name, image(70)}, {"LOG=velk_update::byte_mode=debug/\u00e9"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kDone);
  EXPECT_EQ(mask_times(run.err),
            "[<time> DEBUG velk_update::byte_mode] Opening port " + name + "\n");
  EXPECT_EQ(device().region(), image_);
}

// A system message in the system's language reaches a file as UTF-8. Where
// the Russian locale is not installed, LOCPATH names where it was made.
TEST_F(VelkUpdateProcess, SystemErrorTextInTheSystemLanguageReachesAFileAsUtf8) {
  std::vector<std::string> env = {"LANG=ru_RU.UTF-8"};
  if (const char* locales = std::getenv("LOCPATH"))
    env.push_back(std::string("LOCPATH=") + locales);
  auto run = velk_update({missing_port(), missing_file()}, env, ErrSink::File);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(mask_times(run.err),
            "[<time> ERROR update_tool] Error during update process:\n    TransportError(IoError(" +
                expected().missing_file_in_russian + "))\n");
}

}  // namespace
