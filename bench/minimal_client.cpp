// velk-bench-client PORT FILE: the floor for velk-update on this machine. It
// makes the same exchanges as velk-update (console command and 100 ms drain,
// EraseSwap, one WriteSwap per 32-byte chunk, RequestReset, Disable) with bare
// system calls and nothing else: no logging, no error values, no allocation
// per exchange. Like velk-update it drains the transmit queue before and after
// every frame. Exits 0 when every answer had status 0, 1 otherwise.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace {

constexpr std::uint8_t kByteModeCommand[] = {0x03, 'b', 'y', 't', 'e', '_',
                                             'm',  'o', 'd', 'e', 0x0D};
constexpr int kDrainMillis = 100;
constexpr int kAnswerMillis = 5000;
constexpr std::size_t kChunk = 32;

bool fail(const char* what) {
  std::fprintf(stderr, "velk-bench-client: %s: %s\n", what, std::strerror(errno));
  return false;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return fail("write");
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Waits up to `millis` for input; returns the bytes read (0 on time-out), -1 on failure.
ssize_t read_some(int fd, std::uint8_t* into, std::size_t size, int millis) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, millis);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  const ssize_t n = ::read(fd, into, size);
  if (n == 0) {
    errno = EIO;
    return -1;
  }
  if (n < 0 && errno == EAGAIN) return 0;
  return n;
}

bool read_exact(int fd, std::uint8_t* into, std::size_t size) {
  while (size > 0) {
    const ssize_t n = read_some(fd, into, size, kAnswerMillis);
    if (n < 0) return fail("read");
    if (n == 0) {
      errno = ETIMEDOUT;
      return fail("read");
    }
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One exchange: the frame out, the 8-byte answer header and any payload in.
bool exchange(int fd, const std::uint8_t* frame, std::size_t size) {
  if (::tcdrain(fd) != 0) return fail("tcdrain");
  if (!write_all(fd, frame, size)) return false;
  if (::tcdrain(fd) != 0) return fail("tcdrain");
  std::uint8_t header[8];
  if (!read_exact(fd, header, sizeof header)) return false;
  const std::uint32_t length =
      static_cast<std::uint32_t>(header[4]) | static_cast<std::uint32_t>(header[5]) << 8 |
      static_cast<std::uint32_t>(header[6]) << 16 | static_cast<std::uint32_t>(header[7]) << 24;
  if (header[0] != 0x01 || length > 256) {
    std::fprintf(stderr, "velk-bench-client: bad answer header\n");
    return false;
  }
  std::uint8_t payload[256];
  if (!read_exact(fd, payload, length)) return false;
  const unsigned status = header[2] | header[3] << 8;
  if (status != 0) {
    std::fprintf(stderr, "velk-bench-client: status %u\n", status);
    return false;
  }
  return true;
}

void put_header(std::uint8_t* frame, std::uint8_t kind, std::uint32_t payload_length) {
  frame[0] = 0x01;
  frame[1] = kind;
  frame[2] = 0;
  frame[3] = 0;
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<std::uint8_t>(payload_length >> (8 * i));
}

bool read_file(const char* path, std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(path);
  struct stat info{};
  if (::fstat(fd, &info) != 0) return fail(path);
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n <= 0) return fail(path);
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

bool update(int fd, std::span<const std::uint8_t> image) {
  // Console command, then drop what the console prints until it is quiet for 100 ms.
  if (!write_all(fd, kByteModeCommand, sizeof kByteModeCommand)) return false;
  for (;;) {
    std::uint8_t scratch[32];
    const ssize_t n = read_some(fd, scratch, sizeof scratch, kDrainMillis);
    if (n < 0) return fail("read");
    if (n == 0) break;
  }

  std::uint8_t frame[8 + 5 + kChunk];
  put_header(frame, 6, 1);
  frame[8] = 0x03;  // EraseSwap
  if (!exchange(fd, frame, 9)) return false;
  for (std::size_t offset = 0; offset < image.size(); offset += kChunk) {
    const std::size_t size = image.size() - offset < kChunk ? image.size() - offset : kChunk;
    put_header(frame, 6, static_cast<std::uint32_t>(5 + size));
    frame[8] = 0x02;  // WriteSwap
    for (int i = 0; i < 4; ++i) frame[9 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    std::memcpy(frame + 13, image.data() + offset, size);
    if (!exchange(fd, frame, 13 + size)) return false;
  }
  put_header(frame, 6, 1);
  frame[8] = 0x00;  // RequestReset
  if (!exchange(fd, frame, 9)) return false;
  put_header(frame, 5, 0);  // Disable
  return exchange(fd, frame, 8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velk-bench-client PORT FILE\n");
    return 2;
  }
  std::vector<std::uint8_t> image;
  if (!read_file(argv[2], image)) return 1;
  const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(argv[1]) ? 0 : 1;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail("tcgetattr") ? 0 : 1;
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetspeed(&tio, B115200);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail("tcsetattr") ? 0 : 1;
  const bool ok = update(fd, image);
  ::close(fd);
  return ok ? 0 : 1;
}
