/*
 * Opens a pseudo-terminal pair, makes the line raw through the slave and hands both descriptors to
 * the returned Pty, or gives back a message built from errno.
 */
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

// Must run right after the failing call, before anything else can change errno.
std::string failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

velk_update::Result<Pty, std::string> Pty::open() {
  velk_update::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return velk_update::unexpected(failure("posix_openpt"));
  char name[128] = {};
  // unlockpt() has to come before the slave is opened, which fails while the pair is locked.
  if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 ||
      ptsname_r(master.get(), name, sizeof name) != 0) {
    return velk_update::unexpected(failure("pty set-up"));
  }
  velk_update::UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) return velk_update::unexpected(failure("open pty slave"));
  termios tio{};
  if (tcgetattr(slave.get(), &tio) != 0 ||
      (cfmakeraw(&tio), tcsetattr(slave.get(), TCSANOW, &tio)) != 0) {
    return velk_update::unexpected(failure("make pty raw"));
  }
  // The device never blocks on the wire; it waits with poll instead.
  fcntl(master.get(), F_SETFL, fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  return Pty(std::move(master), std::move(slave), name);
}

Pty::Pty(velk_update::UniqueFd master, velk_update::UniqueFd slave, std::string port)
    : port_(std::move(port)), master_(std::move(master)), slave_(std::move(slave)) {}

// port() keeps returning the old name afterwards.
void Pty::close_master() {
  master_.reset();
  slave_.reset();
}

}  // namespace velk_sim
