/*
 * Pins how operating-system error codes turn into error kinds, printed text and kind names. Kinds
 * are compared through their names, so a failed check prints a readable word. The errno tests are
 * built only off Windows, while the check of the kind names is built everywhere.
 */
#include "base/io_error.hpp"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velk_update {
namespace {

// errno codes and their texts; Windows codes are tested in os_error_windows_test.
#ifndef _WIN32
TEST(OsErrorTest, KindsOfErrnoCodes) {
  // Real codes without a kind of their own (EIO, ENXIO) and a number that is no errno (9999) must
  // all end as Uncategorized.
  const std::vector<std::pair<int, IoErrorKind>> cases = {
      {ENOENT, IoErrorKind::NotFound},        {EACCES, IoErrorKind::PermissionDenied},
      {EPERM, IoErrorKind::PermissionDenied}, {EAGAIN, IoErrorKind::WouldBlock},
      {EWOULDBLOCK, IoErrorKind::WouldBlock}, {EBUSY, IoErrorKind::ResourceBusy},
      {ETIMEDOUT, IoErrorKind::TimedOut},     {EINVAL, IoErrorKind::InvalidInput},
      {EINTR, IoErrorKind::Interrupted},      {ENAMETOOLONG, IoErrorKind::InvalidFilename},
      {EXDEV, IoErrorKind::CrossesDevices},   {EIO, IoErrorKind::Uncategorized},
      {ENXIO, IoErrorKind::Uncategorized},    {9999, IoErrorKind::Uncategorized},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(kind_name(IoError::from_os(code).kind()), kind_name(kind)) << "errno " << code;
  }
}

TEST(OsErrorTest, OsFormCarriesCodeKindAndTrimmedMessage) {
  const auto error = IoError::from_os(EACCES);
  EXPECT_EQ(error.to_string(),
            R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })");
  EXPECT_EQ(IoError::from_os(9999).to_string(),
            R"(Os { code: 9999, kind: Uncategorized, message: "Unknown error 9999" })");
  // Set directly before the call that reads it, since a library call in between may overwrite
  // errno.
  errno = ETIMEDOUT;
  EXPECT_EQ(IoError::last_os_error().to_string(),
            R"(Os { code: 110, kind: TimedOut, message: "Connection timed out" })");
}
#endif

// The code tables pass both sides through kind_name, so a misspelt name would go unnoticed there;
// here the names are written out.
TEST(OsErrorTest, KindNamesLineUpWithKinds) {
  EXPECT_EQ(kind_name(IoErrorKind::NotFound), "NotFound");
  EXPECT_EQ(kind_name(IoErrorKind::StaleNetworkFileHandle), "StaleNetworkFileHandle");
  EXPECT_EQ(kind_name(IoErrorKind::FilesystemQuotaExceeded), "FilesystemQuotaExceeded");
  EXPECT_EQ(kind_name(IoErrorKind::InProgress), "InProgress");
  EXPECT_EQ(kind_name(IoErrorKind::Other), "Other");
  EXPECT_EQ(kind_name(IoErrorKind::Uncategorized), "Uncategorized");
}

}  // namespace
}  // namespace velk_update
