// Windows error codes as the platform I/O error sees them. Message texts are
// the system's own (and Wine's differ from Windows'), so only their shape is
// checked.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/io_error.hpp"

namespace velk_update {
namespace {

// An empty text gives false, which also keeps front() and back() from being called on it; callers
// must check for emptiness themselves.
bool has_outer_space(const std::string& text) {
  auto space = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
  return !text.empty() && (space(text.front()) || space(text.back()));
}

TEST(WindowsOsErrorTest, KindsOfWindowsCodes) {
  // Several codes share a kind: an aborted operation counts as a time-out, just like the
  // semaphore, wait and socket time-outs.
  const std::vector<std::pair<int, IoErrorKind>> cases = {
      {ERROR_FILE_NOT_FOUND, IoErrorKind::NotFound},
      {ERROR_PATH_NOT_FOUND, IoErrorKind::NotFound},
      {ERROR_ACCESS_DENIED, IoErrorKind::PermissionDenied},
      {ERROR_INVALID_PARAMETER, IoErrorKind::InvalidInput},
      {ERROR_BROKEN_PIPE, IoErrorKind::BrokenPipe},
      {ERROR_SEM_TIMEOUT, IoErrorKind::TimedOut},
      {WAIT_TIMEOUT, IoErrorKind::TimedOut},
      {ERROR_TIMEOUT, IoErrorKind::TimedOut},
      {ERROR_OPERATION_ABORTED, IoErrorKind::TimedOut},
      {WSAETIMEDOUT, IoErrorKind::TimedOut},
      {ERROR_BUSY, IoErrorKind::ResourceBusy},
      {ERROR_FILENAME_EXCED_RANGE, IoErrorKind::InvalidFilename},
      {ERROR_NOT_SAME_DEVICE, IoErrorKind::CrossesDevices},
      // What a vanished port gives: no kind of its own.
      {ERROR_NOT_READY, IoErrorKind::Uncategorized},
      {ERROR_GEN_FAILURE, IoErrorKind::Uncategorized},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(kind_name(IoError::from_os(code).kind()), kind_name(kind)) << "code " << code;
  }
}

TEST(WindowsOsErrorTest, OsFormCarriesCodeKindAndTrimmedSystemText) {
  // The expected string further down is built from this text, so the test holds whatever wording
  // or language the system uses.
  const std::string message = os_error_message(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(message.empty());
  EXPECT_FALSE(has_outer_space(message)) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_EQ(IoError::from_os(ERROR_FILE_NOT_FOUND).to_string(),
            "Os { code: 2, kind: NotFound, message: \"" + message + "\" }");
}

TEST(WindowsOsErrorTest, CodeWithoutTextGetsTheFallbackDescription) {
  // Customer-defined codes (bit 29) have no system text.
  const int code = 0x20001234;
  const std::string message = os_error_message(code);
  // 0x20001234 in decimal is 0x20000000 + 0x1234 = 536870912 + 4660 = 536875572.
  const std::string prefix = "OS Error 536875572 (FormatMessageW() returned error ";
  // Ends the test on a mismatch, because substr below would throw if the message were shorter than
  // the prefix.
  ASSERT_EQ(message.compare(0, prefix.size(), prefix), 0) << message;
  const std::string lookup_error = message.substr(prefix.size());
  ASSERT_GE(lookup_error.size(), 2u) << message;
  EXPECT_EQ(lookup_error.back(), ')') << message;
  // A leading zero would mean that the failed lookup had reported success as its error.
  EXPECT_NE(lookup_error.front(), '0') << message;
  // The first character that is no digit must be the closing bracket at the end: for "317)" the
  // size is 4 and the search gives 3.
  EXPECT_EQ(lookup_error.find_first_not_of("0123456789"), lookup_error.size() - 1) << message;
}

TEST(WindowsOsErrorTest, LastOsErrorIsGetLastError) {
  // The last-error value belongs to the thread and other API calls may change it, so it is read
  // back at once.
  SetLastError(ERROR_SEM_TIMEOUT);
  const IoError error = IoError::last_os_error();
  EXPECT_EQ(error, IoError::from_os(ERROR_SEM_TIMEOUT));
  // Equality alone would still hold if both ways of building the error gave the same wrong kind.
  EXPECT_EQ(error.kind(), IoErrorKind::TimedOut);
}

}  // namespace
}  // namespace velk_update
