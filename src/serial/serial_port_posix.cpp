// The serial link on POSIX terminals. The descriptor is non-blocking and reads
// wait with ppoll against a monotonic deadline: termios' VMIN/VTIME only offer
// an inter-byte timer, not the total time-out the link promises.
//
// Linux does not keep one program off a port another holds: each serial
// program claims it in its own way, and the link honours and makes every claim
// it can see. A UUCP lock file (minicom), flock (picocom, pyserial) and the
// terminal's exclusive flag (screen; root passes it when opening, so it is read
// back and respected here). A program that claims nothing is found in /proc,
// as far as /proc shows other processes, and the port refused all the same.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "base/monotonic_clock.hpp"
#include "base/unique_fd.hpp"
#include "serial/port_gone.hpp"
#include "serial/process_scan.hpp"
#include "serial/serial_port_os.hpp"
#include "serial/signal_release.hpp"
#include "serial/terminal_session.hpp"
#include "serial/uucp_lock.hpp"

namespace velk_update {

// An open port and the claims on it, released in reverse order: the exclusive
// flag (only if this link set it), the descriptor with its flock, the lock file.
// The flag and the lock file are also entered for the signal handler, which
// gives them back when a signal ends the run.
struct PosixPort {
  PosixPort() = default;
  PosixPort(const PosixPort&) = delete;
  PosixPort& operator=(const PosixPort&) = delete;
  ~PosixPort() {
    // The exclusive-flag requests take no argument; a null one rather than
    // none, so that no unset register is handed to the kernel (or to memcheck).
    if (exclusive) (void)ioctl(fd.get(), TIOCNXCL, nullptr);
  }

  UucpLock lock;
  UniqueFd fd;
  bool exclusive = false;
  signal_release::Claim exclusive_claim;  // dropped before the descriptor closes
};

namespace serial_port_os {
namespace {

bool speed_of(std::uint32_t baud_rate, speed_t& speed) {
  switch (baud_rate) {
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    case 230400: speed = B230400; return true;
    default: return false;
  }
}

// 8N1, no flow control of any kind, no processing of any byte in either
// direction, and no hang-up signalled to the device when the port closes.
// Every input, output and local flag goes, not only those cfmakeraw knows:
// a flag left on by an earlier program (IUCLC, OLCUC, XCASE...) would change
// bytes on systems that still act on it.
int configure(int fd, std::uint32_t baud_rate) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return errno;
  speed_t speed{};
  if (!speed_of(baud_rate, speed)) return EINVAL;
  cfmakeraw(&tio);
  tio.c_iflag = 0;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
#ifdef CMSPAR
  framing |= CMSPAR;
#endif
  tio.c_cflag &= ~framing;
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // With VMIN 0 an empty read returns 0 even without O_NONBLOCK, which is
  // indistinguishable from a hang-up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return errno;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
  return 0;
}

// Whether another program holds the terminal's exclusive flag. A kernel
// without TIOCGEXCL cannot tell; the flag then keeps out only other users.
bool held_exclusively(int fd) {
#ifdef TIOCGEXCL
  int set = 0;
  return ioctl(fd, TIOCGEXCL, &set) == 0 && set != 0;
#else
  (void)fd;
  return false;
#endif
}

// A port without modem-control lines (a pseudo-terminal, some USB adapters)
// refuses the request; there is nothing to de-assert then.
int lower_dtr_rts(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) == 0) return 0;
  return (errno == ENOTTY || errno == EINVAL) ? 0 : errno;
}

IoError device_gone() {
  return IoError::from_os(EIO);
}

// "Device or resource busy (locked by process 1234 through /run/lock/LCK..ttyACM0)":
// the PID may have been reused by an unrelated process since its holder died,
// so the refusal names both and leaves the judgement to a person.
OpenFailure refused_by_lock(const UucpLockHolder& holder) {
  PortRefusal::Holder who{PortRefusal::Claim::LockFile, holder.pid};
  who.lock_path = holder.path;
  who.lock_owner = holder.owner;
  return OpenFailure{EBUSY, os_error_message(EBUSY) + " (" + locked_text(holder) + ")",
                     std::move(who)};
}

// Who else uses the terminal `node`: one walk over /proc, whose time is
// bounded. What it cannot see (other users' processes without privileges)
// it says nothing about; that it had no time left for some is said, as a
// process left out may be the one that takes the device's answers.
PortUsers users_of(const struct stat& node, std::string_view port_name, PortCheck& check) {
  ProcessScanOptions options;
  options.skip_pid = ::getpid();
  ProcessScan scan = scan_processes(std::span(&node, 1), options);
  if (scan.cut_short) {
    check.users_cut_short = true;
    log::warn(log::kTargetUpdate,
              "Looking for other processes using {} stopped after {} ms; not every process was "
              "looked into",
              port_name, options.budget_ns / 1'000'000);
  }
  return std::move(scan.ports.front());
}

std::optional<OpenFailure> refuse_session_terminal(const PortUsers& users) {
  if (!users.session) return std::nullopt;
  PortRefusal::Holder who{PortRefusal::Claim::SessionTerminal};
  who.session = users.session;
  return OpenFailure{
      EBUSY, "Port is the controlling terminal of session " + std::to_string(*users.session),
      std::move(who)};
}

// "Port is open in process 1234 (cat)": a process that claims nothing would
// still take the device's answers, and could write frames of its own.
std::optional<OpenFailure> refuse_opened_elsewhere(const PortUsers& users) {
  if (users.openers.empty()) return std::nullopt;
  const PortOpener& first = users.openers.front();
  std::string text = "Port is open in process " + std::to_string(first.pid);
  if (!first.name.empty()) text += " (" + first.name + ")";
  return OpenFailure{EBUSY, std::move(text),
                     PortRefusal::Holder{PortRefusal::Claim::Open, first.pid, first.name}};
}

// The terminal the descriptor `fd` has open, known as `device`: its own node
// when the descriptor is on that terminal, with the devpts instance a
// pseudo-terminal belongs to; its number alone (st_dev 0, any instance) when
// the path stood for another terminal, as /dev/tty and /dev/console do.
struct stat terminal_node(int fd, dev_t device) {
  struct stat node{};
  if (::fstat(fd, &node) == 0 && S_ISCHR(node.st_mode) && node.st_rdev == device) return node;
  node = {};
  node.st_mode = S_IFCHR;
  node.st_rdev = device;
  return node;
}

}  // namespace

Handle invalid_handle() {
  return nullptr;
}

Result<Handle, OpenFailure> open_port(std::string_view port_name, std::uint32_t baud_rate,
                                      PortCheck& check) {
  std::unique_ptr<PosixPort> port(new (std::nothrow) PosixPort);
  if (!port) return unexpected(OpenFailure{ENOMEM, {}});
  const std::string path(port_name);
  // Opening a real port raises its modem lines, so a session's terminal is
  // looked for by the path's device number first.
  struct stat before{};
  const bool named_terminal = ::stat(path.c_str(), &before) == 0 && S_ISCHR(before.st_mode);
  PortUsers users;
  if (named_terminal) {
    users = users_of(before, port_name, check);
    if (auto refused = refuse_session_terminal(users)) return unexpected(*refused);
  }
  // Every claim is checked before the line is touched: a refused port keeps
  // its settings and the other program's claims.
  auto lock = UucpLock::take(port_name, UucpLock::system_directories());
  if (!lock) return unexpected(refused_by_lock(lock.error()));
  port->lock = std::move(*lock);

  port->fd.reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!port->fd) return unexpected(OpenFailure{errno, {}});
  const int fd = port->fd.get();
  termios probe{};
  // A path that opens but is not a terminal is refused here, with ENOTTY.
  if (tcgetattr(fd, &probe) != 0) return unexpected(OpenFailure{errno, {}});
  // The terminal actually opened: /dev/tty and /dev/console stand for another
  // one, and the path may have changed since it was looked at.
  if (const std::optional<dev_t> opened = underlying_terminal(fd);
      opened && (!named_terminal || *opened != before.st_rdev)) {
    users = users_of(terminal_node(fd, *opened), port_name, check);
    if (auto refused = refuse_session_terminal(users)) return unexpected(*refused);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return unexpected(OpenFailure{errno, {}});
  if (held_exclusively(fd)) return unexpected(OpenFailure{EBUSY, {}});
  // After the claims, whose refusals name more (a lock file its holder).
  if (auto refused = refuse_opened_elsewhere(users)) return unexpected(*refused);
  {
    const signal_release::Deferred deferred;
    if (ioctl(fd, TIOCEXCL, nullptr) != 0) return unexpected(OpenFailure{errno, {}});
    port->exclusive = true;
    port->exclusive_claim = signal_release::Claim::exclusive_flag(fd);
  }
  if (const int code = configure(fd, baud_rate); code != 0) {
    return unexpected(OpenFailure{code, {}});
  }
  if (const int code = lower_dtr_rts(fd); code != 0) return unexpected(OpenFailure{code, {}});
  return port.release();
}

void close_port(Handle handle) {
  delete handle;
}

// Each read waits with its own time-out: there is nothing to keep on the
// terminal, so nothing to refuse.
Result<void, int> set_read_timeout(Handle, std::uint32_t) {
  return {};
}

Result<std::size_t, IoError> read_once(Handle handle, std::span<std::uint8_t> buffer,
                                       std::uint32_t timeout_ms) {
  const bool bounded = timeout_ms != 0;
  const std::int64_t deadline =
      monotonic_now_ns() + static_cast<std::int64_t>(timeout_ms) * 1'000'000;
  std::size_t got = 0;
  // Wait first, then read: a request's answer is never there yet when its
  // read starts, and a read hands over everything that has arrived, so a read
  // before each wait would only ever come back empty.
  while (got < buffer.size()) {
    pollfd pfd{handle->fd.get(), POLLIN, 0};
    int ready = 0;
    if (bounded) {
      const std::int64_t left = deadline - monotonic_now_ns();
      if (left <= 0) break;
      const timespec wait = timespec_from_ns(left);
      ready = ppoll(&pfd, 1, &wait, nullptr);
    } else {
      ready = ppoll(&pfd, 1, nullptr, nullptr);
    }
    if (ready < 0) {
      const int poll_code = errno;
      if (got > 0) return got;
      return unexpected(IoError::from_os(poll_code));
    }
    if (ready == 0) break;
    if ((pfd.revents & POLLNVAL) != 0) {
      if (got > 0) return got;
      return unexpected(IoError::from_os(EBADF));
    }

    const ssize_t n = ::read(handle->fd.get(), buffer.data() + got, buffer.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    // Bytes that arrived before a failure are handed out first; the failure
    // shows again on the next read.
    if (n == 0) return got > 0 ? Result<std::size_t, IoError>(got) : unexpected(device_gone());
    const int code = errno;
    if (code != EAGAIN && code != EWOULDBLOCK) {
      if (got > 0) return got;
      return unexpected(IoError::from_os(code));
    }
    // Nothing to read after all: a hang-up with nothing left, or a wake-up
    // without input, which just waits again.
    if ((pfd.revents & (POLLHUP | POLLERR)) != 0) {
      return got > 0 ? Result<std::size_t, IoError>(got) : unexpected(device_gone());
    }
  }
  return got;
}

Result<std::size_t, IoError> write_once(Handle handle, std::span<const std::uint8_t> bytes) {
  for (;;) {
    const ssize_t n = ::write(handle->fd.get(), bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    const int code = errno;
    if (code != EAGAIN && code != EWOULDBLOCK) return unexpected(IoError::from_os(code));
    // The transmit queue is full: writes have no time-out, so wait for room.
    pollfd pfd{handle->fd.get(), POLLOUT, 0};
    if (ppoll(&pfd, 1, nullptr, nullptr) < 0) return unexpected(IoError::last_os_error());
    if ((pfd.revents & POLLNVAL) != 0) return unexpected(IoError::from_os(EBADF));
    if ((pfd.revents & POLLOUT) == 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0) {
      return unexpected(device_gone());
    }
  }
}

Result<void, IoError> drain(Handle handle) {
  if (tcdrain(handle->fd.get()) != 0) return unexpected(IoError::last_os_error());
  return {};
}

bool means_no_device(int code) {
  switch (code) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EACCES:
    case EPERM:
    case EBUSY:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK: return true;
    default: return false;
  }
}

// EBUSY is what opening a terminal another program set exclusive answers to
// anyone but root, and what the link gives when it reads the flag back.
PortRefusal refusal_of(int code) {
  using Kind = PortRefusal::Kind;
  using Claim = PortRefusal::Claim;
  switch (code) {
    case EACCES:
    case EPERM: return PortRefusal{Kind::NoAccess, code};
    case EBUSY: return PortRefusal{Kind::Held, code, {Claim::ExclusiveFlag}};
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK: return PortRefusal{Kind::Held, code, {Claim::Flock}};
    default: break;
  }
  return PortRefusal{means_port_gone(code) ? Kind::Gone : Kind::Other, code};
}

}  // namespace serial_port_os
}  // namespace velk_update
