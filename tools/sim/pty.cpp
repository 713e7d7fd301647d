#include "sim/pty.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velk_sim {
namespace {

std::string failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

velk_update::Result<Pty, std::string> Pty::open() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return velk_update::unexpected(failure("posix_openpt"));
  char name[128] = {};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    auto error = failure("pty set-up");
    ::close(master);
    return velk_update::unexpected(std::move(error));
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    auto error = failure("open pty slave");
    ::close(master);
    return velk_update::unexpected(std::move(error));
  }
  termios tio{};
  if (tcgetattr(slave, &tio) != 0 || (cfmakeraw(&tio), tcsetattr(slave, TCSANOW, &tio)) != 0) {
    auto error = failure("make pty raw");
    ::close(slave);
    ::close(master);
    return velk_update::unexpected(std::move(error));
  }
  // The device never blocks on the wire; it waits with poll instead.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return Pty(master, slave, name);
}

Pty::Pty(int master, int slave, std::string port)
    : master_(master), slave_(slave), port_(std::move(port)) {}

Pty::Pty(Pty&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      port_(std::move(other.port_)) {}

Pty& Pty::operator=(Pty&& other) noexcept {
  if (this != &other) {
    reset();
    master_ = std::exchange(other.master_, -1);
    slave_ = std::exchange(other.slave_, -1);
    port_ = std::move(other.port_);
  }
  return *this;
}

Pty::~Pty() {
  reset();
}

void Pty::close_master() {
  if (master_ >= 0) ::close(std::exchange(master_, -1));
  if (slave_ >= 0) ::close(std::exchange(slave_, -1));
}

void Pty::reset() {
  close_master();
}

}  // namespace velk_sim
