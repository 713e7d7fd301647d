// port-holder: holds a serial port open the way other programs claim one, so
// a test can check that velk-update keeps its hands off a port in use:
//   flock  flock(LOCK_EX | LOCK_NB), as picocom and pyserial's exclusive mode do
//   excl   TIOCEXCL, as screen does (the kernel lets root open the port anyway)
// It prints "holding" once the port is claimed and keeps it until killed.
// With "probe" it claims nothing: it prints "exclusive 1" when the port still
// carries an exclusive flag (TIOCGEXCL; as root the open gets past the flag),
// "exclusive 0" when not, and ends.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "flock" && mode != "excl" && mode != "probe") {
    std::fprintf(stderr, "usage: port-holder flock|excl|probe PORT\n");
    return 2;
  }
  const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "port-holder: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  if (mode == "probe") {
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
      std::fprintf(stderr, "port-holder: TIOCGEXCL %s: %s\n", argv[2], std::strerror(errno));
      return 1;
    }
    std::printf("exclusive %d\n", exclusive != 0 ? 1 : 0);
    return 0;
  }
  const int claimed = mode == "flock" ? flock(fd, LOCK_EX | LOCK_NB) : ioctl(fd, TIOCEXCL);
  if (claimed != 0) {
    std::fprintf(stderr, "port-holder: %s %s: %s\n", argv[1], argv[2], std::strerror(errno));
    return 1;
  }
  // Like the terminal programs it stands for, it takes the line raw: a
  // terminal left cooked would echo what the device prints back at it.
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  std::printf("holding\n");
  std::fflush(stdout);
  // The descriptor (and with it the claim) lives until the signal ends us.
  for (;;) pause();
}
