// port-holder: holds a serial port open the way other programs claim one, so
// a test can check that velk-update keeps its hands off a port in use:
//   flock  flock(LOCK_EX | LOCK_NB), as picocom and pyserial's exclusive mode do
//   excl   TIOCEXCL, as screen does (the kernel lets root open the port anyway)
// It prints "holding" once the port is claimed and keeps it until killed.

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
  if (argc != 3 || (std::string_view(argv[1]) != "flock" && std::string_view(argv[1]) != "excl")) {
    std::fprintf(stderr, "usage: port-holder flock|excl PORT\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "port-holder: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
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
