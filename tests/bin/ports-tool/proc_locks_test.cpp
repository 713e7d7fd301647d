#include "bin/ports-tool/proc_locks.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ports_tool {
namespace {

TEST(ParseProcLocks, HeldLocksOnly) {
  // As this machine's kernel writes it; the waiter (->), the lease and the
  // garbled lines are what must not be taken for holders of a port.
  const char* text =
      "1: POSIX  ADVISORY  WRITE 17875 fe:00:10953316 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 812 00:05:117 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 913 00:05:117 0 EOF\n"
      "3: OFDLCK ADVISORY  READ  -1 00:05:117 0 0\n"
      "4: LEASE  ACTIVE    READ  555 103:02:7 0 EOF\n"
      "5: FLOCK  ADVISORY  WRITE x 00:05:117 0 EOF\n"
      "6: FLOCK  ADVISORY  WRITE 7 00:05 0 EOF\n"
      "garbage\n"
      "7: FLOCK  ADVISORY  WRITE 8 0g:05:1 0 EOF";
  const std::vector<ProcLock> expected{
      {"POSIX", 17875, 0xfe, 0x00, 10953316},
      {"FLOCK", 812, 0, 5, 117},
      {"OFDLCK", std::nullopt, 0, 5, 117},
      {"LEASE", 555, 0x103, 2, 7},
  };
  EXPECT_EQ(parse_proc_locks(text), expected);
}

}  // namespace
}  // namespace ports_tool
