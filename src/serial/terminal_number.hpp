#pragma once

// The kernel's own encoding of a device number, used for the controlling
// terminal in /proc/<pid>/stat (tty_nr) and by TIOCGDEV: minor bits 0-7, major
// bits 8-19, the rest of the minor from bit 20.

#include <sys/sysmacros.h>
#include <sys/types.h>

namespace velk_update {

inline dev_t from_kernel_number(unsigned long number) {
  const unsigned int major_part = static_cast<unsigned int>((number >> 8) & 0xfff);
  const unsigned int minor_part =
      static_cast<unsigned int>((number & 0xff) | ((number >> 12) & 0xfff00));
  return makedev(major_part, minor_part);
}

}  // namespace velk_update
