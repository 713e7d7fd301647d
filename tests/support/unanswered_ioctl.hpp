#pragma once

// Whether an ioctl that failed with `error` went unanswered: qemu's user-mode
// emulator answers the terminal ioctls it does not translate (TIOCGEXCL,
// TIOCGDEV) itself, without asking the kernel, with ENOSYS in qemu 7.2
// (Debian 12) and ENOTTY in qemu 10 (Debian 13). A Linux kernel answers both
// on every terminal, so on a real system this is never true of a pty.

#include <cerrno>

namespace velk_update::testing {

inline bool unanswered_ioctl(int error) {
  return error == ENOSYS || error == ENOTTY;
}

}  // namespace velk_update::testing
