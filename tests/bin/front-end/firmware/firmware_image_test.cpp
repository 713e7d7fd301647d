#include "bin/front-end/firmware/firmware_image.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/image_limit.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#endif

namespace front_end {
namespace {

using namespace std::chrono_literals;
using velk_update::image_too_large;
using velk_update::IoError;
using velk_update::IoErrorKind;
using velk_update::Result;

std::vector<std::uint8_t> bytes_of(const FirmwareImage& image) {
  return {image.bytes().begin(), image.bytes().end()};
}

std::uint8_t byte_at(std::size_t offset) {
  return static_cast<std::uint8_t>(offset * 7 + 3);
}

// A file that holds `length` bytes (or never ends), handed out at most seven
// at a time, and that remembers how much room it was ever given at once.
struct Source {
  std::optional<std::size_t> length;
  std::size_t given = 0;
  std::size_t most_room = 0;
  std::vector<std::size_t> buffer_sizes{};  // each size the buffer had, in order
  int reads = 0;

  Result<std::size_t, IoError> read(std::span<std::uint8_t> room) {
    ++reads;
    most_room = std::max(most_room, given + room.size());
    if (buffer_sizes.empty() || buffer_sizes.back() != given + room.size()) {
      buffer_sizes.push_back(given + room.size());
    }
    std::size_t n = std::min<std::size_t>(room.size(), 7);
    if (length) n = std::min(n, *length - given);
    for (std::size_t i = 0; i < n; ++i) room[i] = byte_at(given + i);
    given += n;
    return n;
  }
};

TEST(ReadToEnd, NeverHoldsMoreThanOneBytePastTheLimit) {
  constexpr std::uint64_t kLimit = 100;
  const IoError out_of_memory = IoError::from_kind(IoErrorKind::OutOfMemory);
  struct Case {
    const char* name;
    std::uint64_t reported_size;
    std::optional<std::size_t> length;  // none: it never ends
    std::optional<IoError> refusal;     // none: read whole
  } cases[] = {
      {"reported over the limit", kLimit + 1, kLimit + 1, image_too_large(kLimit + 1, kLimit)},
      {"endless stream", 0, std::nullopt, image_too_large(std::nullopt, kLimit)},
      {"stream one past the limit", 0, kLimit + 1, image_too_large(std::nullopt, kLimit)},
      {"file grown past the limit", 10, 5000, image_too_large(std::nullopt, kLimit)},
      {"stream of exactly the limit", 0, kLimit, std::nullopt},
      {"file of exactly the limit", kLimit, kLimit, std::nullopt},
      {"file shrunk since", 60, 20, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source{c.length};
    const auto image = read_to_end(c.reported_size, kLimit, out_of_memory,
                                   [&](std::span<std::uint8_t> room) { return source.read(room); });
    EXPECT_LE(source.most_room, kLimit + 1);
    if (c.refusal) {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error(), *c.refusal);
      if (c.reported_size > kLimit) {
        EXPECT_EQ(source.reads, 0);
      }
      continue;
    }
    ASSERT_TRUE(image) << image.error().to_string();
    std::vector<std::uint8_t> expected(*c.length);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = byte_at(i);
    EXPECT_EQ(bytes_of(*image), expected);
  }
}

// A stream's buffer doubles, and near the limit goes straight to one byte past
// it: growing by that byte alone would copy the whole image once more.
TEST(ReadToEnd, StreamBufferGrowsStraightToOnePastTheLimit) {
  Source endless{};
  const auto image = read_to_end(0, 3 * 4096, IoError::from_kind(IoErrorKind::OutOfMemory),
                                 [&](std::span<std::uint8_t> room) { return endless.read(room); });
  ASSERT_FALSE(image);
  EXPECT_EQ(endless.buffer_sizes, (std::vector<std::size_t>{4096, 8192, 3 * 4096 + 1}));

  Source endless_too{};
  (void)read_to_end(0, 2 * 4096, IoError::from_kind(IoErrorKind::OutOfMemory),
                    [&](std::span<std::uint8_t> room) { return endless_too.read(room); });
  EXPECT_EQ(endless_too.buffer_sizes, (std::vector<std::size_t>{4096, 2 * 4096 + 1}));
}

#ifdef _WIN32

TEST(ReadFirmwareImage, NulIsAnEmptyFile) {
  const auto image = read_firmware_image(L"NUL");
  ASSERT_TRUE(image) << image.error().to_string();
  EXPECT_TRUE(image->bytes().empty());
}

#else

// A port named where the firmware belongs is refused before a byte is taken
// from it: what the device sent is still there for whoever opens it properly.
TEST(ReadFirmwareImage, TerminalIsRefusedUnread) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  ASSERT_EQ(::write(master, "banner", 6), 6);

  const auto image = read_firmware_image(::ttyname(slave));
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().to_string(),
            "Error { kind: InvalidInput, message: \"firmware file is a terminal or serial port; "
            "PORT comes before BINARY\" }");

  ::fcntl(slave, F_SETFL, O_NONBLOCK);
  char left[16] = {};
  EXPECT_EQ(::read(slave, left, sizeof left), 6);
  ::close(slave);
  ::close(master);
}

TEST(ReadFirmwareImage, NullDeviceIsAnEmptyFile) {
  const auto image = read_firmware_image("/dev/null");
  ASSERT_TRUE(image) << image.error().to_string();
  EXPECT_TRUE(image->bytes().empty());
}

// A device is refused before it is read: /dev/zero and /dev/urandom would be
// read to the image limit (4 GiB, far beyond a board's memory), a disk
// further still.
TEST(ReadFirmwareImage, DevicesOtherThanTheNullDeviceAreRefusedUnread) {
  std::vector<std::filesystem::path> devices = {"/dev/zero", "/dev/urandom", "/dev/full"};
  std::error_code ec;
  for (const auto& disk : std::filesystem::directory_iterator("/sys/block", ec)) {
    const std::filesystem::path node = "/dev" / disk.path().filename();
    struct stat info{};
    if (::stat(node.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
      devices.push_back(node);
      break;
    }
  }
  for (const auto& device : devices) {
    SCOPED_TRACE(device.string());
    const auto image = read_firmware_image(device);
    ASSERT_FALSE(image);
    // A disk this user may not open fails with the system's refusal instead.
    if (image.error().kind() == IoErrorKind::PermissionDenied) continue;
    EXPECT_EQ(image.error().to_string(),
              "Error { kind: InvalidInput, message: \"firmware file is a device, not a file\" }");
  }
}

// A file still being written while it is read would be flashed as far as it
// had got: a change of its size during the read refuses it.
TEST(ReadFirmwareImage, AFileThatChangesWhileItIsReadIsRefused) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("velk-firmware-growing-" + std::to_string(::getpid()));
  {
    std::vector<char> start(32 << 20, 'x');
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(start.data(), 1, start.size(), file), start.size());
    std::fclose(file);
  }
  std::atomic<bool> stop{false};
  std::atomic<bool> writing{false};
  // Appends without a pause until the read is over (and 256 MiB at most).
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::vector<char> chunk(4096, 'y');
    for (int i = 0; fd >= 0 && !stop && i < 65'536; ++i) {
      if (::write(fd, chunk.data(), chunk.size()) < 0) break;
      writing = true;
    }
    if (fd >= 0) ::close(fd);
  });
  while (!writing) std::this_thread::yield();
  const auto image = read_firmware_image(path);
  stop = true;
  writer.join();
  std::filesystem::remove(path);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().to_string(),
            "Error { kind: InvalidData, message: \"firmware file changed while it was read\" }");
}

// Opened by name, a pipe reads as before: one whose writer is done (as
// /dev/stdin after `cat fw.bin |`) at once, and a FIFO nobody has opened
// for writing yet only once a writer has come and gone.
TEST(ReadFirmwareImage, PipesAreReadToTheirEnd) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 255};
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ASSERT_EQ(::write(pipe[1], bytes.data(), bytes.size()), 5);
  ::close(pipe[1]);
  const auto piped = read_firmware_image("/proc/self/fd/" + std::to_string(pipe[0]));
  ::close(pipe[0]);
  ASSERT_TRUE(piped) << piped.error().to_string();
  EXPECT_EQ(bytes_of(*piped), bytes);

  const auto fifo =
      std::filesystem::temp_directory_path() / ("velk-firmware-fifo-" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return read_firmware_image(fifo); });
  EXPECT_EQ(reading.wait_for(300ms), std::future_status::timeout) << "did not wait for a writer";
  // Not blocking: a reader that has already given up must fail the test, not
  // hang it.
  int writer = -1;
  for (int tries = 0; writer < 0 && tries < 1000; ++tries) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(writer, 0) << "the reader never opened the FIFO";
  ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), 5);
  ::close(writer);
  const auto image = reading.get();
  std::filesystem::remove(fifo);
  ASSERT_TRUE(image) << image.error().to_string();
  EXPECT_EQ(bytes_of(*image), bytes);
}

#endif

}  // namespace
}  // namespace front_end
