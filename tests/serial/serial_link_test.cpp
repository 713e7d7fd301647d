// The serial link on a pseudo-terminal: the test holds the master side and
// plays the device byte by byte.

#include "serial/serial_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "lib/device.hpp"
#include "serial/uucp_lock.hpp"
#include "sim/pty.hpp"
#include "support/holding_child.hpp"
#include "support/system_lock_directory.hpp"
#include "support/unanswered_ioctl.hpp"

namespace velk_update {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pty = velk_sim::Pty::open();
    ASSERT_TRUE(pty) << pty.error();
    pty_.emplace(std::move(pty).value());
  }

  // Whether this system reports a terminal's exclusive flag (TIOCGEXCL). Every
  // Linux kernel since 3.8 does; qemu's user-mode emulator does not ask the
  // kernel, so neither the link nor a test can see the flag there.
  bool exclusive_flag_readable() {
    int exclusive = 0;
    return ioctl(pty_->master(), TIOCGEXCL, &exclusive) == 0 || !testing::unanswered_ioctl(errno);
  }

  SerialLink open_link() {
    auto link = SerialLink::open(pty_->port(), kDeviceBaudRate);
    EXPECT_TRUE(link) << link.error().to_string();
    return std::move(link).value();
  }

  // The device sends.
  void device_writes(const Bytes& bytes) {
    ASSERT_EQ(::write(pty_->master(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  // What the device received within `wait`.
  Bytes device_reads(std::size_t count, std::chrono::milliseconds wait = 2s) {
    Bytes out;
    const auto deadline = Clock::now() + wait;
    while (out.size() < count && Clock::now() < deadline) {
      pollfd pfd{pty_->master(), POLLIN, 0};
      if (poll(&pfd, 1, 50) <= 0) continue;
      std::uint8_t chunk[512];
      const ssize_t n = ::read(pty_->master(), chunk, sizeof chunk);
      if (n > 0) out.insert(out.end(), chunk, chunk + n);
    }
    return out;
  }

  std::optional<velk_sim::Pty> pty_;
};

Bytes iota_bytes(std::size_t count) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

TEST_F(SerialLinkTest, OpenAppliesTheDeviceLineSettingsOverACookedTerminal) {
  // Leave the terminal the way a login or an earlier program might have:
  // canonical, echoing, translating, flow-controlled, 7E1 at 9600.
  const int probe = ::open(pty_->port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(probe, &cooked), 0);
  // Also the flags raw settings tend to forget, which still fold case or
  // map line ends on some systems.
  cooked.c_iflag |= ICRNL | IXON | IXOFF | ISTRIP | INLCR | BRKINT | PARMRK | IUCLC | IMAXBEL;
  cooked.c_oflag |= OPOST | ONLCR | OLCUC | OCRNL | OFILL;
  cooked.c_lflag |=
      ICANON | ECHO | ISIG | IEXTEN | XCASE | ECHOE | ECHOCTL | EXTPROC | NOFLSH | TOSTOP;
  cooked.c_cflag =
      (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
  cfsetspeed(&cooked, B9600);
  ASSERT_EQ(tcsetattr(probe, TCSANOW, &cooked), 0);

  SerialLink link = open_link();
  EXPECT_EQ(link.port_name(), pty_->port());
  EXPECT_EQ(link.timeout(), 0ns);

  termios now{};
  ASSERT_EQ(tcgetattr(probe, &now), 0);
  ::close(probe);
  EXPECT_EQ(cfgetispeed(&now), B115200);
  EXPECT_EQ(cfgetospeed(&now), B115200);
  EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(now.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL), 0u);
  EXPECT_EQ(now.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  // No processing at all: the device's settings name no such flag.
  EXPECT_EQ(now.c_iflag, 0u);
  EXPECT_EQ(now.c_oflag, 0u);
  EXPECT_EQ(now.c_lflag, 0u);

  // Every byte value passes unchanged both ways; these are the ones a
  // terminal likes to act on: NUL, CR, LF, ^C, XON, XOFF, DEL.
  Bytes special = {0x00, 0x0D, 0x0A, 0x03, 0x11, 0x13, 0x7F};
  Bytes all = iota_bytes(256);
  all.insert(all.end(), special.begin(), special.end());
  ASSERT_TRUE(link.set_timeout(2s));
  device_writes(all);
  Bytes got(all.size());
  ASSERT_TRUE(link.read_exact(got));
  EXPECT_EQ(got, all);

  ASSERT_TRUE(link.write_all(all));
  ASSERT_TRUE(link.flush());
  EXPECT_EQ(device_reads(all.size()), all);
  // Nothing came back as an echo either.
  ASSERT_TRUE(link.set_timeout(50ms));
  std::uint8_t extra[8];
  EXPECT_FALSE(link.read(extra));
}

TEST_F(SerialLinkTest, OpenSendsNothingAndKeepsWhatAlreadyArrived) {
  device_writes({0x42, 0x43});
  SerialLink link = open_link();
  ASSERT_TRUE(link.set_timeout(1s));
  Bytes got(2);
  ASSERT_TRUE(link.read_exact(got));
  EXPECT_EQ(got, (Bytes{0x42, 0x43}));
  EXPECT_TRUE(device_reads(1, 100ms).empty());
}

TEST(SerialLinkOpen, MissingPortIsNoDeviceWithTheSystemText) {
  auto link = SerialLink::open("/dev/velk-no-such-port", kDeviceBaudRate);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), (SerialError{SerialErrorKind::no_device(), std::strerror(ENOENT),
                                       PortRefusal{PortRefusal::Kind::Gone, ENOENT}}));
}

TEST(SerialLinkOpen, FileThatIsNotATerminalIsRefusedWithTheTerminalError) {
  auto link = SerialLink::open("/dev/null", kDeviceBaudRate);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), (SerialError{SerialErrorKind::io_kind(IoErrorKind::Other),
                                       std::strerror(ENOTTY), PortRefusal{{}, ENOTTY}}));
}

TEST_F(SerialLinkTest, PortHeldByAnotherLinkIsNoDeviceUntilReleased) {
  {
    SerialLink first = open_link();
    auto second = SerialLink::open(pty_->port(), kDeviceBaudRate);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, SerialErrorKind::no_device());
    // Root passes TIOCEXCL and meets the lock, which names this process, or
    // flock where there is no lock directory; other users meet TIOCEXCL.
    const std::string description = second.error().description;
    const auto lock_dir = testing::system_lock_directory();
    const std::string locked = lock_dir
                                   ? std::string(std::strerror(EBUSY)) + " (locked by process " +
                                         std::to_string(::getpid()) + " through " +
                                         (*lock_dir / uucp_lock_name(pty_->port())).string() + ")"
                                   : std::string();
    EXPECT_TRUE(description == std::strerror(EWOULDBLOCK) || description == std::strerror(EBUSY) ||
                description == locked)
        << description;

    // A moved link still holds the port; the moved-from one closes nothing.
    SerialLink moved = std::move(first);
    EXPECT_FALSE(SerialLink::open(pty_->port(), kDeviceBaudRate));
  }
  EXPECT_TRUE(SerialLink::open(pty_->port(), kDeviceBaudRate));
}

TEST_F(SerialLinkTest, PortAnotherProgramHoldsExclusivelyIsRefusedAndKeepsItsClaim) {
  if (!exclusive_flag_readable()) GTEST_SKIP() << "TIOCGEXCL is not implemented here";
  // As screen holds a port: open and set the terminal's exclusive flag, which
  // root would pass when opening.
  const int other = ::open(pty_->port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(other, &before), 0);

  {
    auto link = SerialLink::open(pty_->port(), kDeviceBaudRate);
    // Opened anyway, it would show below what its closing does to the flag.
    EXPECT_FALSE(link);
    if (!link) {
      EXPECT_EQ(
          link.error(),
          (SerialError{
              SerialErrorKind::no_device(), std::strerror(EBUSY),
              PortRefusal{PortRefusal::Kind::Held, EBUSY, {PortRefusal::Claim::ExclusiveFlag}}}));
    }
  }

  // The other program's flag and line settings are as it left them.
  int exclusive = 0;
  ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  termios after{};
  ASSERT_EQ(tcgetattr(other, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  ::close(other);
}

TEST_F(SerialLinkTest, OwnExclusiveFlagIsClearedAtClose) {
  if (!exclusive_flag_readable()) GTEST_SKIP() << "TIOCGEXCL is not implemented here";
  const int other = ::open(pty_->port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  int exclusive = 0;
  {
    SerialLink link = open_link();
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
  }
  ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ::close(other);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_F(SerialLinkTest, LockFilesAreHonouredTakenAndRemoved) {
  const auto dir = testing::system_lock_directory();
  if (!dir) GTEST_SKIP() << "no writable /run/lock or /var/lock";
  const std::filesystem::path lock_file = *dir / uucp_lock_name(pty_->port());
  // The lock this test writes must not outlive it, whatever happens.
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } remove{lock_file};

  // minicom holds the port (this test's parent stands in for it).
  std::ofstream(lock_file, std::ios::binary) << testing::lock_text(::getppid());
  auto refused = SerialLink::open(pty_->port(), kDeviceBaudRate);
  ASSERT_FALSE(refused);
  PortRefusal::Holder minicom{PortRefusal::Claim::LockFile, ::getppid()};
  minicom.lock_path = lock_file.string();
  EXPECT_EQ(refused.error(),
            (SerialError{SerialErrorKind::no_device(),
                         std::string(std::strerror(EBUSY)) + " (locked by process " +
                             std::to_string(::getppid()) + " through " + lock_file.string() + ")",
                         PortRefusal{PortRefusal::Kind::Held, EBUSY, minicom}}));
  EXPECT_EQ(read_text(lock_file), testing::lock_text(::getppid()));

  // minicom was killed and left its lock behind.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  std::ofstream(lock_file, std::ios::binary) << testing::lock_text(gone);
  {
    SerialLink link = open_link();
    EXPECT_EQ(read_text(lock_file), testing::lock_text(::getpid()));
  }
  EXPECT_FALSE(std::filesystem::exists(lock_file));
}

struct RemoveFile {
  std::filesystem::path path;
  ~RemoveFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// Each way another program holds a port gives a refusal that says so, and who
// holds it, besides the description printed as before.
TEST_F(SerialLinkTest, RefusalsSayWhoHoldsThePortAndHow) {
  using Claim = PortRefusal::Claim;
  const std::string port = pty_->port();
  // A claim in place, held while `hold` lives, and the error it is refused with.
  struct Claimed {
    std::shared_ptr<void> hold;
    SerialError expected;
  };
  const auto held = [](std::string description, int code, PortRefusal::Holder holder) {
    return SerialError{SerialErrorKind::no_device(), std::move(description),
                       PortRefusal{PortRefusal::Kind::Held, code, std::move(holder)}};
  };
  struct Case {
    std::string name;
    // Nothing: the claim could not be made.
    std::function<std::optional<Claimed>()> claim;
    bool needs_lock_directory = false;
  };
  const std::vector<Case> cases = {
      {"lock file of another user",
       [&]() -> std::optional<Claimed> {
         const auto dir = testing::system_lock_directory();
         if (!dir) return std::nullopt;
         const std::filesystem::path lock_file = *dir / uucp_lock_name(port);
         auto remove = std::make_shared<RemoveFile>(RemoveFile{lock_file});
         std::ofstream(lock_file, std::ios::binary) << testing::lock_text(::getppid());
         if (::chown(lock_file.c_str(), 1, 1) != 0) return std::nullopt;
         const passwd* user = ::getpwuid(1);
         PortRefusal::Holder holder{Claim::LockFile, ::getppid()};
         holder.lock_path = lock_file.string();
         holder.lock_owner = user != nullptr ? user->pw_name : "1";
         return Claimed{remove,
                        held(std::string(std::strerror(EBUSY)) + " (locked by process " +
                                 std::to_string(::getppid()) + " through " + lock_file.string() +
                                 ", a file of user " + holder.lock_owner + ")",
                             EBUSY, holder)};
       },
       true},
      {"flock",
       [&]() -> std::optional<Claimed> {
         auto fd = std::make_shared<UniqueFd>(::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
         if (!*fd || ::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
         return Claimed{fd, held(std::strerror(EWOULDBLOCK), EWOULDBLOCK, {Claim::Flock})};
       }},
      {"open in another process",
       [&]() -> std::optional<Claimed> {
         auto child = std::make_shared<testing::HoldingChild>(
             "holder", -1, [&] { return ::open(port.c_str(), O_RDWR | O_NOCTTY) >= 0; });
         if (!child->ready()) return std::nullopt;
         return Claimed{
             child, held("Port is open in process " + std::to_string(child->pid()) + " (holder)",
                         EBUSY, {Claim::Open, child->pid(), "holder"})};
       }},
      {"a session's terminal",
       [&]() -> std::optional<Claimed> {
         // A session leader whose terminal the port is, as a login on it.
         auto child = std::make_shared<testing::HoldingChild>(
             "login", -1, [&] { return ::setsid() >= 0 && ::open(port.c_str(), O_RDWR) >= 0; });
         if (!child->ready()) return std::nullopt;
         PortRefusal::Holder holder{Claim::SessionTerminal};
         holder.session = child->pid();
         return Claimed{child, held("Port is the controlling terminal of session " +
                                        std::to_string(child->pid()),
                                    EBUSY, holder)};
       }},
  };
  for (const Case& c : cases) {
    const std::optional<Claimed> claimed = c.claim();
    if (!claimed) {
      EXPECT_TRUE(c.needs_lock_directory) << c.name << ": the claim could not be made";
      continue;
    }
    auto link = SerialLink::open(port, kDeviceBaudRate);
    ASSERT_FALSE(link) << c.name;
    EXPECT_EQ(link.error(), claimed->expected) << c.name << ": " << link.error().to_string();
  }
  // Every claim given back, the port opens.
  EXPECT_TRUE(SerialLink::open(port, kDeviceBaudRate));
}

TEST_F(SerialLinkTest, SilentLineTimesOutAfterTheTimeout) {
  SerialLink link = open_link();
  ASSERT_TRUE(link.set_timeout(100ms));
  EXPECT_EQ(link.timeout(), 100ms);
  std::uint8_t buffer[32];
  const auto start = Clock::now();
  auto got = link.read(buffer);
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), IoError::timed_out());
  EXPECT_EQ(got.error().to_string(), R"(Custom { kind: TimedOut, error: "Operation timed out" })");
  EXPECT_GE(elapsed, 95ms);
  EXPECT_LT(elapsed, 2s);
}

TEST_F(SerialLinkTest, PartialArrivalIsReturnedOnlyWhenTheTimeoutRunsOut) {
  SerialLink link = open_link();
  ASSERT_TRUE(link.set_timeout(150ms));
  device_writes({1, 2, 3, 4, 5});
  std::uint8_t buffer[32];
  const auto start = Clock::now();
  auto got = link.read(buffer);
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, 5u);
  EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_GE(elapsed, 140ms);
}

TEST_F(SerialLinkTest, FortyWaitingBytesAreReadAs32AtOnceThen8AtTheTimeout) {
  SerialLink link = open_link();
  ASSERT_TRUE(link.set_timeout(400ms));
  const Bytes sent = iota_bytes(40);
  device_writes(sent);
  std::uint8_t buffer[32];

  auto start = Clock::now();
  auto first = link.read(buffer);
  const auto first_elapsed = Clock::now() - start;
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 32u);
  EXPECT_EQ(Bytes(buffer, buffer + 32), Bytes(sent.begin(), sent.begin() + 32));
  EXPECT_LT(first_elapsed, 300ms);

  start = Clock::now();
  auto second = link.read(buffer);
  const auto second_elapsed = Clock::now() - start;
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 8u);
  EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(sent.begin() + 32, sent.end()));
  EXPECT_GE(second_elapsed, 390ms);
}

TEST_F(SerialLinkTest, ReadExactGathersArrivalsFromSeparateTimeoutWindows) {
  SerialLink link = open_link();
  ASSERT_TRUE(link.set_timeout(200ms));
  device_writes({1, 2, 3});
  std::thread late([&] {
    std::this_thread::sleep_for(300ms);  // inside the second window
    device_writes({4, 5, 6, 7, 8});
  });
  Bytes got(8);
  auto done = link.read_exact(got);
  late.join();
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(got, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

  // Nothing at all: one window, then the time-out.
  const auto start = Clock::now();
  auto silent = link.read_exact(got);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), IoError::timed_out());
  EXPECT_GE(Clock::now() - start, 190ms);
}

TEST_F(SerialLinkTest, ZeroTimeoutWaitsUntilTheBufferIsFull) {
  SerialLink link = open_link();
  // 999 us is 0 whole milliseconds: no time-out at all.
  for (const auto timeout : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(999us)}) {
    ASSERT_TRUE(link.set_timeout(timeout));
    device_writes({1, 2, 3, 4});
    std::atomic<bool> second_half_sent{false};
    std::thread late([&] {
      std::this_thread::sleep_for(150ms);
      second_half_sent = true;
      device_writes({5, 6, 7, 8});
    });
    std::uint8_t buffer[8];
    auto got = link.read(buffer);
    // The read returned only once the second half had been sent.
    const bool waited = second_half_sent;
    late.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 8u);
    EXPECT_TRUE(waited);
  }
}

TEST_F(SerialLinkTest, SubMillisecondRestOfTheTimeoutIsDropped) {
  SerialLink link = open_link();
  ASSERT_TRUE(link.set_timeout(1900us));
  EXPECT_EQ(link.timeout(), 1900us);  // the duration as given
  std::uint8_t buffer[4];
  auto got = link.read(buffer);  // a 1 ms window, not an endless one
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), IoError::timed_out());
}

TEST_F(SerialLinkTest, EmptyWritesAndReadsTouchNothing) {
  SerialLink link = open_link();
  pty_->close_master();  // any system call on the port would now fail
  EXPECT_TRUE(link.write_all({}));
  EXPECT_TRUE(link.read_exact({}));
  std::uint8_t one = 7;
  EXPECT_FALSE(link.write_all(std::span(&one, 1)));
}

TEST_F(SerialLinkTest, HangUpTurnsIntoAnIoErrorAtOnceAndStaysOne) {
  SerialLink link = open_link();
  ASSERT_TRUE(link.set_timeout(0ns));  // would wait for ever on a live line
  std::thread unplug([&] {
    std::this_thread::sleep_for(100ms);
    pty_->close_master();
  });
  std::uint8_t buffer[8];
  const auto start = Clock::now();
  auto got = link.read(buffer);
  const auto elapsed = Clock::now() - start;
  unplug.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), IoError::from_os(EIO));
  EXPECT_LT(elapsed, 3s);

  // Later calls fail the same way instead of waiting or spinning.
  ASSERT_TRUE(link.set_timeout(5s));
  const auto again = Clock::now();
  auto exact = link.read_exact(buffer);
  ASSERT_FALSE(exact);
  EXPECT_EQ(exact.error(), IoError::from_os(EIO));
  EXPECT_LT(Clock::now() - again, 3s);
  std::uint8_t one = 1;
  auto write = link.write_all(std::span(&one, 1));
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), IoError::from_os(EIO));
  EXPECT_FALSE(link.flush());
}

extern "C" void ignore_signal(int) {}

TEST_F(SerialLinkTest, OnlyReadExactRetriesAnInterruptedRead) {
  struct sigaction action{};
  action.sa_handler = ignore_signal;  // no SA_RESTART: waits end with EINTR
  struct sigaction previous{};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  SerialLink link = open_link();
  ASSERT_TRUE(link.set_timeout(0ns));
  std::atomic<bool> done{false};
  auto interrupt_until_done = [&](pthread_t reader) {
    while (!done) {
      pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(20ms);
    }
  };

  // A plain read hands the interruption to its caller.
  std::optional<Result<std::size_t, IoError>> plain;
  std::thread reader([&] {
    std::uint8_t buffer[4];
    plain.emplace(link.read(buffer));
    done = true;
  });
  interrupt_until_done(reader.native_handle());
  reader.join();
  ASSERT_FALSE(*plain);
  EXPECT_EQ(plain->error().kind(), IoErrorKind::Interrupted);

  // read_exact keeps reading through several interruptions.
  done = false;
  Bytes got(4);
  std::optional<Result<void, IoError>> exact;
  std::thread exact_reader([&] {
    exact.emplace(link.read_exact(got));
    done = true;
  });
  for (int i = 0; i < 5; ++i) {
    pthread_kill(exact_reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(20ms);
  }
  device_writes({9, 8, 7, 6});
  exact_reader.join();
  ASSERT_TRUE(*exact) << exact->error().to_string();
  EXPECT_EQ(got, (Bytes{9, 8, 7, 6}));
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace velk_update
