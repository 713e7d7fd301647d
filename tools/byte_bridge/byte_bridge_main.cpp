// byte-bridge: joins two serial ports into one wire, copying every byte both
// ways unchanged until it is killed. The kernel stage runs it inside a test
// guest between the USB gadget's end of a CDC-ACM link (/dev/ttyGS0) and the
// UART that leads to the simulated device on the host (/dev/ttyS1), so the
// device can be reached through a real cdc_acm port with the device's USB id.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

class Port {
 public:
  explicit Port(int fd) : fd_(fd) {}
  Port(Port&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Port& operator=(Port&&) = delete;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Raw, 8N1 at 115200, no flow control and no hang-up on close: the bridge is
// a piece of wire and must not touch a single byte. -1 with errno on failure.
int open_raw(const char* path) {
  Port port(::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (port.fd() < 0) return -1;
  termios tio{};
  if (tcgetattr(port.fd(), &tio) != 0) return -1;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL | CSTOPB | PARENB);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (cfsetspeed(&tio, B115200) != 0 || tcsetattr(port.fd(), TCSANOW, &tio) != 0) return -1;
  return port.release();
}

// One direction of the wire: bytes read from `from` wait here until `to`
// takes them, and nothing more is read meanwhile, so a slow side holds the
// other back instead of losing bytes.
struct Direction {
  int from = -1;
  int to = -1;
  std::array<unsigned char, 4096> buffer{};
  std::size_t start = 0;
  std::size_t end = 0;

  bool pending() const { return start < end; }
  pollfd wanted() const { return pending() ? pollfd{to, POLLOUT, 0} : pollfd{from, POLLIN, 0}; }
  // False on a failure that ends the bridge.
  bool step(short revents) {
    if (revents == 0) return true;
    if (pending()) {
      const ssize_t n = ::write(to, buffer.data() + start, end - start);
      if (n > 0) start += static_cast<std::size_t>(n);
      return n >= 0 || errno == EAGAIN || errno == EINTR;
    }
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n > 0) {
      start = 0;
      end = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // A gadget port reads nothing while the USB host has not configured it
    // yet; wait for it rather than spin on the empty reads.
    usleep(10'000);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: byte-bridge PORT_A PORT_B\n");
    return 2;
  }
  Port a(open_raw(argv[1]));
  if (a.fd() < 0) {
    std::fprintf(stderr, "byte-bridge: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  Port b(open_raw(argv[2]));
  if (b.fd() < 0) {
    std::fprintf(stderr, "byte-bridge: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::array<Direction, 2> directions;
  directions[0].from = a.fd();
  directions[0].to = b.fd();
  directions[1].from = b.fd();
  directions[1].to = a.fd();
  for (;;) {
    std::array<pollfd, 2> fds = {directions[0].wanted(), directions[1].wanted()};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("byte-bridge: poll");
      return 1;
    }
    for (std::size_t i = 0; i < directions.size(); ++i) {
      if (!directions[i].step(fds[i].revents)) {
        std::perror("byte-bridge: write");
        return 1;
      }
    }
  }
}
